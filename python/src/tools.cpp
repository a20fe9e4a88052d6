// tamarisk.evaluate, tamarisk.refine and tamarisk.lexicon: the tools'
// library code, with their options as keyword arguments.
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <csignal>
#include <unistd.h>

#include "base/parallel.h"
#include "binding.h"
#include "lexicon/cli.h"
#include "tool/text.h"
#ifdef TAMARISK_PYTHON_EVAL
#include "eval/report.h"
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

#ifdef TAMARISK_PYTHON_EVAL
// A file name or a sequence of them.
std::vector<std::string> Paths(py::handle value) {
  std::vector<std::string> paths;
  if (value.is_none()) return paths;
  // A str or bytes object is itself iterable, so it is recognised first; otherwise "ab" would be
  // taken as the two files "a" and "b".
  if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || py::hasattr(value, "__fspath__")) {
    paths.push_back(PathFromPython(value));
  } else {
    for (py::handle v : py::iterable(py::reinterpret_borrow<py::object>(value))) paths.push_back(PathFromPython(v));
  }
  return paths;
}

// None becomes an empty string, which Evaluate reads as "not given".
std::string Path(py::handle value) {
  return value.is_none() ? std::string() : PathFromPython(value);
}

long long Count(const char *name, py::handle value, long long low, long long high) {
  // Python's bool is a subclass of int, so True would otherwise pass as 1.
  if (PyBool_Check(value.ptr()) || !PyLong_Check(value.ptr())) {
    throw Error(std::string(name) + " wants a whole number, not " + std::string(py::repr(value)));
  }
  long long v = 0;
  try {
    v = value.cast<long long>();
  } catch (const py::cast_error &) {
    // An int too large for long long counts as LLONG_MAX: threads=10**30 then fails the limit of
    // 1024, while analogy_top=10**30 runs with LLONG_MAX.
    v = LLONG_MAX;
  }
  if (v < low || v > high) {
    throw Error(std::string(name) + " wants a whole number from " + std::to_string(low) + " to " +
                std::to_string(high) + ", not " + std::string(py::repr(value)));
  }
  return v;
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
  // Python arguments are turned into C++ values here, while the interpreter's lock is held; the
  // evaluation below runs without the lock and must not touch a Python object.
  const std::vector<std::string> similarity_paths = Paths(similarity);
  const std::string synonym_path = Path(heldout_synonym), antonym_path = Path(heldout_antonym);
  const std::string analogy_path = Path(analogy), triplet_path = Path(triplets);
  const std::string relation_path = Path(relations), output_path = Path(relation_output);
  const std::vector<std::string> neighbour_words = WordList(neighbours);
  const long long top = Count("analogy_top", analogy_top, 1, LLONG_MAX);
  const long long seed_value = Count("seed", seed, 0, LLONG_MAX);
  const long long count = Count("neighbours_count", neighbours_count, 1, 100000);
  // 0 stands for "not given" and later selects HardwareThreads(); a caller cannot pass 0, since an
  // explicit value must lie between 1 and 1024.
  const long long thread_count = threads.is_none() ? 0 : Count("threads", threads, 1, 1024);
  if (similarity_paths.empty() && synonym_path.empty() && antonym_path.empty() && analogy_path.empty() &&
      neighbour_words.empty() && triplet_path.empty()) {
    throw Error(
        "nothing to evaluate: give similarity, heldout_synonym, heldout_antonym, analogy, neighbours or triplets");
  }
  if (!triplet_path.empty() && relation_path.empty()) throw Error("triplets needs relations (the run's relation.vec)");
  if (triplet_path.empty() && (!relation_path.empty() || !output_path.empty())) {
    throw Error("relations and relation_output are used only with triplets");
  }
  // The vectors come after the argument checks, so a bad combination is reported before a large
  // file is read. The shared pointer also keeps the table alive while the lock is released.
  std::shared_ptr<Vectors> words = VectorsFrom(vectors);
  std::string error;
  std::optional<EvalReport> report;
  {
    py::gil_scoped_release free;
    // A lambda lets each failing step leave early with an empty optional and its reason in
    // `error`. The exception itself is thrown only after the block, once the lock is held again.
    report = [&]() -> std::optional<EvalReport> {
      // The same steps as tamarisk-eval, so that the figures are its own.
      std::vector<SimilaritySet> sets;
      std::string data;
      for (const std::string &path : similarity_paths) {
        std::vector<std::string> files;
        if (!ListSimilarityFiles(path, &files, &error)) return std::nullopt;
        for (const std::string &file : files) {
          if (!ReadSimilaritySet(file, &sets.emplace_back(), &error)) return std::nullopt;
        }
      }
      // The optionals keep "no file given" apart from "a file without pairs": the first reaches
      // EvaluateHeldOut as a null pointer, the second as an empty list.
      std::optional<std::vector<WordPair>> synonyms, antonyms;
      for (auto [path, pairs] : {std::pair{&synonym_path, &synonyms}, std::pair{&antonym_path, &antonyms}}) {
        if (path->empty()) continue;
        if (!tool::ReadTextFile("tamarisk-eval", *path, &data, &error)) return std::nullopt;
        *pairs = ParseWordPairs(data);
      }
      std::vector<AnalogySection> analogies;
      if (!analogy_path.empty()) {
        if (!tool::ReadTextFile("tamarisk-eval", analogy_path, &data, &error) || !ParseAnalogies(data, analogy_path, &analogies, &error)) {
          return std::nullopt;
        }
      }
      const VectorTable &table = words->table();
      // Link inputs are checked against the table before the Space is built, so an unreadable or
      // unfitting file ends the call before any scoring starts.
      LinkInputs links;
      if (!triplet_path.empty() &&
          !ReadLinkInputs(triplet_path, relation_path, output_path, table, "these vectors", &links, &error)) {
        return std::nullopt;
      }
      const int workers = thread_count > 0 ? static_cast<int>(thread_count) : HardwareThreads();
      const Space space(table, workers);
      EvalReport r;
      r.vectors = words->source();
      r.words = space.words();
      r.dim = space.dim();
      for (const auto &[name, pairs] : sets) r.similarity.push_back(EvaluateSimilarity(space, name, pairs));
      if (synonyms || antonyms) {
        r.heldout = EvaluateHeldOut(space, synonyms ? &*synonyms : nullptr, antonyms ? &*antonyms : nullptr,
                                    static_cast<uint64_t>(seed_value));
      }
      if (!analogy_path.empty()) r.analogy = EvaluateAnalogies(space, analogies, top);
      if (!neighbour_words.empty()) r.neighbours = NeighbourLists(space, neighbour_words, static_cast<int>(count));
      if (!triplet_path.empty()) r.links = PredictLinkRows(table, links, workers);
      return r;
    }();
  }
  if (!report) throw Error(error);
  // The result crosses into Python as JSON text read by the json module, so the caller gets plain
  // Python objects and needs no binding for the report types.
  return py::module_::import("json").attr("loads")(ReportJson(*report));
}

