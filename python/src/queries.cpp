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
#include <Eigen/Dense>

#include <mutex>
#include <queue>
#include <utility>

#include "base/parallel.h"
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

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// For each query (a row of `targets`, unit length), the `keep` rows of the
// first `limit` of highest cosine among the usable ones (norms > 0, usable
// set), its own row `exclude[q]` left out, best first, equal scores in row
// order. float32 products over blocks of rows on every thread, so that
// neither the size of the table nor the numpy build sets the speed; the
// caller rescores the rows in float64.
py::list TopRows(const Vectors &v, py::array_t<float, py::array::c_style | py::array::forcecast> targets,
                 py::array_t<double, py::array::c_style | py::array::forcecast> norms,
                 py::array_t<bool, py::array::c_style | py::array::forcecast> usable,
                 py::array_t<long long, py::array::c_style | py::array::forcecast> exclude, long long keep,
                 long long limit) {
  const VectorTable &t = v.table();
  const long long d = t.dim, nq = targets.ndim() == 2 ? targets.shape(0) : 0;
  if (targets.ndim() != 2 || targets.shape(1) != d || norms.size() < limit || usable.size() < limit ||
      exclude.size() != nq || limit > t.words) {
    throw Error("internal: query arrays of the wrong shape");
  }
  using Entry = std::pair<float, long long>;  // score, row
  // The best kept on top of a min-heap: the worst of them first, so lower
  // scores and, between equal ones, higher rows are dropped first.
  auto better = [](const Entry &a, const Entry &b) {
    return a.first > b.first || (a.first == b.first && a.second < b.second);
  };
  using Heap = std::priority_queue<Entry, std::vector<Entry>, decltype(better)>;
  std::vector<std::vector<Entry>> best(static_cast<size_t>(nq));
  {
    py::gil_scoped_release free;
    const Eigen::Map<const RowMatrix> queries(targets.data(), nq, d);
    const double *nm = norms.data();
    const bool *ok = usable.data();
    const long long *own = exclude.data();
    const int threads = Threads();
    std::mutex done;
    std::vector<std::vector<Heap>> parts;
    ParallelFor(limit, threads, 1024, [&](long long begin, long long end) {
      std::vector<Heap> mine(static_cast<size_t>(nq), Heap(better));
      // A block of rows times every query: about 8 MB of scores at a time.
      const long long block = std::max(64LL, (2LL << 20) / std::max(1LL, nq));
      RowMatrix sim;
      for (long long b = begin; b < end; b += block) {
        const long long len = std::min(block, end - b);
        const Eigen::Map<const RowMatrix> rows(t.values.data() + b * d, len, d);
        sim.noalias() = rows * queries.transpose();  // len x nq
        for (long long i = 0; i < len; i++) {
          const long long r = b + i;
          if (!ok[r] || !(nm[r] > 0)) continue;
          const float inv = static_cast<float>(1.0 / nm[r]);
          const float *row = sim.row(i).data();
          for (long long q = 0; q < nq; q++) {
            if (r == own[q]) continue;
            const Entry e{row[q] * inv, r};
            Heap &h = mine[static_cast<size_t>(q)];
            if (static_cast<long long>(h.size()) < keep) {
              h.push(e);
            } else if (better(e, h.top())) {
              h.pop();
              h.push(e);
            }
          }
        }
      }
      std::lock_guard<std::mutex> lock(done);
      parts.push_back(std::move(mine));
    });
    for (long long q = 0; q < nq; q++) {
      Heap all(better);
      for (std::vector<Heap> &p : parts) {
        Heap &h = p[static_cast<size_t>(q)];
        while (!h.empty()) {
          all.push(h.top());
          h.pop();
          if (static_cast<long long>(all.size()) > keep) all.pop();
        }
      }
      std::vector<Entry> &out = best[static_cast<size_t>(q)];
      while (!all.empty()) {
        out.push_back(all.top());
        all.pop();
      }
      std::reverse(out.begin(), out.end());
    }
  }
  py::list result;
  for (const std::vector<Entry> &rows : best) {
    py::array_t<long long> a(static_cast<py::ssize_t>(rows.size()));
    for (size_t i = 0; i < rows.size(); i++) a.mutable_at(i) = rows[i].second;
    result.append(a);
  }
  return result;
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
  m.def("_top_rows", [](py::handle vectors, py::array_t<float, py::array::c_style | py::array::forcecast> targets,
                        py::array_t<double, py::array::c_style | py::array::forcecast> norms,
                        py::array_t<bool, py::array::c_style | py::array::forcecast> usable,
                        py::array_t<long long, py::array::c_style | py::array::forcecast> exclude, long long keep,
                        long long limit) {
    return TopRows(*VectorsFrom(vectors, "vectors"), targets, norms, usable, exclude, keep, limit);
  });
#else
  (void)m;
#endif
}

}  // namespace tamarisk::python
