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

std::string OptionalPath(py::handle value, const char *argument) {
  return value.is_none() ? std::string() : PathFromPython(value, argument);
}

// tamarisk.ToolWarning, as the other tools issue their warnings.
PyObject *tool_warning = nullptr;

py::dict Explore(const std::shared_ptr<Vectors> &self, py::handle output, py::handle compare, py::handle synonyms,
                 py::handle antonyms, long long words, const std::string &projection, py::handle title,
                 long long neighbours_count, long long max_values, int threads, long long seed) {
  ExploreOptions o;
  o.vectors = self->label();
  std::shared_ptr<Vectors> other;
  if (!compare.is_none()) {
    other = VectorsFrom(compare, "compare");
    o.compare = other->label().empty() ? "(second vectors in memory)" : other->label();
  }
  o.output = PathFromPython(output, "output");
  o.synonym = OptionalPath(synonyms, "synonyms");
  o.antonym = OptionalPath(antonyms, "antonyms");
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
  tool::CollectingSink sink("tamarisk-explore");
  tool::Status status;
  {
    py::gil_scoped_release free;
    status = tamarisk::Explore(o, sink, &result, &self->table(), other ? &other->table() : nullptr);
  }
  py::list lines;
  for (const tool::CollectingSink::Entry &e : sink.entries()) {
    if (e.kind == tool::MessageKind::kWarning) {
      if (PyErr_WarnEx(tool_warning, ("tamarisk-explore: " + e.text).c_str(), 2) != 0) throw py::error_already_set();
    } else if (e.kind == tool::MessageKind::kNote) {
      lines.append(py::str(e.text));
    }
  }
  if (!status.ok()) throw Error(status.message());
  py::dict d;
  d["words"] = result.words;
  d["placed"] = result.placed;
  d["synonym_pairs"] = result.synonym_pairs;
  d["antonym_pairs"] = result.antonym_pairs;
  d["bytes"] = result.bytes;
  d["layout_seconds"] = result.layout_seconds;
  d["notes"] = lines;
  return d;
}

}  // namespace

void BindExplore(py::module_ &m) {
  tool_warning = m.attr("ToolWarning").ptr();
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
