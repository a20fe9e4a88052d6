/*
 * Turns a command line into refined word vectors: options are parsed into a RefineOptions, the
 * vectors and word pairs are loaded, the pairs move their words' rows, and a learnt map can then
 * carry the remaining rows along. Refinement works in place on one table, so the rows as they were
 * are saved first when propagation needs them. The same run serves a program working on files and
 * a caller handing over a table in memory. Failures travel back as a Status with a message, which
 * the outermost functions turn into an exit status. The output is opened early and given up on
 * every path that ends before the finished table is handed to the writer.
 */
#include "refine/command.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <optional>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/file.h"
#include "tool/files.h"
#include "tool/options.h"
#include "refine/propagate.h"
#include "refine/refine.h"

namespace tamarisk {

namespace {

const char kUsage[] =
    "usage: tamarisk-refine -vectors IN -output OUT [-synonym FILE] [-antonym FILE] [options]\n"
    "  Moves the vectors of words named in synonym pairs together and those of\n"
    "  antonym pairs apart (attract-repel); a map learnt from their moves carries the\n"
    "  other vectors along (see -propagate; with none they are copied as they are).\n";

tool::Status Fail(const std::string &message) { return tool::Status::Failed(message); }

}  // namespace

std::optional<tool::Status> ParseRefineOptions(const std::vector<std::string> &args, tool::Sink &sink,
                                               RefineOptions *o, tool::ParseMode mode) {
  tool::CommandLine cl("tamarisk-refine", kUsage);
  // Integer options are read into wide locals and copied to *o only once parsing has succeeded. -1
  // lies below the range of -binary and -iter, so it marks them as not given. binary, retrofit and
  // quiet start from fixed values here, not from *o, so what the caller had set for them is
  // replaced.
  long long binary = -1, retrofit = 0, iterations = -1, quiet = 0, hidden = o->propagate.hidden,
            layers = o->propagate.layers, propagate_epochs = o->propagate.epochs, batch = o->ar.batch,
            seed = static_cast<long long>(o->ar.seed), negatives = o->propagate.negatives;
  std::string propagate = "linear";
  cl.Text("-vectors", &o->vectors, {"IN", "the trained vectors"});
  cl.Text("-output", &o->output, {"OUT", "the refined vectors"});
  cl.Text("-synonym", &o->synonym, {"FILE", "synonym pairs, pulled together"});
  cl.Text("-antonym", &o->antonym, {"FILE", "antonym pairs, pushed apart"});
  cl.Integer("-binary", &binary, 0, 1, {"N", "0 = write text, 1 = binary", "the form of IN"});
  // Passes over the pairs, in either method, as -iter counts the trainer's
  // passes over its corpus.
  cl.Integer("-iter", &iterations, 0, 1000000,
             {"N", "passes over the pairs", "5; with -retrofit 1: sweeps, 10"});
  cl.Alias("-epochs", "-iter");
  cl.Integer("-batch", &batch, 1, 1000000, {"N", "pairs per mini-batch"});
  cl.Real("-attract-margin", &o->ar.attract_margin, -2, DBL_MAX,
          {"X", "synonym pairs must beat their closest in-batch word by X"});
  cl.Real("-repel-margin", &o->ar.repel_margin, -2, DBL_MAX,
          {"X", "antonym pairs must be further apart than their farthest in-batch word by X"});
  cl.Real("-rate", &o->ar.rate, 0, DBL_MAX, {"X", "AdaGrad learning rate"});
  cl.Real("-l2", &o->ar.l2, 0, DBL_MAX,
          {"X", "pull of each listed word towards its original vector (default {default}; the\n"
                "method's published value is 1e-9)"});
  // The seed is read as a signed number, hence the limit INT64_MAX; as it cannot be negative, the
  // later cast to uint64_t keeps its value.
  cl.Integer("-seed", &seed, 0, INT64_MAX, {"N", "order of the pairs"});
  cl.Integer("-retrofit", &retrofit, 0, 1,
             {"N",
              "1 = retrofitting instead: each synonym-listed word moves towards the\n"
              "mean of its synonyms and its original vector; antonyms unused"});
  cl.Choice("-propagate", &propagate, {"none", "linear", "mlp"},
            {"KIND",
             "none, linear or mlp: learn a map from the original to the refined\n"
             "vectors of the words in pairs and apply it to every other word"});
  cl.Integer("-propagate-hidden", &hidden, 1, 100000, {"N", "units per hidden layer of the mlp map"});
  cl.Integer("-propagate-layers", &layers, 1, 100, {"N", "hidden layers of the mlp map"});
  cl.Integer("-propagate-epochs", &propagate_epochs, 0, 1000000, {"N", "passes of the mlp map over the moved words"});
  cl.Real("-propagate-margin", &o->propagate.margin, 0, DBL_MAX,
          {"X",
           "the mlp map's output must be closer to its word's refined vector\n"
           "than to the refined vectors of other words of its batch by X"});
  cl.Integer("-propagate-negatives", &negatives, 0, 100000,
             {"N", "other words of the batch in that margin term; 0 = none"});
  // The limit of 0.9 leaves about a tenth of the moved words or more for training.
  cl.Real("-propagate-dev", &o->propagate.dev, 0, 0.9,
          {"X",
           "share of the moved words the mlp map does not train on; the epoch\n"
           "that does best on them is applied; 0 = train on all, apply the last"});
  cl.Text("-attract", &o->attract,
          {"FILE",
           "more pairs to pull together, like the synonyms (such as the\n"
           "similar or hypernym pairs of tamarisk-lexicon)"});
  cl.Text("-avoid-words", &o->avoid,
          {"PATH",
           "drop every pair naming a word of this word list or similarity\n"
           "file (or directory of *.txt, *.tsv files) before refining"});
  cl.Integer("-quiet", &quiet, 0, 1, {"N", "1 = no progress lines on standard error"});
  // Text and real options are bound straight to *o, so they may already have changed when this
  // returns early; the integer fields are then still as the caller left them.
  if (std::optional<tool::Status> done = cl.Parse(args, sink, mode)) return done;
  if (!ParsePropagateKind(propagate.c_str(), &o->propagate.kind))
    return Fail("-propagate wants none, linear or mlp, not '" + propagate + "'");
  // The narrowing casts lose nothing, since the ranges given above end at 1000000 or below.
  o->binary = static_cast<int>(binary);
  o->retrofit = static_cast<int>(retrofit);
  o->quiet = static_cast<int>(quiet);
  // One option serves both methods: -iter 3 sets the retrofitting sweeps and the attract-repel
  // epochs to 3. Without it each keeps its own default, so iterations stays 10 while ar.epochs is
  // left alone. An explicit 0 counts as given.
  if (iterations >= 0) o->iterations = o->ar.epochs = static_cast<int>(iterations);
  o->propagate.hidden = static_cast<int>(hidden);
  o->propagate.layers = static_cast<int>(layers);
  o->propagate.epochs = static_cast<int>(propagate_epochs);
  o->propagate.negatives = static_cast<int>(negatives);
  o->ar.batch = static_cast<int>(batch);
  o->ar.seed = static_cast<uint64_t>(seed);
  // Only the program must name both files. Another caller may pass a table and take the result in
  // memory; RefineTable itself checks for vectors when no table is given.
  if (mode == tool::ParseMode::kProgram) {
    if (o->vectors.empty()) return Fail("-vectors IN is needed");
    if (o->output.empty()) return Fail("-output OUT is needed");
  }
  return std::nullopt;
}

namespace {

// Reads one pair file into *pairs as rows of the index. An empty path means the option was not
// given: that succeeds and leaves *pairs alone. On false, *error holds the reason; `kind` is only
// a label for the report.
bool LoadPairs(tool::Sink &sink, const std::string &path, const char *kind, const RowIndex &index,
               std::vector<RowPair> *pairs, bool quiet, std::string *error) {
  if (path.empty()) return true;
  PairFileStats stats;
  if (!ReadPairFile(sink, path, index, pairs, &stats, error)) return false;
  if (!quiet) {
    char line[512];
    snprintf(line, sizeof line,
             "%s pairs: %lld lines, %lld distinct pairs kept, %lld with an unknown word, %lld repeats (either order) "
             "or self-pairs",
             kind, stats.lines, stats.kept, stats.unknown, stats.repeated);
    sink.Report(line);
  }
  return true;
}

// An output that is given up unless committed.
struct PendingOutput {
  OutputFile file;
  // True from a successful OpenOutput until the file is handed to FinishVectorFile; any return or
  // exception in between makes the destructor discard the output.
  bool open = false;
  ~PendingOutput() {
    if (open) DiscardOutput(file);
  }
};

// Does the whole run on its own table. *result is assigned only at the very end, so a failed run
// leaves it untouched.
tool::Status RefineTable(const RefineOptions &o, tool::Sink &sink, const VectorTable *input, VectorTable *result) {
  if (o.synonym.empty() && o.antonym.empty() && o.attract.empty())
    return Fail("give -synonym FILE, -antonym FILE or both");
  if (o.retrofit && o.synonym.empty()) return Fail("-retrofit 1 needs -synonym FILE");
  std::string error;
  // With a table in memory, o.vectors is merely a name for messages and may match the output path,
  // so an empty path takes its place in this check.
  if (!tool::CheckDistinctFiles({{"-vectors", input == nullptr ? o.vectors : ""}, {"-synonym", o.synonym},
                                 {"-antonym", o.antonym}, {"-avoid-words", o.avoid}, {"-attract", o.attract}},
                                {{"-output", o.output}}, &error))
    return Fail(error);
  if (input == nullptr && o.vectors.empty()) return Fail("-vectors IN is needed");
  // The output is opened before the work, so that a place where it cannot
  // be written does not cost the whole run.
  PendingOutput out;
  // Without an output path nothing is opened, and the refined table is delivered through *result
  // alone.
  if (!o.output.empty()) {
    if (!OpenOutput(out.file, o.output)) return Fail(o.output + ": cannot create: " + ErrorText(errno));
    out.open = true;
  }
  VectorTable table;
  if (input != nullptr) {
    // A copy, because the refinement overwrites rows and the caller's table is const.
    table = *input;
  } else if (!ReadVectorFile(o.vectors, &table, &error)) {
    return Fail(error);
  }
  const std::string name = o.vectors.empty() ? "these vectors" : o.vectors;
  // The form the reader saw: reading the input a second time would block
  // on a FIFO and find a pipe empty.
  const bool binary = o.binary >= 0 ? o.binary == 1 : table.binary;
  RowIndex index = MakeRowIndex(table);
  std::vector<RowPair> synonyms, antonyms;
  if (!LoadPairs(sink, o.synonym, "synonym", index, &synonyms, o.quiet, &error)) return Fail(error);
  // Retrofitting does not use antonyms, so their file is not even read and the list stays empty.
  if (!o.retrofit && !LoadPairs(sink, o.antonym, "antonym", index, &antonyms, o.quiet, &error)) return Fail(error);
  if (!o.attract.empty()) {
    std::vector<RowPair> extra;
    if (!LoadPairs(sink, o.attract, "attract", index, &extra, o.quiet, &error)) return Fail(error);
    // From here on the extra pairs are ordinary synonyms, for the avoid list and for either
    // method. They are read into a separate list first, so that the report counts them by
    // themselves.
    AddNewPairs(&synonyms, extra);
  }
  if (!o.avoid.empty()) {
    std::vector<char> avoided;
    if (!MarkListedWords(sink, o.avoid, index, table.words, &avoided, &error)) return Fail(error);
    // The sum of both lists before filtering gives the number dropped: 100 synonym and 40 antonym
    // pairs that shrink to 90 and 35 report 140 - 90 - 35 = 15.
    const size_t before = synonyms.size() + antonyms.size();
    synonyms = PairsAvoiding(synonyms, avoided);
    antonyms = PairsAvoiding(antonyms, avoided);
    if (!o.quiet)
      sink.Report(std::to_string(std::count(avoided.begin(), avoided.end(), 1)) + " words of " + o.avoid + ": " +
                  std::to_string(before - synonyms.size() - antonyms.size()) + " pairs naming them dropped");
  }
  // Counted after the avoid list has been applied, so a run whose pairs were all dropped by it
  // also ends here.
  const long long moved = WordsInPairs(table.words, synonyms, antonyms);
  // An output that is a plain copy of the input means the pair files do
  // not belong to these vectors (or are empty): say so instead.
  if (moved == 0) return Fail("no pair names two different words of " + name + ": nothing to refine");
  if (!o.quiet) sink.Report(std::to_string(moved) + " of " + std::to_string(table.words) + " words are in pairs and will move");
  // Propagation learns from the moved words' rows as they were; the other
  // rows stay as they were until it replaces them.
  const std::vector<char> moved_rows = RowsInPairs(table.words, synonyms, antonyms);
  std::vector<float> before;
  // This must come before the refinement, which overwrites these rows in place; the map is learnt
  // from the old and new rows together. With no propagation the copy is not made.
  if (o.propagate.kind != PropagateKind::kNone) before = MovedRows(table, moved_rows);
  char line[512];
  if (o.retrofit) {
    Retrofit(&table, synonyms, o.iterations, 1.0);
  } else {
    // Both reports format into the shared `line` buffer and hand over the text at once, so nothing
    // needs it afterwards.
    auto report = [&](const EpochReport &r) {
      if (o.quiet) return;
      snprintf(line, sizeof line, "epoch %d/%d: attract cost %.4f, repel cost %.4f per pair (%.1f s)", r.epoch,
               o.ar.epochs, r.attract_cost, r.repel_cost, r.seconds);
      sink.Report(line);
    };
    AttractRepel(&table, synonyms, antonyms, o.ar, report);
  }
  if (o.propagate.kind != PropagateKind::kNone) {
    auto report = [&](const PropagateEpoch &r) {
      if (o.quiet) return;
      snprintf(line, sizeof line, "propagation epoch %d/%d: distance %.4f, margin cost %.4f per word", r.epoch,
               o.propagate.epochs, r.distance, r.margin_cost);
      std::string text = line;
      // A negative distance means the epoch has no held-out figures, and that part of the message
      // is left out.
      if (r.dev_distance >= 0) {
        snprintf(line, sizeof line, "; held out: %.4f, %.4f", r.dev_distance, r.dev_margin_cost);
        text += line;
      }
      sink.Report(text);
    };
    PropagateOutcome outcome;
    // At this point the table holds refined rows for the moved words and original rows for the
    // rest, while `before` holds the moved words' originals. The map needs all three, so this call
    // cannot come ahead of the refinement.
    const long long reached = Propagate(&table, moved_rows, before, o.propagate, report, &outcome);
    if (!o.quiet && outcome.dev_words > 0)
      sink.Report("propagation: epoch " + std::to_string(outcome.epoch) + " applied, the best on " +
                  std::to_string(outcome.dev_words) + " held-out moved words");
    if (!o.quiet) sink.Report(std::to_string(reached) + " words in no pair propagated");
  }
  if (out.open) {
    // Cleared before the call, not after, so that the destructor does not discard a file
    // FinishVectorFile has already dealt with, even when it fails.
    out.open = false;
    if (!FinishVectorFile(&out.file, table, binary, &error)) return Fail(error);
  }
  // The returned table carries the form chosen for the output: with -binary 0 a table read as
  // binary is marked as text.
  table.binary = binary;
  if (result != nullptr) *result = std::move(table);
  return tool::Status();
}

}  // namespace

// Keeps exceptions from reaching the caller. Unwinding out of RefineTable runs the destructor of
// its pending output, so a throw also gives up an unfinished file. bad_alloc has to be caught
// first, as it derives from std::exception.
tool::Status Refine(const RefineOptions &o, tool::Sink &sink, const VectorTable *input, VectorTable *result) {
  try {
    return RefineTable(o, sink, input, result);
  } catch (const std::bad_alloc &) {
    return Fail("out of memory");
  } catch (const std::exception &e) {
    // Anything else a library call throws ends this call, not the process.
    return Fail(e.what());
  }
}

int RunRefine(const std::vector<std::string> &args, tool::Sink &sink) {
  RefineOptions o;
  // A status from parsing ends the program before any file is touched by the refinement, whether
  // the usage was shown or an option refused.
  if (std::optional<tool::Status> done = ParseRefineOptions(args, sink, &o)) return tool::ExitStatus(*done, sink);
  return tool::ExitStatus(Refine(o, sink), sink);
}

// argv + 1 skips the program name, so argc must be at least 1. The signal cleanup is installed
// before the run can open an output.
int RefineMain(int argc, char **argv) {
  tool::StderrSink sink("tamarisk-refine");
  // An interrupted run leaves no temporary behind.
  InstallSignalCleanup();
  return RunRefine(std::vector<std::string>(argv + 1, argv + argc), sink);
}

}  // namespace tamarisk
