// Vectors.explore: tamarisk-explore's page of a Vectors object, written from
// the table in memory (no file in between).
#include <climits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "binding.h"
#include "explore/explore.h"

namespace tamarisk::python {

namespace {

// None gives the empty string; any other value goes through PathFromPython, whose messages name
// `argument`.
std::string OptionalPath(py::handle value, const char *argument) {
  return value.is_none() ? std::string() : PathFromPython(value, argument);
}

// tamarisk.ToolWarning, as the other tools issue their warnings.
PyObject *tool_warning = nullptr;

// Reads the options first, then fills in the labels and paths by hand, builds the page without the
// interpreter lock, and only then turns the collected messages into Python warnings and notes.
py::dict Explore(const std::shared_ptr<Vectors> &self, py::handle output, py::handle compare, py::handle synonyms,
                 py::handle antonyms, py::handle words, py::handle projection, py::handle title,
                 py::handle neighbours_count, py::handle max_values, py::handle threads, py::handle seed) {
  // The keywords as tamarisk-explore's options, read by its own reader: its
  // bounds, defaults and messages. threads=0 has always meant one a core,
  // the default.
  std::vector<std::string> args;
  const std::pair<const char *, py::handle> given[] = {
      {"words", words},   {"projection", projection}, {"title", title}, {"neighbours_count", neighbours_count},
      {"max_values", max_values}, {"threads", threads}, {"seed", seed}};
  for (const auto &[keyword, value] : given) {
    // An argument left at None adds no option, so the reader's own default stands.
    if (value.is_none()) continue;
    // A Python bool is also an int and False equals 0, hence the bool test: threads=False is not
    // skipped here but goes on to the reader.
    if (std::string(keyword) == "threads" && PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr()) &&
        value.cast<py::int_>().equal(py::int_(0)))
      continue;
    AddOption(&args, keyword, value, keyword);
  }
  ExploreOptions o;
  {
    tool::CollectingSink sink("tamarisk-explore");
    const std::optional<tool::Status> done = ParseExploreOptions(args, sink, &o, tool::ParseMode::kLibrary);
    // An empty result means the reading ended without a status; only a status that is not ok stops
    // the call.
    if (done && !done->ok()) throw Error(done->message());
  }
  // Only a label: the table itself is passed by pointer below.
  o.vectors = self->label();
  // Declared out here so that a table read from a file lives until Explore has returned.
  std::shared_ptr<Vectors> other;
  if (!compare.is_none()) {
    other = VectorsFrom(compare, "compare");
    // Vectors without a name or source still need a non-empty label.
    o.compare = other->label().empty() ? "(second vectors in memory)" : other->label();
  }
  o.output = PathFromPython(output, "output");
  o.synonym = OptionalPath(synonyms, "synonyms");
  o.antonym = OptionalPath(antonyms, "antonyms");
  ExploreResult result;
  tool::CollectingSink sink("tamarisk-explore");
  tool::Status status;
  {
    // Other Python threads may run during the layout, so nothing in this block may touch a Python
    // object; messages wait in the sink until the lock is held again.
    py::gil_scoped_release free;
    status = tamarisk::Explore(o, sink, &result, &self->table(), other ? &other->table() : nullptr);
  }
  py::list lines;
  for (const tool::CollectingSink::Entry &e : sink.entries()) {
    if (e.kind == tool::MessageKind::kWarning) {
      // Non-zero means a warning filter turned the warning into an exception, which is already set
      // and is passed on as it is.
      if (PyErr_WarnEx(tool_warning, ("tamarisk-explore: " + e.text).c_str(), 2) != 0) throw py::error_already_set();
    } else if (e.kind == tool::MessageKind::kNote) {
      lines.append(py::str(e.text));
    }
  }
  // Checked after the loop, so a failed run still issues its warnings first.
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
  // A borrowed pointer: it stays valid because the module holds the class. ToolWarning and Vectors
  // must both be in the module before this runs.
  tool_warning = m.attr("ToolWarning").ptr();
  py::object cls = m.attr("Vectors");
  cls.attr("explore") = py::cpp_function(
      &Explore, py::name("explore"), py::is_method(cls), py::arg("output"), py::kw_only(),
      py::arg("compare") = py::none(), py::arg("synonyms") = py::none(), py::arg("antonyms") = py::none(),
      py::arg("words") = py::none(), py::arg("projection") = py::none(), py::arg("title") = py::none(),
      py::arg("neighbours_count") = py::none(), py::arg("max_values") = py::none(), py::arg("threads") = py::none(),
      py::arg("seed") = py::none(),
      "Writes tamarisk-explore's page of these vectors to output: one HTML file with the data, script\n"
      "and styles inside, to open in a browser. compare is a second Vectors or vector file of the same\n"
      "words; synonyms and antonyms pair files; the other options are tamarisk-explore's, with its\n"
      "defaults (None keeps the default). Returns the\n"
      "counts of the page (words, placed, pairs on the map, bytes) and its notes.");
}

}  // namespace tamarisk::python
