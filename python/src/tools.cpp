// tamarisk.evaluate, refine, plot, lexicon and prepare: the tools' library
// functions, with their options as keyword arguments.
//
// Each call runs its tool with the interpreter's lock released and a sink of
// its own, so that calls on several threads keep their messages apart; the
// process's standard error and signal handlers are left alone. Once the tool
// is back, in the calling thread: a failure raises tamarisk.Error with the
// tool's message, its warnings are issued as tamarisk.ToolWarning through the
// warnings module, and its statistics lines are returned (lexicon, prepare)
// or, for refine(quiet=False), written to sys.stderr.
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "binding.h"
#include "lexicon/cli.h"
#include "tool/sink.h"
#include "tool/text.h"
#ifdef TAMARISK_PYTHON_EVAL
#include "eval/command.h"
#include "plot/plot.h"
#endif
#ifdef TAMARISK_PYTHON_PREPARE
#include "prepare/prepare.h"
#endif
#ifdef TAMARISK_PYTHON_REFINE
#include "refine/command.h"
#endif

namespace tamarisk::python {

namespace {

// tamarisk.ToolWarning, made once when the module is loaded.
PyObject *tool_warning = nullptr;

// Hands a finished call's messages on to Python (the lock held) and raises
// its failure.
void Finish(const tool::CollectingSink &sink, const tool::Status &status, bool reports_to_stderr = false) {
  for (const tool::CollectingSink::Entry &e : sink.entries()) {
    if (e.kind == tool::MessageKind::kWarning) {
      // Level 2: the warning points at the caller of the tamarisk function.
      if (PyErr_WarnEx(tool_warning, (sink.program() + ": " + e.text).c_str(), 2) != 0) throw py::error_already_set();
    } else if (e.kind == tool::MessageKind::kReport && reports_to_stderr) {
      py::object err = py::module_::import("sys").attr("stderr");
      if (!err.is_none()) err.attr("write")(e.text + "\n");
    }
  }
  if (!status.ok()) throw Error(status.message());
}

// The tool's options read from keyword arguments by its own reader; its
// refusal raises tamarisk.Error.
template <class Options, class Parse>
Options ReadOptions(Parse parse, const std::vector<std::string> &args, const char *program) {
  Options o;
  tool::CollectingSink sink(program);
  const std::optional<tool::Status> done = parse(args, sink, &o, tool::ParseMode::kLibrary);
  Finish(sink, done ? *done : tool::Status());
  return o;
}

// Vectors handed to a tool: the table itself, or nothing when `vectors` is
// a file name, which *name then holds. A Vectors object is named by the file
// it was given, else by the file it came from, if any.
const VectorTable *TableOf(py::handle vectors, std::string *name, std::shared_ptr<Vectors> *keep) {
  if (py::isinstance<Vectors>(vectors)) {
    *keep = vectors.cast<std::shared_ptr<Vectors>>();
    *name = (*keep)->label();
    return &(*keep)->table();
  }
  *name = PathFromPython(vectors, "vectors");
  return nullptr;
}

#ifdef TAMARISK_PYTHON_EVAL
// A file name or a sequence of them.
std::vector<std::string> Paths(const char *argument, py::handle value) {
  std::vector<std::string> paths;
  if (value.is_none()) return paths;
  if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || py::hasattr(value, "__fspath__")) {
    paths.push_back(PathFromPython(value, argument));
  } else {
    for (py::handle v : py::iterable(py::reinterpret_borrow<py::object>(value)))
      paths.push_back(PathFromPython(v, argument));
  }
  return paths;
}

// Words separated by commas or blanks, or a sequence of words.
std::vector<std::string> WordList(py::handle value) {
  std::vector<std::string> words;
  if (value.is_none()) return words;
  if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr())) {
    words = tool::SplitWords(WordFromPython(value), true);
  } else {
    for (py::handle v : py::iterable(py::reinterpret_borrow<py::object>(value))) words.push_back(WordFromPython(v));
  }
  return words;
}