#endif

// Runs a tool in this process with its standard error going to a file,
// and gives back what it wrote there. The tools install their own handlers
// for SIGINT, SIGTERM and SIGHUP (they remove their temporary files); the
// interpreter's come back afterwards.
template <class Tool>
int RunCapturing(Tool tool, std::string *err) {
  // A file rather than a pipe: nothing reads the output until the tool has finished, and a full
  // pipe would block the tool for good. The system deletes a tmpfile when it is closed.
  FILE *capture = tmpfile();
  if (capture == nullptr) throw Error(std::string("cannot create a temporary file: ") + strerror(errno));
  struct sigaction saved[3];
  const int signals[3] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; i++) sigaction(signals[i], nullptr, &saved[i]);
  // Text still buffered from before the run must go out to the real standard error, not into the
  // capture.
  fflush(stderr);
  const int saved_err = dup(2);
  // Redirecting the descriptor, not the stdio stream, catches fprintf to stderr and direct writes
  // to descriptor 2 alike.
  dup2(fileno(capture), 2);
  const int status = tool();
  // Flushed while descriptor 2 still points at the capture; after the next line the tool's
  // buffered text would go to the real standard error.
  fflush(stderr);
  dup2(saved_err, 2);
  close(saved_err);
  for (int i = 0; i < 3; i++) sigaction(signals[i], &saved[i], nullptr);
  // The duplicated descriptor shares its file offset with `capture`, so the offset stands at the
  // end of what the tool wrote and has to go back to the start before reading.
  rewind(capture);
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, capture)) > 0) err->append(chunk, n);
  fclose(capture);
  return status;
}

