// The evaluation figures that Vectors.evaluate_word_pairs and
// evaluate_word_analogies report, computed by tamarisk-eval's own code so
// that both give the same numbers.
#include <pybind11/stl.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "binding.h"
#include "tool/sink.h"
#include "tool/text.h"

#ifdef TAMARISK_PYTHON_EVAL
#include "eval/analogy.h"
#include "eval/similarity.h"
#include "eval/space.h"
#endif

namespace tamarisk::python {

#ifdef TAMARISK_PYTHON_EVAL
namespace {

// The first `rows` rows of the table (all of them when rows <= 0).
VectorTable Leading(const VectorTable &t, long long rows) {
  VectorTable out;
  const long long n = rows > 0 ? std::min(rows, t.words) : t.words;
  out.words = n;
  out.dim = t.dim;
  out.names.assign(t.names.begin(), t.names.begin() + n);
  out.values.assign(t.values.begin(), t.values.begin() + n * t.dim);
  return out;
}

int Threads() { return static_cast<int>(std::max(1u, std::min(16u, std::thread::hardware_concurrency()))); }

// The notes a reading gave (a byte-order mark skipped), as ToolWarning.
void PassOnWarnings(const tool::CollectingSink &sink) {
  for (const tool::CollectingSink::Entry &e : sink.entries()) {
    if (e.kind != tool::MessageKind::kWarning) continue;
    py::module_ tamarisk = py::module_::import("tamarisk");
    py::module_::import("warnings").attr("warn")(sink.program() + ": " + e.text, tamarisk.attr("ToolWarning"), 3);
  }
}

py::dict WordPairs(const Vectors &v, const std::string &path, long long restrict_rows) {
  SimilaritySet set;
  std::string error;
  SimilarityResult r;
  std::vector<double> human, model;
  tool::CollectingSink sink("tamarisk-eval");
  bool read = true;
  {
    py::gil_scoped_release free;
    read = ReadSimilaritySet(sink, path, &set, &error);
  }
  PassOnWarnings(sink);
  if (!read) throw Error(error);
  {
    py::gil_scoped_release free;
    const Space space(Leading(v.table(), restrict_rows), Threads());
    r = EvaluateSimilarity(space, set.name, set.pairs);
    // The covered pairs again, in file order, for the figures the
    // evaluation does not compute (Pearson's r).
    for (const ScoredPair &p : set.pairs) {
      const long long a = space.Lookup(p.first), b = space.Lookup(p.second);
      if (a < 0 || b < 0) continue;
      human.push_back(p.score);
      model.push_back(space.Cosine(a, b));
    }
  }
  py::dict out;
  out["name"] = r.name;
  out["pairs"] = r.pairs;
  out["covered"] = r.covered;
  out["spearman"] = r.rho;
  out["human"] = human;
  out["model"] = model;
  py::list missing;
  for (const std::string &w : r.missing_words) missing.append(WordToPython(w));
  out["missing_words"] = missing;
  return out;
}

py::dict WordAnalogies(const Vectors &v, const std::string &path, long long top) {
  std::string data, error;
  std::vector<AnalogySection> sections;
  AnalogyResult r;
  tool::CollectingSink sink("tamarisk-eval");
  bool read = true;
  {
    py::gil_scoped_release free;
    read = tool::ReadTextFile(sink, path, &data, &error) && ParseAnalogies(data, path, &sections, &error);
  }
  PassOnWarnings(sink);
  if (!read) throw Error(error);
  {
    py::gil_scoped_release free;
    const Space space(Leading(v.table(), 0), Threads());
    r = EvaluateAnalogies(space, sections, top > 0 ? top : space.words());
  }
  auto score = [](const AnalogyScore &s) {
    py::dict d;
    d["section"] = s.name;
    d["questions"] = s.questions;
    d["covered"] = s.covered;
    d["add_correct"] = s.add_correct;
    d["mul_correct"] = s.mul_correct;
    return d;
  };
  py::list list;
  for (const AnalogyScore &s : r.sections) list.append(score(s));
  py::dict out;
  out["top"] = r.top;
  out["sections"] = list;
  out["total"] = score(r.total);
  return out;
}

}  // namespace
#endif

void BindQueries(py::module_ &m) {
#ifdef TAMARISK_PYTHON_EVAL
  m.def(
      "_word_pairs",
      [](py::handle vectors, py::handle path, long long restrict_rows) {
        return WordPairs(*VectorsFrom(vectors, "vectors"), PathFromPython(path, "pairs"), restrict_rows);
      },
      py::arg("vectors"), py::arg("path"), py::arg("restrict_rows"));
  m.def(
      "_word_analogies",
      [](py::handle vectors, py::handle path, long long top) {
        return WordAnalogies(*VectorsFrom(vectors, "vectors"), PathFromPython(path, "analogies"), top);
      },
      py::arg("vectors"), py::arg("path"), py::arg("top"));
#else
  (void)m;
#endif
}

}  // namespace tamarisk::python