py::object Evaluate(py::handle vectors, py::handle similarity, py::handle heldout_synonym, py::handle heldout_antonym,
                    py::handle analogy, py::handle neighbours, py::handle triplets, py::handle relations,
                    py::handle relation_output, py::handle analogy_top, py::handle seed, py::handle neighbours_count,
                    py::handle threads) {
  // The keywords as tamarisk-eval's options, read by its own reader: its
  // bounds, defaults and messages.
  std::shared_ptr<Vectors> keep;
  std::string name;
  const VectorTable *table = TableOf(vectors, &name, &keep);
  std::vector<std::string> args = {"-vectors", name};
  for (const std::string &path : Paths("similarity", similarity)) args.insert(args.end(), {"-similarity", path});
  // One list, as the program joins its -neighbours lists.
  for (const std::string &w : WordList(neighbours)) args.insert(args.end(), {"-neighbours", w});
  struct Keyword {
    const char *option, *keyword;
    py::handle value;
  };
  const Keyword given[] = {{"heldout_synonym", "heldout_synonym", heldout_synonym},
                           {"heldout_antonym", "heldout_antonym", heldout_antonym},
                           {"analogy", "analogy", analogy},
                           {"triplet", "triplets", triplets},
                           {"relation_vectors", "relations", relations},
                           {"relation_output", "relation_output", relation_output},
                           {"analogy_top", "analogy_top", analogy_top},
                           {"seed", "seed", seed},
                           {"neighbours_count", "neighbours_count", neighbours_count},
                           {"threads", "threads", threads}};
  for (const Keyword &k : given) {
    if (!k.value.is_none()) AddOption(&args, k.option, k.value, k.keyword);
  }
  EvalOptions o = ReadOptions<EvalOptions>(ParseEvalOptions, args, "tamarisk-eval");
  tool::CollectingSink sink("tamarisk-eval");
  EvalReport report;
  tool::Status status;
  {
    py::gil_scoped_release free;
    status = tamarisk::Evaluate(o, sink, &report, nullptr, table);
  }
  Finish(sink, status);
  return py::module_::import("json").attr("loads")(ReportJson(report));
}

void Plot(py::handle vectors, py::handle output, const py::kwargs &options) {
  std::vector<std::string> args;
  for (auto [key, value] : options) {
    const std::string keyword = py::str(key);
    std::string name = keyword;
    if (value.is_none()) continue;
    if (name == "synonyms" || name == "antonyms") name.pop_back();
    if (name == "vectors" || name == "output") throw Error(name + " is plot()'s own argument");
    if (name == "words" && !PyUnicode_Check(value.ptr())) {
      // One list of words.
      std::string list;
      for (py::handle w : py::iterable(py::reinterpret_borrow<py::object>(value))) {
        list += (list.empty() ? "" : ",") + WordFromPython(w);
      }
      args.insert(args.end(), {"-words", list});
      continue;
    }
    AddOption(&args, name, value, keyword);
  }
  args.insert(args.end(), {"-output", PathFromPython(output, "output")});
  PlotOptions o = ReadOptions<PlotOptions>(ParsePlotOptions, args, "tamarisk-plot");
  std::shared_ptr<Vectors> keep;
  const VectorTable *table = TableOf(vectors, &o.vectors, &keep);
  tool::CollectingSink sink("tamarisk-plot");
  tool::Status status;
  {
    py::gil_scoped_release free;
    status = tamarisk::Plot(o, sink, table);
  }
  Finish(sink, status);
}
#endif

#ifdef TAMARISK_PYTHON_REFINE
std::shared_ptr<Vectors> Refine(py::handle vectors, py::handle output, const py::kwargs &options) {
  std::vector<std::string> args;
  for (auto [key, value] : options) {
    const std::string keyword = py::str(key);
    std::string name = keyword;
    if (value.is_none()) continue;
    if (name == "synonyms" || name == "antonyms") name.pop_back();
    if (name == "vectors" || name == "output") throw Error(name + " is refine()'s own argument");
    AddOption(&args, name, value, keyword);
  }
  RefineOptions o = ReadOptions<RefineOptions>(ParseRefineOptions, args, "tamarisk-refine");
  std::shared_ptr<Vectors> keep;
  const VectorTable *table = TableOf(vectors, &o.vectors, &keep);
  if (!output.is_none()) o.output = PathFromPython(output, "output");
  tool::CollectingSink sink("tamarisk-refine");
  VectorTable refined;
  tool::Status status;
  {
    py::gil_scoped_release free;
    status = tamarisk::Refine(o, sink, table, &refined);
  }
  Finish(sink, status, !o.quiet);
  return std::make_shared<Vectors>(std::move(refined), o.output);
}
#endif

