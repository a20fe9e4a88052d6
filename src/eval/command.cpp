/*
 * Runs the evaluation program from a command line to a finished report. ParseEvalOptions fills
 * EvalOptions and refuses combinations that make no sense; Evaluate then reads the inputs, runs
 * the checks asked for into an EvalReport, prints it and writes the JSON. With one vector file
 * RunEval calls Evaluate directly, while EvaluateSeveral calls it once per file with the printing
 * and JSON held back and then shows the reports together. Failures travel up as tool::Status
 * values, notes and warnings through the sink. The order inside Evaluate matters: the JSON target
 * is opened early, and raw vectors are copied before Space takes the table over.
 */
#include "eval/command.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/file.h"
#include "eval/compare.h"
#include "eval/report.h"
#include "tool/files.h"
#include "tool/options.h"
#include "tool/text.h"
#include "tool/vectors.h"

namespace tamarisk {

namespace {

const char kUsage[] = "usage: tamarisk-eval -vectors FILE [-vectors FILE ...] [checks] [options]\n";

// One line about a finished stage, so that a long run on a large file shows
// where it is.
template <class... Args>
void Progress(tool::Sink &sink, const char *format, Args... args) {
  char line[512];
  // A message is cut at 511 characters. The template forwards the arguments as they are, so their
  // types must match the format: %lld needs a long long, %zu a size_t.
  snprintf(line, sizeof line, format, args...);
  sink.Note(line);
}

tool::Status Fail(const std::string &message) { return tool::Status::Failed(message); }

// Times consecutive stages on a clock that setting the system time does not move. Each lap starts
// where the previous one ended: calls 10 s and 12.5 s after construction return 10 and 2.5.
struct Stopwatch {
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  // Seconds since the previous lap.
  double Lap() {
    const auto now = std::chrono::steady_clock::now();
    const double s = std::chrono::duration<double>(now - last).count();
    last = now;
    return s;
  }
};

}  // namespace

std::optional<tool::Status> ParseEvalOptions(const std::vector<std::string> &args, tool::Sink &sink,
                                             EvalOptions *o, tool::ParseMode mode) {
  // The registrations below only hand over the addresses of fields in *o; the arguments are not
  // seen until cl.Parse, so checks across several options have to come after it.
  tool::CommandLine cl("tamarisk-eval", kUsage);
  cl.List("-vectors", &o->vector_files,
          {"FILE", "the word vectors to judge; given several times, each in turn"});
  cl.Section("checks (at least one):");
  cl.List("-similarity", &o->similarity,
          {"FILE_OR_DIR",
           "word-similarity file of \"word word score\" lines, or a directory\n"
           "of them (*.txt, *.tsv): Spearman's rho against cosine similarity;\n"
           "'bundled' = the bundled sets; may be given several times"});
  cl.Text("-heldout-synonym", &o->heldout_synonym,
          {"FILE", "held-out synonym pairs (the trainer's pair format): mean cosine"});
  cl.Text("-heldout-antonym", &o->heldout_antonym,
          {"FILE",
           "held-out antonym pairs: mean cosine; with synonyms, the share\n"
           "of synonym pairs above the antonym median"});
  cl.Text("-analogy", &o->analogy,
          {"FILE",
           "analogy questions (\": section\" lines, \"a b c d\" lines):\n"
           "accuracy of 3CosAdd and 3CosMul"});
  cl.List("-neighbours", &o->neighbours,
          {"WORDS",
           "nearest neighbours of these words (separated by commas or spaces;\n"
           "may be given several times)"});
  // The trainer's and the lexicon tool's spellings: -triplet names a
  // triplet file, -relations a list of relation names.
  cl.Text("-triplet", &o->triplets,
          {"FILE",
           "link prediction on \"head relation tail\" lines: rank of the true tail\n"
           "(mean reciprocal rank, hits@10) by head + relation and by the head\n"
           "alone, as cosines of word vectors; needs -relation-vectors"});
  cl.Alias("-triplets", "-triplet");
  cl.Section("options:");
  cl.Text("-relation-vectors", &o->relations, {"FILE", "relation vectors of the run (its relation.vec)"});
  cl.Alias("-relations", "-relation-vectors");
  cl.Text("-relation-output", &o->relation_output,
          {"FILE",
           "relation output rows of the run (tamarisk -save-relation-output):\n"
           "also score tails as the training objective does"});
  cl.Integer("-analogy-top", &o->analogy_top, 1, LLONG_MAX, {"N", "answers and question words from the first N words"});
  // The lower bound of 0 lets Evaluate cast the seed to uint64_t without changing its value.
  cl.Integer("-seed", &o->seed, 0, LLONG_MAX, {"N", "seed of the random pairs of the held-out check"});
  // The upper bound also keeps the count within an int, to which Evaluate casts it.
  cl.Integer("-neighbours-count", &o->neighbours_count, 1, 100000, {"N", "neighbours listed per word"});
  cl.Text("-json", &o->json,
          {"FILE",
           "also write the results as JSON to FILE (with several -vectors,\n"
           "an array of one report per file)"});
  // The bounds start at 1, while the default of 0 in EvalOptions is what selects one thread per
  // core.
  cl.Integer("-threads", &o->threads, 1, 1024, {"N", "worker threads", "one per core"});
  if (std::optional<tool::Status> done = cl.Parse(args, sink, mode)) return done;
  // Must precede the next statement, which takes element 0 of the list.
  if (o->vector_files.empty()) return Fail("-vectors FILE is required");
  o->vectors = o->vector_files[0];
  // The two relation options are not checks and do not count here: -relation-output without any
  // check ends with this message, not with the one about -triplet further down.
  if (o->similarity.empty() && o->heldout_synonym.empty() && o->heldout_antonym.empty() && o->analogy.empty() &&
      o->neighbours.empty() && o->triplets.empty()) {
    return Fail(
        "nothing to evaluate: give -similarity, -heldout-synonym, -heldout-antonym, -analogy, -neighbours or "
        "-triplet");
  }
  // Only the relation vectors are required; -relation-output stays optional and adds a further way
  // of scoring.
  if (!o->triplets.empty() && o->relations.empty())
    return Fail("-triplet needs -relation-vectors FILE (relation.vec)");
  if (o->triplets.empty() && (!o->relations.empty() || !o->relation_output.empty()))
    return Fail("-relation-vectors and -relation-output are used only with -triplet FILE");
  return std::nullopt;
}

namespace {

// Gives one warning per similarity set, and none when no pair was left out. The counts are of
// pairs, whereas the words listed are those that caused the omissions, split by reason.
void WarnMissing(tool::Sink &sink, const SimilarityResult &s) {
  if (s.missing.empty()) return;
  // Words the vectors lack, and words they hold with a zero vector.
  std::vector<std::string> lists[2];
  // The comparison serves as the index: false (0) files the word under those the vectors lack,
  // true (1) under those with a zero vector.
  for (const std::string &w : s.missing_words)
    lists[std::find(s.zero_words.begin(), s.zero_words.end(), w) != s.zero_words.end()].push_back(w);
  std::string text;
  for (int k = 0; k < 2; k++) {
    if (lists[k].empty()) continue;
    // At most ten words of each kind are spelled out: of 12 missing words ten are listed, followed
    // by "and 2 more".
    const size_t shown = std::min<size_t>(lists[k].size(), 10);
    text += std::string(text.empty() ? "" : "; ") + (k == 0 ? "words not in the vectors:" : "zero vectors:");
    for (size_t i = 0; i < shown; i++) text += " " + lists[k][i];
    if (shown < lists[k].size()) text += " and " + std::to_string(lists[k].size() - shown) + " more";
  }
  sink.Warning(s.name + ": " + std::to_string(s.missing.size()) + " of " + std::to_string(s.pairs) +
               " pairs left out, " + text);
}

// The JSON report goes through a temporary file renamed into place when
// complete; it is created before any work so that a bad path costs no time.
struct JsonOutput {
  OutputFile out;
  // True from a successful Open until Finish begins, which is the time the destructor has
  // something to discard.
  bool open = false;