// The message of a tool that failed: its last "PROGRAM: " line (a usage
// hint may follow it), without that prefix.
std::string ToolMessage(const std::string &program, const std::string &err) {
  const std::string prefix = program + ": ";
  std::string message;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    // Each match replaces the one before, so the last wins. For program "tamarisk-refine", the
    // text "tamarisk-refine: cannot read x" followed by a usage line gives "cannot read x".
    if (line.rfind(prefix, 0) == 0) message = line.substr(prefix.size());
  }
  // Without a line of that form the whole captured text is passed on, so a failure still says
  // something.
  return message.empty() ? program + " failed: " + err : message;
}

// A keyword argument as the tool's option: "-name" ('_' read as '-') with
// 1 or 0 for a bool, the number, the file name, or, for a sequence, the
// option once per element.
void AddOption(std::vector<std::string> *args, std::string name, py::handle value) {
  for (char &c : name) c = c == '_' ? '-' : c;
  auto add = [&](py::handle v) {
    std::string text;
    // Tested before the integers, because a bool also passes PyLong_Check and str(True) would hand
    // the tool "True".
    if (PyBool_Check(v.ptr())) {
      text = v.ptr() == Py_True ? "1" : "0";
    } else if (PyLong_Check(v.ptr()) || PyFloat_Check(v.ptr())) {
      text = py::str(v);
    } else {
      text = PathFromPython(v);
    }
    args->insert(args->end(), {"-" + name, text});
  };
  // Strings, bytes and path objects count as one value even where they can be iterated. A list
  // repeats the option: synonym=["a", "b"] becomes -synonym a -synonym b.
  if (!PyUnicode_Check(value.ptr()) && !PyBytes_Check(value.ptr()) && !py::hasattr(value, "__fspath__") &&
      py::isinstance<py::iterable>(value)) {
    for (py::handle v : py::iterable(py::reinterpret_borrow<py::object>(value))) add(v);
  } else {
    add(value);
  }
}

#if defined(TAMARISK_PYTHON_REFINE) || defined(TAMARISK_PYTHON_EVAL)
// Runs a program's main (args[0] is its name) without the interpreter's
// lock and gives back what it wrote on standard error; its message comes as
// tamarisk.Error when it fails.
std::string RunMain(int (*tool)(int, char **), std::vector<std::string> args) {
  // The pointers lead into the strings of `args`, so that vector must not change until the tool
  // returns. It is a copy of the caller's, which leaves the tool free to write into its arguments.
  // As for any main, a null pointer ends the array and is not counted in argc.
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string err;
  int status;
  {
    py::gil_scoped_release free;
    status = RunCapturing([&] { return tool(static_cast<int>(args.size()), argv.data()); }, &err);
  }
  // Thrown outside the block above, with the interpreter's lock held again. On success the
  // captured text is returned as well, since a tool may have written warnings.
  if (status != 0) throw Error(ToolMessage(args[0], err));
  return err;
}

// A directory of its own for the files a tool reads or writes for us.
struct TemporaryDirectory {
  std::string path;
  TemporaryDirectory() {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // string literal.
    char name[] = "/tmp/tamarisk-XXXXXX";
    if (mkdtemp(name) == nullptr) throw Error(std::string("cannot create a temporary directory: ") + strerror(errno));
    path = name;
  }
  ~TemporaryDirectory() {
    // rmdir removes only an empty directory, so the two files that InputFile and Refine may place
    // here go first; unlinking one that was not made does no harm. A further scratch file needs
    // its name in this list.
    for (const char *f : {"/in.vec", "/out.vec"}) unlink((path + f).c_str());
    rmdir(path.c_str());
  }
};