std::string Lexicon(py::handle wordnet, py::handle vocab, const py::kwargs &options) {
  std::vector<std::string> args;
  if (!wordnet.is_none()) args.insert(args.end(), {"-wordnet", PathFromPython(wordnet, "wordnet")});
  if (!vocab.is_none() && !py::isinstance<Vectors>(vocab)) {
    args.insert(args.end(), {"-vocab", PathFromPython(vocab, "vocab")});
  }
  for (auto [key, value] : options) {
    const std::string keyword = py::str(key);
    std::string name = keyword;
    if (value.is_none()) continue;
    if (name == "synonyms" || name == "antonyms" || name == "triplets") name.pop_back();
    if (name == "relations" && !PyUnicode_Check(value.ptr()) && py::isinstance<py::iterable>(value)) {
      // One comma-separated list.
      std::string list;
      for (py::handle v : py::iterable(py::reinterpret_borrow<py::object>(value))) {
        list += (list.empty() ? "" : ",") + std::string(py::str(v));
      }
      args.insert(args.end(), {"-relations", list});
      continue;
    }
    AddOption(&args, name, value, keyword);
  }
  LexiconCommandOptions o = ReadOptions<LexiconCommandOptions>(ParseLexiconOptions, args, "tamarisk-lexicon");
  // The words of Vectors are kept as they are, with no file between.
  if (py::isinstance<Vectors>(vocab)) o.vocabulary = vocab.cast<std::shared_ptr<Vectors>>()->table().names;
  tool::CollectingSink sink("tamarisk-lexicon");
  tool::Status status;
  {
    py::gil_scoped_release free;
    status = MakeLexicon(o, sink);
  }
  Finish(sink, status);
  return sink.ReportText();
}

#ifdef TAMARISK_PYTHON_PREPARE
std::string Prepare(py::args inputs, py::handle output, const py::kwargs &options) {
  std::vector<std::string> args;
  for (auto [key, value] : options) {
    if (!value.is_none()) AddOption(&args, py::str(key), value, py::str(key));
  }
  args.insert(args.end(), {"-output", PathFromPython(output, "output")});
  // After "--": an input's name is never read as an option.
  args.push_back("--");
  for (py::handle input : inputs) args.push_back(PathFromPython(input, "inputs"));
  PrepareOptions o = ReadOptions<PrepareOptions>(ParsePrepareOptions, args, "tamarisk-prepare");
  tool::CollectingSink sink("tamarisk-prepare");
  tool::Status status;
  {
    py::gil_scoped_release free;
    status = tamarisk::Prepare(o, sink);
  }
  Finish(sink, status);
  return sink.ReportText();
}
#endif

}  // namespace

void AddOption(std::vector<std::string> *args, std::string name, py::handle value, const std::string &keyword) {
  for (char &c : name) c = c == '_' ? '-' : c;
  auto add = [&](py::handle v) {
    std::string text;
    if (PyBool_Check(v.ptr())) {
      text = v.ptr() == Py_True ? "1" : "0";
    } else if (PyLong_Check(v.ptr()) || PyFloat_Check(v.ptr())) {
      text = py::str(v);
    } else {
      text = PathFromPython(v, keyword);
    }
    args->insert(args->end(), {"-" + name, text});
  };
  if (!PyUnicode_Check(value.ptr()) && !PyBytes_Check(value.ptr()) && !py::hasattr(value, "__fspath__") &&
      py::isinstance<py::iterable>(value)) {
    for (py::handle v : py::iterable(py::reinterpret_borrow<py::object>(value))) add(v);
  } else {
    add(value);
  }
}

void BindTools(py::module_ &m) {
  // The category of the tools' warnings (rows left out, pairs that name
  // unknown words, a byte-order mark skipped, ...).
  tool_warning = PyErr_NewExceptionWithDoc("tamarisk._tamarisk.ToolWarning",
                                           "A tool's warning: input it left out, changed or did not expect.",
                                           PyExc_UserWarning, nullptr);
  if (tool_warning == nullptr) throw py::error_already_set();
  m.attr("ToolWarning") = py::handle(tool_warning);
#ifdef TAMARISK_PYTHON_EVAL
  m.def("_plot", &Plot, py::arg("vectors"), py::arg("output"));
  m.def("_evaluate", &Evaluate, py::arg("vectors"), py::arg("similarity"), py::arg("heldout_synonym"),
        py::arg("heldout_antonym"), py::arg("analogy"), py::arg("neighbours"), py::arg("triplets"),
        py::arg("relations"), py::arg("relation_output"), py::arg("analogy_top"), py::arg("seed"),
        py::arg("neighbours_count"), py::arg("threads"));
#endif
#ifdef TAMARISK_PYTHON_REFINE
  m.def("_refine", &Refine, py::arg("vectors"), py::arg("output"));
#endif
  m.def("_lexicon", &Lexicon, py::arg("wordnet"), py::arg("vocab"));
#ifdef TAMARISK_PYTHON_PREPARE
  m.def("_prepare", &Prepare, py::arg("output"));
#endif
}

}  // namespace tamarisk::python