  tool::Status Open(const std::string &target) {
    open = OpenOutput(out, target);
    return open ? tool::Status() : Fail(target + ": cannot create: " + ErrorText(errno));
  }
  tool::Status Finish(const std::string &json) {
    fwrite(json.data(), 1, json.size(), out.file);
    // Cleared before the commit, so that the destructor leaves the output alone whichever way the
    // commit ends.
    open = false;
    return CommitOutput(out) ? tool::Status() : Fail(out.name + ": write error: " + ErrorText(errno));
  }
  // Covers every way out of a run that does not reach Finish, early returns and exceptions
  // included, so no half-made report is left behind.
  ~JsonOutput() {
    if (open) DiscardOutput(out);
  }
};

}  // namespace

// Stages run in sequence and the first failure ends the call. *out is assigned only after the text
// and JSON have been written, so on failure the caller's report is unchanged. When `given` is set
// no vector file is read and o.vectors serves just as a name in messages and in the report.
tool::Status Evaluate(const EvalOptions &o, tool::Sink &sink, EvalReport *out, FILE *text,
                      const VectorTable *given) {
  try {
    std::string error, data;
    std::vector<std::string> files;
    // Directories are expanded to single files first, so that the check against the -json target
    // below sees every file and not just the directory's name.
    for (const std::string &place : o.similarity) {
      std::vector<std::string> listed;
      if (!ListSimilarityFiles(sink, place, &listed, &error)) return Fail(error);
      files.insert(files.end(), listed.begin(), listed.end());
    }
    // The report may replace no input.
    std::vector<tool::NamedFile> inputs = {{"-vectors", given == nullptr ? o.vectors : ""},
                                           {"-heldout-synonym", o.heldout_synonym},
                                           {"-heldout-antonym", o.heldout_antonym},
                                           {"-analogy", o.analogy},
                                           {"-triplet", o.triplets},
                                           {"-relation-vectors", o.relations},
                                           {"-relation-output", o.relation_output}};
    for (const std::string &file : files) inputs.emplace_back("-similarity", file);
    // Has to come before json.Open, which already touches the output side.
    if (!tool::CheckDistinctFiles(inputs, {{"-json", o.json}}, &error)) return Fail(error);
    // Lives inside the try block, so any return or exception below destroys it and discards an
    // unfinished report.
    JsonOutput json;
    if (!o.json.empty()) {
      if (tool::Status opened = json.Open(o.json); !opened.ok()) return opened;
    }
    // Every input is read before the vectors, which take the longest.
    std::vector<SimilaritySet> sets;
    for (const std::string &file : files) {
      if (!ReadSimilaritySet(sink, file, &sets.emplace_back(), &error)) return Fail(error);
    }
    // Started after the similarity sets are read, so the read time noted below covers the held-out
    // pairs, the analogies, the vectors and the link inputs.
    Stopwatch clock;
    // An empty optional means the option was not given; a file that yields no pairs still sets it,
    // and the held-out check then runs on an empty list.
    std::optional<std::vector<WordPair>> synonyms, antonyms;
    for (auto [path, pairs] : {std::pair{&o.heldout_synonym, &synonyms}, std::pair{&o.heldout_antonym, &antonyms}}) {
      if (path->empty()) continue;
      if (!tool::ReadTextFile(sink, *path, &data, &error)) return Fail(error);
      *pairs = ParseWordPairs(data);
    }
    std::vector<AnalogySection> analogies;
    if (!o.analogy.empty()) {
      // The short circuit keeps ParseAnalogies from running on data that could not be read;
      // whichever call fails has set `error`.
      if (!tool::ReadTextFile(sink, o.analogy, &data, &error) || !ParseAnalogies(data, o.analogy, &analogies, &error)) {
        return Fail(error);
      }
    }
    VectorTable table;
    if (given != nullptr) {
      // Copied because Space takes its table by move further down and the caller's table must stay
      // as it is.
      table = *given;
      tool::WarnAboutVectorFaults(sink, o.vectors.empty() ? "the vectors" : o.vectors, table);
    } else if (!tool::ReadVectorsFor(sink, o.vectors, &table, &error)) {
      return Fail(error);
    }
    const std::string vectors_name = o.vectors.empty() ? "these vectors" : o.vectors;
    // Link prediction scores raw vectors, as training did; the space below
    // keeps only their directions.
    LinkInputs links;
    VectorTable raw_words;
    if (!o.triplets.empty()) {
      if (!ReadLinkInputs(sink, o.triplets, o.relations, o.relation_output, table, vectors_name, &links, &error))
        return Fail(error);
      // A second full copy of the vectors, made only when triplets are to be scored because of the
      // memory it takes. It must be made before the table is moved into Space.
      raw_words = table;
    }
    // Taken in a statement of its own: with both laps as arguments of one call, their order of
    // evaluation would not be fixed and the two times could be swapped.
    const double read = clock.Lap();
    const int threads = o.threads > 0 ? static_cast<int>(o.threads) : HardwareThreads();
    // The table is moved from here on and must not be read again; link prediction uses raw_words
    // instead.
    const Space space(std::move(table), threads);
    Progress(sink, "read %lld words of dimension %lld in %.2f s, normalised and indexed in %.2f s", space.words(),
             space.dim(), read, clock.Lap());

    EvalReport report;
    report.vectors = o.vectors;
    report.words = space.words();
    report.dim = space.dim();
    for (const auto &[name, pairs] : sets) {
      report.similarity.push_back(EvaluateSimilarity(space, name, pairs));
      WarnMissing(sink, report.similarity.back());
    }
    if (!sets.empty()) Progress(sink, "word similarity: %zu sets in %.2f s", sets.size(), clock.Lap());
    if (synonyms || antonyms) {
      // A list that was not given is passed as a null pointer, which differs from a list without
      // pairs.
      report.heldout = EvaluateHeldOut(space, synonyms ? &*synonyms : nullptr, antonyms ? &*antonyms : nullptr,
                                       static_cast<uint64_t>(o.seed));
      const HeldOutResult &h = *report.heldout;
      // Sums the uncovered pairs of both lists: 90 of 100 synonym pairs and 45 of 50 antonym pairs
      // covered make 10 + 5 = 15 left out.
      const long long left_out = h.synonyms.pairs - h.synonyms.covered + h.antonyms.pairs - h.antonyms.covered;
      if (left_out > 0) {
        sink.Warning("held-out lexicon: " + std::to_string(left_out) + " pairs left out, " +
                     std::to_string(h.missing_words.size()) + " words not in the vectors");
      }
      Progress(sink, "held-out lexicon check in %.2f s", clock.Lap());
    }
    if (!o.analogy.empty()) {
      report.analogy = EvaluateAnalogies(space, analogies, o.analogy_top);
      const AnalogyScore &t = report.analogy->total;
      if (t.covered < t.questions) {
        // The limit named is the one the result carries, as in the table title PrintReports
        // builds, and not the option's value.
        sink.Warning("analogies: " + std::to_string(t.questions - t.covered) + " of " + std::to_string(t.questions) +
                     " questions left out, a word not among the first " + std::to_string(report.analogy->top));
      }
      Progress(sink, "%lld analogy questions in %.2f s", t.covered, clock.Lap());
    }
    if (!o.neighbours.empty()) {
      std::vector<std::string> words;
      // Each value may hold several words and the lists are joined in order: "a,b" followed by "c"
      // asks for a, b and c.
      for (const std::string &list : o.neighbours)
        for (std::string &w : tool::SplitWords(list, true)) words.push_back(std::move(w));
      report.neighbours = NeighbourLists(space, words, static_cast<int>(o.neighbours_count));
      Progress(sink, "nearest neighbours of %zu words in %.2f s", words.size(), clock.Lap());
    }
    if (!o.triplets.empty()) {
      report.links = PredictLinkRows(raw_words, links, threads);
      if (links.skipped > 0)
        sink.Warning("link prediction: " + std::to_string(links.skipped) +
                     " triplets left out, a word or relation not in the files");
      Progress(sink, "link prediction on %zu triplets in %.2f s", links.triplets.size(), clock.Lap());
    }
    if (text != nullptr) {
      PrintReport(report, text);
      // Output is buffered, so a write error such as a full disk may not show until the flush.
      // Returning here leaves the JSON uncommitted, and its destructor discards it.
      if (fflush(text) != 0) return Fail("cannot write the report to standard output");
    }
    // ReportJson reads the report, so this has to precede the move into *out.
    if (!o.json.empty()) {
      if (tool::Status written = json.Finish(ReportJson(report)); !written.ok()) return written;
    }
    *out = std::move(report);
    return tool::Status();
  } catch (const std::bad_alloc &) {
    // Caught ahead of std::exception, its base class, to give a plain message. The locals of the
    // try block, the vectors among them, are already released at this point.
    return Fail("out of memory");
  } catch (const std::exception &e) {
    // Anything else a library call throws ends this call, not the process.
    return Fail(e.what());
  }
}

namespace {

// Several vector files judged one after the other, printed side by side.
tool::Status EvaluateSeveral(const EvalOptions &o, tool::Sink &sink) {
  // The report is created before any work so that a bad path costs no time,
  // and may replace no vector file.
  std::vector<tool::NamedFile> vectors;
  for (const std::string &v : o.vector_files) vectors.emplace_back("-vectors", v);
  std::string error;
  if (!tool::CheckDistinctFiles(vectors, {{"-json", o.json}}, &error)) return Fail(error);
  JsonOutput json;
  if (!o.json.empty()) {
    if (tool::Status opened = json.Open(o.json); !opened.ok()) return opened;
  }
  // One slot per file, sized beforehand, so that reports[i] belongs to vector_files[i] and the
  // columns follow the command line.
  std::vector<EvalReport> reports(o.vector_files.size());
  for (size_t i = 0; i < o.vector_files.size(); ++i) {
    // Each pass gets its own copy of the options with a single vector file; the other inputs are
    // read anew for every file.
    EvalOptions one = o;
    one.vectors = o.vector_files[i];
    // Otherwise each pass would write its own report to the target that the joint array is meant
    // for.
    one.json.clear();
    // The notes and warnings that follow are about this file.
    sink.Note("judging " + one.vectors + " (" + std::to_string(i + 1) + " of " +
              std::to_string(o.vector_files.size()) + ")");
    // No text stream is passed, so nothing is printed yet. One failing file ends the whole run
    // without any table, even if earlier files succeeded.
    if (tool::Status done = Evaluate(one, sink, &reports[i]); !done.ok()) return done;
  }
  PrintReports(reports, stdout);
  if (fflush(stdout) != 0) return Fail("cannot write the report to standard output");
  if (!o.json.empty()) return json.Finish(ReportsJson(reports));
  return tool::Status();
}

}  // namespace

// Parsing that ends the run, by showing the usage or refusing the options, becomes the exit status
// at once. Otherwise the number of -vectors decides between the plain report and the side-by-side
// one.
int RunEval(const std::vector<std::string> &args, tool::Sink &sink) {
  EvalOptions o;
  if (std::optional<tool::Status> done = ParseEvalOptions(args, sink, &o)) return tool::ExitStatus(*done, sink);
  if (o.vector_files.size() > 1) return tool::ExitStatus(EvaluateSeveral(o, sink), sink);
  // Evaluate needs somewhere to put its result, but here the printed text and the JSON are all
  // that is wanted, so it is dropped.
  EvalReport report;
  return tool::ExitStatus(Evaluate(o, sink, &report, stdout), sink);
}

int EvalMain(int argc, char **argv) {
  tool::StderrSink sink("tamarisk-eval");
  // Done before RunEval, which is where output files get created.
  InstallSignalCleanup();
  return RunEval(std::vector<std::string>(argv + 1, argv + argc), sink);
}

}  // namespace tamarisk