// A Vectors object handed to a tool: written exactly, as binary, into the
// scratch directory. A path is handed over as it is.
std::string InputFile(py::handle vectors, const TemporaryDirectory &scratch) {
  if (!py::isinstance<Vectors>(vectors)) return PathFromPython(vectors);
  // This share in the object keeps its table alive while the lock is released for the write.
  const auto v = vectors.cast<std::shared_ptr<Vectors>>();
  const std::string input = scratch.path + "/in.vec";
  std::string error;
  bool ok;
  {
    py::gil_scoped_release free;
    ok = WriteVectorFile(input, v->table(), true, &error);
  }
  if (!ok) throw Error(error);
  return input;
}
#endif

#ifdef TAMARISK_PYTHON_REFINE
std::shared_ptr<Vectors> Refine(py::handle vectors, py::handle output, const py::kwargs &options) {
  // Lives until Refine returns, so out.vec is still there when ReadVectors loads it in the last
  // statement.
  TemporaryDirectory scratch;
  std::vector<std::string> args = {"tamarisk-refine"};
  bool binary_given = false;
  for (auto [key, value] : options) {
    std::string name = py::str(key);
    if (value.is_none()) continue;
    // Python callers use the plural and the tool has the singular: synonyms= becomes -synonym.
    if (name == "synonyms" || name == "antonyms") name.pop_back();
    if (name == "vectors" || name == "output") throw Error(name + " is refine()'s own argument");
    // Reached only for values other than None, so binary=None counts as not given and the input's
    // own form is kept.
    binary_given = binary_given || name == "binary";
    AddOption(&args, name, value);
  }
  const std::string input = InputFile(vectors, scratch);
  // The result keeps the form the vectors were read in unless binary= says
  // otherwise.
  if (py::isinstance<Vectors>(vectors) && !binary_given) {
    args.insert(args.end(), {"-binary", vectors.cast<std::shared_ptr<Vectors>>()->table().binary ? "1" : "0"});
  }
  const std::string target = output.is_none() ? scratch.path + "/out.vec" : PathFromPython(output);
  args.insert(args.end(), {"-vectors", input, "-output", target});
  const std::string err = RunMain(RefineMain, args);
  // The run succeeded, so this is not an error message. Going through sys.stderr lets a caller who
  // has replaced that object in Python see the text.
  if (!err.empty()) py::module_::import("sys").attr("stderr").attr("write")(err);
  // A result written to the scratch directory gets an empty source, because its file is deleted on
  // return.
  return ReadVectors(target, output.is_none() ? std::string() : target);
}

#endif

std::string Lexicon(py::handle wordnet, py::handle vocab, const py::kwargs &options) {
  std::vector<std::string> args;
  if (!wordnet.is_none()) args.insert(args.end(), {"-wordnet", PathFromPython(wordnet)});
  std::string vocab_file;
  if (py::isinstance<Vectors>(vocab)) {
    // The tool reads the words of a vocabulary file.
    char name[] = "/tmp/tamarisk-vocab-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) throw Error(std::string("cannot create a temporary vocabulary file: ") + strerror(errno));
    FILE *f = fdopen(fd, "w");
    // The table holds no word counts, so each word is written with a count of 1.
    for (const std::string &w : vocab.cast<std::shared_ptr<Vectors>>()->table().names) fprintf(f, "%s 1\n", w.c_str());
    fclose(f);
    // A name here marks a file of our own to delete after the run; for a vocabulary file given by
    // the caller it stays empty.
    vocab_file = name;
    args.insert(args.end(), {"-vocab", vocab_file});
  } else if (!vocab.is_none()) {
    args.insert(args.end(), {"-vocab", PathFromPython(vocab)});
  }
  for (auto [key, value] : options) {
    std::string name = py::str(key);
    if (value.is_none()) continue;
    if (name == "synonyms" || name == "antonyms" || name == "triplets") name.pop_back();
    if (name == "relations" && !PyUnicode_Check(value.ptr()) && py::isinstance<py::iterable>(value)) {
      // One comma-separated list.
      std::string list;
      // AddOption would repeat the option once per element; here ["a", "b"] becomes the single
      // value "a,b".
      for (py::handle v : py::iterable(py::reinterpret_borrow<py::object>(value))) {
        list += (list.empty() ? "" : ",") + std::string(py::str(v));
      }
      args.insert(args.end(), {"-relations", list});
      continue;
    }
    AddOption(&args, name, value);
  }
  std::string report;
  int status;
  {
    py::gil_scoped_release free;
    std::ostringstream out, err;
    // Without arguments the tool shows its usage; the database is its default.
    if (args.empty()) args = {"-wordnet", "/usr/share/wordnet"};
    // RunLexicon reports on the two streams it is given, and RunCapturing picks up what goes
    // straight to standard error instead.
    status = RunCapturing([&] { return RunLexicon(args, out, err); }, &report);
    // The captured text goes last, so ToolMessage, which takes the last matching line, prefers it
    // to the stream's. What the tool wrote to `out` is not returned.
    report = err.str() + report;
  }
  // Removed before the status is looked at, so the file goes whether the tool succeeded or failed.
  if (!vocab_file.empty()) unlink(vocab_file.c_str());
  if (status != 0) throw Error(ToolMessage("tamarisk-lexicon", report));
  return report;
}

