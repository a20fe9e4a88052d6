// tamarisk.train: one run of the trainer inside the Python process, with the
// command line's options as keyword arguments.
//
// Each call is a run of its own (a TrainingRun, which owns all of its
// state), so several Python threads may train at once; it takes its
// settings through the command line's own reader, and its tables are freed
// when it is done. The run goes on a thread of its own while the calling
// thread, GIL released, wakes
// ten times a second to report progress and to see a Ctrl-C; a Ctrl-C makes
// the workers stop at their next progress report, and nothing is written.
// A fatal condition anywhere in the run is a tamarisk::Error that reaches
// the driving thread, which hands its message on as tamarisk.Error.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <map>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "base/cpu.h"
#include "base/fatal.h"
#include "binding.h"
#include "cli/cli.h"
#include "corpus/spool.h"
#include "globals.h"
#include "model/model.h"
#include "run/run.h"
#include "train/train.h"
#include "vocab/vocab.h"

namespace tamarisk::python {

namespace {

// kTexts: one file name or a list of them (a repeatable option).
enum class Kind { kText, kTexts, kInteger, kReal };

struct Option {
  std::string flag;  // "-min-count"
  Kind kind;
};

// Keyword names are the option names without the dash, '_' for '-'.
const std::map<std::string, Option> &KeywordOptions() {
  static const std::map<std::string, Option> options = [] {
    std::map<std::string, Option> o;
    for (const OptionSpec &entry : Options()) {
      std::string name = entry.name + 1;
      for (char &c : name) c = c == '-' ? '_' : c;
      const Kind kind = std::holds_alternative<std::vector<std::string> Settings::*>(entry.setting) ? Kind::kTexts
                        : std::holds_alternative<std::string Settings::*>(entry.setting)                ? Kind::kText
                        : std::holds_alternative<int Settings::*>(entry.setting) ||
                                std::holds_alternative<long long Settings::*>(entry.setting)
                            ? Kind::kInteger
                            : Kind::kReal;
      o.emplace(name, Option{entry.name, kind});
    }
    return o;
  }();
  return options;
}

// Plural spellings for the knowledge files.
const std::map<std::string, std::string> kAliases = {
    {"synonyms", "synonym"}, {"antonyms", "antonym"}, {"triplets", "triplet"}};

std::string ValueText(const std::string &name, Kind kind, py::handle value) {
  switch (kind) {
    case Kind::kTexts:
    case Kind::kText:
      if (!PyUnicode_Check(value.ptr()) && !PyBytes_Check(value.ptr()) && !py::hasattr(value, "__fspath__")) {
        throw Error(name + " wants a file name, not " + std::string(py::repr(value)));
      }
      return PathFromPython(value, name);
    case Kind::kInteger:
      if (PyBool_Check(value.ptr())) return value.ptr() == Py_True ? "1" : "0";
      if (!PyLong_Check(value.ptr())) throw Error(name + " wants a whole number, not " + std::string(py::repr(value)));
      return py::str(value);
    case Kind::kReal:
      if (PyBool_Check(value.ptr()) || !(PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr()))) {
        throw Error(name + " wants a number, not " + std::string(py::repr(value)));
      }
      // The shortest text that reads back as the same double.
      return py::repr(py::float_(py::reinterpret_borrow<py::object>(value)));
  }
  return "";
}

bool IsPath(py::handle value) {
  return PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || py::hasattr(value, "__fspath__");
}

std::vector<std::string> CommandLine(const std::string &corpus, const py::kwargs &options) {
  std::vector<std::string> args = {"tamarisk", "-train", corpus};
  std::map<std::string, std::string> given;  // option name -> keyword
  for (auto [key, value] : options) {
    std::string name = py::str(key);
    const std::string keyword = name;
    if (auto alias = kAliases.find(name); alias != kAliases.end()) name = alias->second;
    auto it = KeywordOptions().find(name);
    if (name == "train") throw Error("train() takes the corpus as its first argument, not as train=");
    if (it == KeywordOptions().end()) throw Error("unknown option " + keyword + " (the trainer's options are its keywords)");
    if (!given.emplace(name, keyword).second) throw Error(given[name] + " and " + keyword + " name the same option");
    if (value.is_none()) continue;
    if (it->second.kind == Kind::kTexts && !IsPath(value)) {
      if (!PyList_Check(value.ptr()) && !PyTuple_Check(value.ptr())) {
        throw Error(keyword + " wants a file name or a list of them, not " + std::string(py::repr(value)));
      }
      for (py::handle one : value) {
        args.push_back(it->second.flag);
        args.push_back(ValueText(keyword, Kind::kText, one));
      }
      continue;
    }
    args.push_back(it->second.flag);
    args.push_back(ValueText(keyword, it->second.kind, value));
  }
  return args;
}

// A Python exception taken out of the interpreter's error state while the
// run is stopped, and put back once it has.
struct PendingError {
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  bool set() const { return type != nullptr; }
  void Fetch() { PyErr_Fetch(&type, &value, &traceback); }
  [[noreturn]] void Raise() {
    PyErr_Restore(type, value, traceback);
    throw py::error_already_set();
  }
};

// What the driver thread hands back, and the run while it lives (under
// `lock`), for the progress reports and for giving it up.
struct Outcome {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  TrainingRun *run = nullptr;
  bool give_up = false;  // asked for before the run existed
  std::string error;
  std::shared_ptr<Vectors> vectors;
  std::vector<long long> counts;     // the vocabulary's, in row order
  long long words = 0, planned = 0;  // trained and planned, at the end
  double alpha = 0;                  // the learning rate at the end
  // The context objective's mean loss over the last finished pass, when
  // the losses are tallied and a pass has ended.
  bool has_loss = false;
  double loss = 0;
  // What the pass hook raised: it ended the run, and train() raises it.
  PendingError hook_error;
};

VectorTable TrainedTable(const TrainingRun &run) {
  const Vocabulary &v = run.vocabulary;
  VectorTable t;
  t.words = v.vocab_size;
  t.dim = run.settings.layer1_size;
  t.names.reserve(v.vocab_size);
  for (long long a = 0; a < v.vocab_size; a++) t.names.emplace_back(v.vocab[a].word);
  t.values.assign(run.model.syn0, run.model.syn0 + v.vocab_size * t.dim);
  return t;
}

// This process alone, the trained model kept for the caller.
struct KeepingPlatform : RunPlatform {
  bool KeepsModel() const override { return true; }
};

// The run, on a thread of its own.
// The objectives' names in the losses given to on_pass, by LossKind.
const char *const kLossNames[kLossKinds] = {"context", "synonym", "antonym", "relation"};

// The run, on a thread of its own. With `take_loss` each pass's loss is
// kept for the progress reports; a non-None `on_pass` is called at each
// pass end on the worker thread that ends it, the GIL taken there (the
// waiting thread holds it only for its short reports, so this never waits
// for long).
void Drive(std::vector<std::string> args, std::string output, bool quiet, bool take_loss, py::handle on_pass,
           Outcome *outcome) {
  FlushDenormals();
  std::string error;
  std::shared_ptr<Vectors> vectors;
  std::vector<long long> counts;
  long long words = 0, planned = 0;
  double alpha = 0;
  try {
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(args.size());
    Settings settings = DefaultSettings();
    ReadSettings(settings, argc, argv.data());
    settings.quiet = quiet;
    WarnAboutArguments(settings, argc, argv.data());
    PrintEcho(settings);
    fflush(stdout);
    KeepingPlatform platform;
    TrainingRun run(settings, platform);
    if (take_loss) {
      platform.passes.take_loss = true;
      platform.passes.on_pass = [outcome, on_pass, &run](const PassEnd &e) -> bool {
        {
          std::lock_guard<std::mutex> hold(outcome->lock);
          outcome->has_loss = e.loss[kContextLoss] > 0;
          outcome->loss = e.loss[kContextLoss];
        }
        if (on_pass.is_none()) return true;
        py::gil_scoped_acquire held;
        try {
          py::dict losses;
          // A mean of -log sigmoid is above 0 wherever an objective took a step.
          for (int k = 0; k < kLossKinds; k++) {
            if (e.loss[k] > 0) losses[kLossNames[k]] = e.loss[k];
          }
          // A copy: the caller may keep it, and the rows go on changing.
          auto current = std::make_shared<Vectors>(TrainedTable(run));
          py::object go = on_pass(e.pass, losses, current);
          // None (no return statement) goes on; False or another false value stops.
          const int truth = go.is_none() ? 1 : PyObject_IsTrue(go.ptr());
          if (truth < 0) throw py::error_already_set();
          return truth != 0;
        } catch (py::error_already_set &raised) {
          raised.restore();
          outcome->hook_error.Fetch();
          throw ::tamarisk::Error("on_pass raised an exception");
        }
      };
    }
    {
      std::lock_guard<std::mutex> hold(outcome->lock);
      outcome->run = &run;
      if (outcome->give_up) run.schedule.stopped.store(true, std::memory_order_relaxed);
    }
    // Taken off the outcome however the run ends, before it is destroyed.
    struct Unpublish {
      Outcome *outcome;
      ~Unpublish() {
        std::lock_guard<std::mutex> hold(outcome->lock);
        outcome->run = nullptr;
      }
    } unpublish{outcome};
    run.Run();
    words = run.schedule.word_count_actual.load(std::memory_order_relaxed);
    planned = run.settings.iter * run.vocabulary.train_words;
    alpha = static_cast<double>(Alpha(run.schedule));
    if (!run.schedule.stopped.load(std::memory_order_relaxed)) {
      vectors = std::make_shared<Vectors>(TrainedTable(run), output);
      for (long long a = 0; a < run.vocabulary.vocab_size; a++) counts.push_back(run.vocabulary.vocab[a].count);
    }
  } catch (const ::tamarisk::Error &e) {
    // The fixed text of the command line ("training data file not found!")
    // names no file; the cause the programs add on standard error does.
    error = e.detail().empty() ? std::string(e.what()) : std::string(e.what()) + " (" + e.detail() + ")";
  } catch (const std::exception &e) {
    error = e.what();
  }
  fflush(stdout);
  std::lock_guard<std::mutex> hold(outcome->lock);
  outcome->error = std::move(error);
  outcome->vectors = std::move(vectors);
  outcome->counts = std::move(counts);
  outcome->words = std::min(words, planned);
  outcome->planned = planned;
  outcome->alpha = alpha;
  outcome->done = true;
  outcome->finished.notify_all();
}

// One token of a sentence given as a list: it must stay one word.
void AppendToken(Spool &spool, py::handle token) {
  Py_ssize_t n = 0;
  const char *text = nullptr;
  if (PyUnicode_Check(token.ptr())) {
    text = PyUnicode_AsUTF8AndSize(token.ptr(), &n);
    if (text == nullptr) throw py::error_already_set();
  } else {
    throw Error("a token must be a str, not " + std::string(py::repr(token)));
  }
  if (n == 0 || strpbrk(std::string(text, static_cast<size_t>(n)).c_str(), " \t\n\r") != nullptr ||
      memchr(text, 0, static_cast<size_t>(n)) != nullptr) {
    throw Error("a token must be a word without spaces, tabs or line ends, not " + std::string(py::repr(token)));
  }
  spool.Append(text, static_cast<size_t>(n));
}

// The sentences of an iterable written to a spool, one line each: a str
// as it is, a list or tuple of str tokens joined by spaces. The same
// spool as the command line's, so the free-space check and the clean-up
// are the same.
std::unique_ptr<Spool> SpoolSentences(py::handle corpus, const std::string &dir) {
  py::iterator sentences;
  try {
    sentences = py::iter(corpus);
  } catch (py::error_already_set &) {
    throw Error("corpus wants a file name or an iterable of sentences, not " + std::string(py::repr(corpus)));
  }
  try {
    auto spool = std::make_unique<Spool>(dir);
    for (py::handle sentence : sentences) {
      if (PyUnicode_Check(sentence.ptr())) {
        Py_ssize_t n = 0;
        const char *text = PyUnicode_AsUTF8AndSize(sentence.ptr(), &n);
        if (text == nullptr) throw py::error_already_set();
        spool->Append(text, static_cast<size_t>(n));
      } else if (PyList_Check(sentence.ptr()) || PyTuple_Check(sentence.ptr())) {
        bool first = true;
        for (py::handle token : sentence) {
          if (!first) spool->Append(" ", 1);
          first = false;
          AppendToken(*spool, token);
        }
      } else {
        throw Error("a sentence must be a str or a list or tuple of str tokens, not " +
                    std::string(py::repr(sentence)));
      }
      spool->Append("\n", 1);
    }
    spool->Finish();
    return spool;
  } catch (const ::tamarisk::Error &e) {
    throw Error(e.what());
  }
}

// The trained vectors and their words' counts (or None and an empty list
// when the run was stopped).
py::tuple Train(py::handle corpus, py::handle progress, py::handle on_pass, bool quiet, const py::kwargs &options) {
  // The options are checked before an iterable is copied.
  std::vector<std::string> args = CommandLine("", options);
  // An iterable of sentences is trained from its copy, removed on return.
  std::unique_ptr<Spool> sentences;
  if (IsPath(corpus)) {
    args[2] = ValueText("corpus", Kind::kText, corpus);
  } else {
    std::string dir;
    for (size_t a = 1; a + 1 < args.size(); a += 2) {
      if (args[a] == "-spool-dir" && dir.empty()) dir = args[a + 1];
    }
    sentences = SpoolSentences(corpus, dir);
    args[2] = sentences->path();
  }
  std::string output;
  for (size_t a = 1; a + 1 < args.size(); a += 2) {
    if (args[a] == "-output" && output.empty()) output = args[a + 1];
  }
  Outcome outcome;
  PendingError pending;
  const bool report = !progress.is_none();
  // The losses cost a few per cent of the training time: tallied only for
  // a caller that sees them.
  const bool take_loss = report || !on_pass.is_none();
  const auto began = std::chrono::steady_clock::now();
  auto call_progress = [&]() {
    long long planned = 0, done = 0;
    double alpha = 0;
    py::object loss = py::none();
    {
      std::lock_guard<std::mutex> hold(outcome.lock);
      if (outcome.run == nullptr) return;
      if (outcome.has_loss) loss = py::float_(outcome.loss);
      // Racy reads of counters the run writes, good enough for a report.
      const TrainingRun &run = *outcome.run;
      planned = run.settings.iter * run.vocabulary.train_words;
      done = run.schedule.word_count_actual.load(std::memory_order_relaxed);
      alpha = static_cast<double>(Alpha(run.schedule));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    progress(std::min(done, planned), planned, alpha, seconds, loss);
  };
  {
    py::gil_scoped_release free;
    std::thread driver(Drive, std::move(args), output, quiet, take_loss, on_pass, &outcome);
    std::unique_lock<std::mutex> wait(outcome.lock);
    while (!outcome.done) {
      if (outcome.finished.wait_for(wait, std::chrono::milliseconds(100), [&] { return outcome.done; })) break;
      if (pending.set()) continue;
      wait.unlock();
      {
        py::gil_scoped_acquire held;
        if (PyErr_CheckSignals() != 0) {
          pending.Fetch();
        } else if (report) {
          try {
            call_progress();
          } catch (py::error_already_set &e) {
            e.restore();
            pending.Fetch();
          }
        }
        if (pending.set()) {
          std::lock_guard<std::mutex> hold(outcome.lock);
          outcome.give_up = true;
          if (outcome.run != nullptr) outcome.run->schedule.stopped.store(true, std::memory_order_relaxed);
        }
      }
      wait.lock();
    }
    wait.unlock();
    driver.join();
  }
  if (outcome.hook_error.set()) outcome.hook_error.Raise();
  if (pending.set()) pending.Raise();
  if (!outcome.error.empty()) throw Error(outcome.error);
  if (report && outcome.vectors) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    py::object loss = outcome.has_loss ? py::object(py::float_(outcome.loss)) : py::object(py::none());
    progress(outcome.words, outcome.planned, outcome.alpha, seconds, loss);
  }
  py::list counts;
  for (long long c : outcome.counts) counts.append(c);
  return py::make_tuple(outcome.vectors, counts);
}

}  // namespace

void BindTrain(py::module_ &m) {
  m.def("_train", &Train, py::arg("corpus"), py::arg("progress"), py::arg("on_pass"), py::arg("quiet"));
}

}  // namespace tamarisk::python
