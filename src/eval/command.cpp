#include "eval/command.h"

#include <cerrno>
#include <climits>
#include <optional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/file.h"
#include "eval/report.h"
#include "tool/files.h"
#include "tool/options.h"
#include "tool/text.h"
#include "tool/vectors.h"

namespace tamarisk {

namespace {

const char kUsage[] =
    "usage: tamarisk-eval -vectors FILE [checks] [options]\n"
    "checks (at least one):\n"
    "  -similarity FILE_OR_DIR  word-similarity file of \"word word score\" lines, or a directory\n"
    "                           of them (*.txt, *.tsv): Spearman's rho against cosine similarity;\n"
    "                           'bundled' = the bundled sets; may be given several times\n"
    "  -heldout-synonym FILE    held-out synonym pairs (the trainer's pair format): mean cosine\n"
    "  -heldout-antonym FILE    held-out antonym pairs: mean cosine; with synonyms, the share\n"
    "                           of synonym pairs above the antonym median\n"
    "  -analogy FILE            analogy questions (\": section\" lines, \"a b c d\" lines):\n"
    "                           accuracy of 3CosAdd and 3CosMul\n"
    "  -neighbours WORDS        nearest neighbours of these words (separated by commas or spaces;\n"
    "                           may be given several times)\n"
    "  -triplet FILE            link prediction on \"head relation tail\" lines: rank of the true tail\n"
    "                           (mean reciprocal rank, hits@10) by head + relation and by the head\n"
    "                           alone, as cosines of word vectors; needs -relation-vectors\n"
    "options:\n"
    "  -relation-vectors FILE   relation vectors of the run (its relation.vec)\n"
    "  -relation-output FILE    relation output rows of the run (tamarisk -save-relation-output):\n"
    "                           also score tails as the training objective does\n"
    "  -analogy-top N           answers and question words from the first N words (default 30000)\n"
    "  -seed N                  seed of the random pairs of the held-out check (default 1)\n"
    "  -neighbours-count N      neighbours listed per word (default 8)\n"
    "  -json FILE               also write the results as JSON to FILE\n"
    "  -threads N               worker threads (default: one per core)\n";

struct Options {
  std::string vectors, heldout_synonym, heldout_antonym, analogy, json;
  std::vector<std::string> similarity, neighbours;
  std::string triplets, relations, relation_output;
  long long neighbours_count = 8;
  long long analogy_top = 30000;
  long long seed = 1;
  long long threads = 0;
};

bool Fail(const std::string &message) {
  fprintf(stderr, "tamarisk-eval: %s\n", message.c_str());
  return false;
}

// One line on standard error about a finished stage, so that a long run on
// a large file shows where it is.
template <class... Args>
void Progress(const char *format, Args... args) {
  fprintf(stderr, "tamarisk-eval: ");
  fprintf(stderr, format, args...);
  fprintf(stderr, "\n");
}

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

bool ParseOptions(int argc, char **argv, Options *o, std::optional<int> *exit) {
  tool::CommandLine cl("tamarisk-eval", kUsage);
  cl.Text("-vectors", &o->vectors).List("-similarity", &o->similarity);
  cl.Text("-heldout-synonym", &o->heldout_synonym).Text("-heldout-antonym", &o->heldout_antonym);
  cl.Text("-analogy", &o->analogy).List("-neighbours", &o->neighbours).Text("-json", &o->json);
  // The trainer's and the lexicon tool's spellings: -triplet names a
  // triplet file, -relations a list of relation names.
  cl.Text("-triplet", &o->triplets).Alias("-triplets", "-triplet");
  cl.Text("-relation-vectors", &o->relations).Alias("-relations", "-relation-vectors");
  cl.Text("-relation-output", &o->relation_output);
  cl.Integer("-neighbours-count", &o->neighbours_count, 1, 100000).Integer("-analogy-top", &o->analogy_top, 1, LLONG_MAX);
  cl.Integer("-seed", &o->seed, 0, LLONG_MAX).Integer("-threads", &o->threads, 1, 1024);
  *exit = cl.Parse(argc, argv);
  if (*exit) return false;
  if (o->vectors.empty()) return Fail("-vectors FILE is required");
  if (o->similarity.empty() && o->heldout_synonym.empty() && o->heldout_antonym.empty() && o->analogy.empty() &&
      o->neighbours.empty() && o->triplets.empty()) {
    return Fail(
        "nothing to evaluate: give -similarity, -heldout-synonym, -heldout-antonym, -analogy, -neighbours or "
        "-triplet");
  }
  if (!o->triplets.empty() && o->relations.empty())
    return Fail("-triplet needs -relation-vectors FILE (relation.vec)");
  if (o->triplets.empty() && (!o->relations.empty() || !o->relation_output.empty()))
    return Fail("-relation-vectors and -relation-output are used only with -triplet FILE");
  return true;
}

void WarnMissing(const SimilarityResult &s) {
  if (s.missing.empty()) return;
  std::string words;
  const size_t shown = std::min<size_t>(s.missing_words.size(), 10);
  for (size_t i = 0; i < shown; i++) words += (i ? " " : "") + s.missing_words[i];
  if (shown < s.missing_words.size()) words += " and " + std::to_string(s.missing_words.size() - shown) + " more";
  fprintf(stderr, "tamarisk-eval: %s: %zu of %lld pairs left out, words not in the vectors: %s\n", s.name.c_str(),
          s.missing.size(), s.pairs, words.c_str());
}

// The JSON report goes through a temporary file renamed into place when
// complete; it is created before any work so that a bad path costs no time.
struct JsonOutput {
  OutputFile out;
  bool open = false;

