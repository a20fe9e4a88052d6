// Vectors.explore: tamarisk-explore's page of a Vectors object, written from
// the table in memory (no file in between).
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "binding.h"
#include "explore/explore.h"

namespace tamarisk::python {

namespace {

std::string OptionalPath(py::handle value) { return value.is_none() ? std::string() : PathFromPython(value); }

py::dict Explore(const std::shared_ptr<Vectors> &self, py::handle output, py::handle compare, py::handle synonyms,
                 py::handle antonyms, long long words, const std::string &projection, py::handle title,
                 long long neighbours_count, long long max_values, int threads, long long seed) {
  ExploreOptions o;
  o.vectors_table = &self->table();
  o.vectors = self->source();
  std::shared_ptr<Vectors> other;
  if (!compare.is_none()) {
    other = VectorsFrom(compare);
    o.compare_table = &other->table();
    o.compare = other->source().empty() ? "(second vectors in memory)" : other->source();
  }
  o.output = PathFromPython(output);
  o.synonym = OptionalPath(synonyms);
  o.antonym = OptionalPath(antonyms);
  if (!title.is_none()) o.title = py::str(title);
  o.words = words;
  o.projection = projection;
  o.neighbours = neighbours_count;
  o.max_values = max_values;
  if (threads < 0) throw Error("threads wants a whole number of at least 0");
  if (seed < 0) throw Error("seed wants a whole number of at least 0");
  o.threads = threads;
  o.seed = static_cast<uint64_t>(seed);
  ExploreResult result;
  std::vector<std::string> notes;
  std::string error;
  bool ok;
  {
    py::gil_scoped_release free;
    ok = RunExplore(o, [&](const std::string &line) { notes.push_back(line); }, &result, &error);
  }
  if (!ok) throw Error(error);
  py::dict d;
  d["words"] = result.words;
  d["placed"] = result.placed;
  d["synonym_pairs"] = result.synonym_pairs;
  d["antonym_pairs"] = result.antonym_pairs;
  d["bytes"] = result.bytes;
  d["layout_seconds"] = result.layout_seconds;
  py::list lines;
  for (const std::string &line : notes) lines.append(py::str(line));
  d["notes"] = lines;
  return d;
}

}  // namespace

void BindExplore(py::module_ &m) {
  py::object cls = m.attr("Vectors");
  cls.attr("explore") = py::cpp_function(
      &Explore, py::name("explore"), py::is_method(cls), py::arg("output"), py::kw_only(),
      py::arg("compare") = py::none(), py::arg("synonyms") = py::none(), py::arg("antonyms") = py::none(),
      py::arg("words") = 10000, py::arg("projection") = "pca", py::arg("title") = py::none(),
      py::arg("neighbours_count") = 10, py::arg("max_values") = 25000000, py::arg("threads") = 0,
      py::arg("seed") = 1,
      "Writes tamarisk-explore's page of these vectors to output: one HTML file with the data, script\n"
      "and styles inside, to open in a browser. compare is a second Vectors or vector file of the same\n"
      "words; synonyms and antonyms pair files; the other options are tamarisk-explore's. Returns the\n"
      "counts of the page (words, placed, pairs on the map, bytes) and its notes.");
}

}  // namespace tamarisk::python