#ifdef TAMARISK_PYTHON_EVAL
void Plot(py::handle vectors, py::handle output, const py::kwargs &options) {
  TemporaryDirectory scratch;
  std::vector<std::string> args = {"tamarisk-plot"};
  for (auto [key, value] : options) {
    std::string name = py::str(key);
    if (value.is_none()) continue;
    if (name == "synonyms" || name == "antonyms") name.pop_back();
    // A str is already in the tool's form and goes through AddOption below; other sequences are
    // joined with commas.
    if (name == "words" && !PyUnicode_Check(value.ptr())) {
      // One list of words.
      std::string list;
      for (py::handle w : py::iterable(py::reinterpret_borrow<py::object>(value))) {
        list += (list.empty() ? "" : ",") + WordFromPython(w);
      }
      args.insert(args.end(), {"-words", list});
      continue;
    }
    AddOption(&args, name, value);
  }
  args.insert(args.end(), {"-vectors", InputFile(vectors, scratch), "-output", PathFromPython(output)});
  // Warnings from a successful run are dropped here; a failure comes out of RunMain as an
  // exception.
  RunMain(PlotMain, args);
}
#endif

#ifdef TAMARISK_PYTHON_PREPARE
std::string Prepare(py::args inputs, py::handle output, const py::kwargs &options) {
  std::vector<std::string> args;
  for (auto [key, value] : options) {
    if (!value.is_none()) AddOption(&args, py::str(key), value);
  }
  // The options come first and the input files last, as plain arguments without a dash.
  args.insert(args.end(), {"-output", PathFromPython(output)});
  for (py::handle input : inputs) args.push_back(PathFromPython(input));
  std::string report;
  int status;
  {
    py::gil_scoped_release free;
    std::ostringstream out, err;
    status = RunCapturing([&] { return RunPrepare(args, out, err); }, &report);
    report = err.str() + report;
  }
  if (status != 0) throw Error(ToolMessage("tamarisk-prepare", report));
  return report;
}
#endif

}  // namespace

void BindTools(py::module_ &m) {
#ifdef TAMARISK_PYTHON_EVAL
  m.def("_plot", &Plot, py::arg("vectors"), py::arg("output"));
  // No argument has a default, so the caller passes all thirteen. None leaves out a file, the
  // neighbours or the thread count, but analogy_top, seed and neighbours_count must be whole
  // numbers.
  m.def("_evaluate", &Evaluate, py::arg("vectors"), py::arg("similarity"), py::arg("heldout_synonym"),
        py::arg("heldout_antonym"), py::arg("analogy"), py::arg("neighbours"), py::arg("triplets"),
        py::arg("relations"), py::arg("relation_output"), py::arg("analogy_top"), py::arg("seed"),
        py::arg("neighbours_count"), py::arg("threads"));
#endif
#ifdef TAMARISK_PYTHON_REFINE
  // Only the fixed parameters are named; pybind11 gathers the remaining keywords into `options`.
  m.def("_refine", &Refine, py::arg("vectors"), py::arg("output"));
#endif
  m.def("_lexicon", &Lexicon, py::arg("wordnet"), py::arg("vocab"));
#ifdef TAMARISK_PYTHON_PREPARE
  // `output` follows the py::args parameter, which takes the positional arguments, so it can be
  // given only by keyword.
  m.def("_prepare", &Prepare, py::arg("output"));
#endif
}

}  // namespace tamarisk::python