  bool Open(const std::string &target) {
    open = OpenOutput(out, target);
    return open || Fail(target + ": cannot create: " + strerror(errno));
  }
  bool Finish(const std::string &json) {
    fwrite(json.data(), 1, json.size(), out.file);
    open = false;
    return CommitOutput(out) || Fail(out.name + ": write error: " + strerror(errno));
  }
  ~JsonOutput() {
    if (open) DiscardOutput(out);
  }
};

bool Run(const Options &o) {
  std::string error, data;
  std::vector<std::string> files;
  for (const std::string &place : o.similarity) {
    std::vector<std::string> listed;
    if (!ListSimilarityFiles(place, &listed, &error)) return Fail(error);
    files.insert(files.end(), listed.begin(), listed.end());
  }
  // The report may replace no input.
  std::vector<tool::NamedFile> inputs = {{"-vectors", o.vectors},
                                         {"-heldout-synonym", o.heldout_synonym},
                                         {"-heldout-antonym", o.heldout_antonym},
                                         {"-analogy", o.analogy},
                                         {"-triplet", o.triplets},
                                         {"-relation-vectors", o.relations},
                                         {"-relation-output", o.relation_output}};
  for (const std::string &file : files) inputs.emplace_back("-similarity", file);
  if (!tool::CheckDistinctFiles(inputs, {{"-json", o.json}}, &error)) return Fail(error);
  JsonOutput json;
  if (!o.json.empty() && !json.Open(o.json)) return false;
  // Every input is read before the vectors, which take the longest.
  std::vector<SimilaritySet> sets;
  for (const std::string &file : files) {
    if (!ReadSimilaritySet(file, &sets.emplace_back(), &error)) return Fail(error);
  }
  Stopwatch clock;
  std::optional<std::vector<WordPair>> synonyms, antonyms;
  for (auto [path, pairs] : {std::pair{&o.heldout_synonym, &synonyms}, std::pair{&o.heldout_antonym, &antonyms}}) {
    if (path->empty()) continue;
    if (!tool::ReadTextFile("tamarisk-eval", *path, &data, &error)) return Fail(error);
    *pairs = ParseWordPairs(data);
  }
  std::vector<AnalogySection> analogies;
  if (!o.analogy.empty()) {
    if (!tool::ReadTextFile("tamarisk-eval", o.analogy, &data, &error) || !ParseAnalogies(data, o.analogy, &analogies, &error)) {
      return Fail(error);
    }
  }
  VectorTable table;
  if (!tool::ReadVectorsFor("tamarisk-eval", o.vectors, &table, &error)) return Fail(error);
  // Link prediction scores raw vectors, as training did; the space below
  // keeps only their directions.
  LinkInputs links;
  VectorTable raw_words;
  if (!o.triplets.empty()) {
    if (!ReadLinkInputs(o.triplets, o.relations, o.relation_output, table, o.vectors, &links, &error))
      return Fail(error);
    raw_words = table;
  }
  const double read = clock.Lap();
  const int threads = o.threads > 0 ? static_cast<int>(o.threads) : HardwareThreads();
  const Space space(std::move(table), threads);
  Progress("read %lld words of dimension %lld in %.2f s, normalised and indexed in %.2f s", space.words(),
           space.dim(), read, clock.Lap());

  EvalReport report;
  report.vectors = o.vectors;
  report.words = space.words();
  report.dim = space.dim();
  for (const auto &[name, pairs] : sets) {
    report.similarity.push_back(EvaluateSimilarity(space, name, pairs));
    WarnMissing(report.similarity.back());
  }
  if (!sets.empty()) Progress("word similarity: %zu sets in %.2f s", sets.size(), clock.Lap());
  if (synonyms || antonyms) {
    report.heldout = EvaluateHeldOut(space, synonyms ? &*synonyms : nullptr, antonyms ? &*antonyms : nullptr,
                                     static_cast<uint64_t>(o.seed));
    const HeldOutResult &h = *report.heldout;
    const long long left_out = h.synonyms.pairs - h.synonyms.covered + h.antonyms.pairs - h.antonyms.covered;
    if (left_out > 0) {
      fprintf(stderr, "tamarisk-eval: held-out lexicon: %lld pairs left out, %zu words not in the vectors\n", left_out,
              h.missing_words.size());
    }
    Progress("held-out lexicon check in %.2f s", clock.Lap());
  }
  if (!o.analogy.empty()) {
    report.analogy = EvaluateAnalogies(space, analogies, o.analogy_top);
    const AnalogyScore &t = report.analogy->total;
    if (t.covered < t.questions) {
      fprintf(stderr, "tamarisk-eval: analogies: %lld of %lld questions left out, a word not among the first %lld\n",
              t.questions - t.covered, t.questions, report.analogy->top);
    }
    Progress("%lld analogy questions in %.2f s", t.covered, clock.Lap());
  }
  if (!o.neighbours.empty()) {
    std::vector<std::string> words;
    for (const std::string &list : o.neighbours)
      for (std::string &w : tool::SplitWords(list, true)) words.push_back(std::move(w));
    report.neighbours = NeighbourLists(space, words, static_cast<int>(o.neighbours_count));
    Progress("nearest neighbours of %zu words in %.2f s", words.size(), clock.Lap());
  }
  if (!o.triplets.empty()) {
    report.links = PredictLinkRows(raw_words, links, threads);
    if (links.skipped > 0)
      fprintf(stderr, "tamarisk-eval: link prediction: %lld triplets left out, a word or relation not in the files\n",
              links.skipped);
    Progress("link prediction on %zu triplets in %.2f s", links.triplets.size(), clock.Lap());
  }
  PrintReport(report, stdout);
  if (fflush(stdout) != 0) return Fail("cannot write the report to standard output");
  if (!o.json.empty() && !json.Finish(ReportJson(report))) return false;
  return true;
}

}  // namespace

int EvalMain(int argc, char **argv) {
  Options o;
  std::optional<int> exit;
  if (!ParseOptions(argc, argv, &o, &exit)) return exit ? *exit : 1;
  InstallSignalCleanup();
  return Run(o) ? 0 : 1;
}

}  // namespace tamarisk
