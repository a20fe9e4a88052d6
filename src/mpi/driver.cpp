#include <sys/resource.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <variant>
#include <vector>

#include "base/fatal.h"
#include "base/number.h"
#include "cli/cli.h"
#include "mpi/comm.h"
#include "mpi/dist.h"
#include "globals.h"
#include "model/model.h"
#include "run/run.h"
#include "tool/options.h"
#include "train/train.h"
#include "vocab/vocab.h"

namespace tamarisk {

namespace {

// A deadline in seconds: from a millisecond to a day (longer is no
// deadline).
constexpr double kShortestPeerTimeout = 0.001, kLongestPeerTimeout = 86400;

// This program's own options, declared once: its part of the usage and
// their reading come from here. -combine is read into `combine`.
tool::CommandLine DistCommandLine(RankOptions &options, std::string &combine) {
  const std::string combine_text =
      "How the ranks' changes to a row are combined: weighted by how often the row moves,\n"
      "or their mean, with the starting rate multiplied by the number of ranks (at most " +
      std::to_string(kMaxRateScale) + ");\ndefault is {default}";
  tool::CommandLine cl("tamarisk-mpi", "", "", tool::UsageStyle::kTrainer);
  cl.Integer("-sync-words", &options.sync_words, 1, LLONG_MAX,
             {"<int>", "Words each rank trains between two averagings of the parameters; default is {default}"});
  cl.Choice("-combine", &combine, {"weighted", "mean"},
            {"<weighted|mean>", combine_text.c_str(), "weighted with CBOW, mean with skip-gram"});
  cl.Real("-peer-timeout", &options.peer_timeout, kShortestPeerTimeout, kLongestPeerTimeout,
          {"<float>",
           "Seconds a rank waits for the others at start-up or in an averaging before it takes them\n"
           "for lost and ends the job; default is {default}"});
  return cl;
}

void PrintDistUsage() {
  PrintUsageOptions();
  RankOptions options;
  std::string combine;
  printf("\nOptions of tamarisk-mpi (run it as mpirun -np <ranks> tamarisk-mpi ...):\n%s",
         DistCommandLine(options, combine).Entries().c_str());
  printf("\nExamples:\n");
  printf("mpirun -np 4 --bind-to none tamarisk-mpi -train data.txt -output vec.txt -size 200 -threads 3\n");
  printf("(Open MPI refuses to start as root unless mpirun is also given --allow-run-as-root.)\n\n");
}

// The definitions of every option, the trainer's first, as the tools'
// --list-options prints them. The trainer reads its numbers leniently (no
// bounds refused), so they have none here.
void PrintDistDefinitions() {
  for (const OptionSpec &o : Options()) {
    const char *kind = TakesFileNames(o)                                          ? "text"
                       : std::holds_alternative<real Settings::*>(o.setting)      ? "real"
                                                                                  : "int";
    printf("%s\t%s\t%s\t\t\tshown\t\n", o.name, kind, DefaultText(o).c_str());
  }
  RankOptions options;
  std::string combine;
  fputs(DistCommandLine(options, combine).Definitions().c_str(), stdout);
}

// A -peer-timeout value: empty when `text` is one (then in `seconds`), else
// the message.
std::string ReadPeerTimeout(const char *text, double &seconds) {
  std::string combine;
  RankOptions options;
  const std::string refused = DistCommandLine(options, combine).Set("-peer-timeout", text);
  if (refused.empty()) seconds = options.peer_timeout;
  return refused;
}

// Reads the options of this program and takes them and their values out
// of the arguments, which are then the trainer's own.
std::vector<char *> TakeDistOptions(int argc, char **argv, RankOptions &options) {
  std::vector<char *> rest(argv, argv + argc);
  std::string combine;
  tool::CommandLine cl = DistCommandLine(options, combine);
  for (const char *name : {"-sync-words", "-peer-timeout", "-combine"}) {
    const int i = ArgPos(name, static_cast<int>(rest.size()), rest.data());
    if (i < 0) continue;
    const std::string refused = cl.Set(name, rest[i + 1]);
    if (!refused.empty()) Fatal("ERROR: %s", refused.c_str());
    rest.erase(rest.begin() + i, rest.begin() + i + 2);
  }
  peer_timeout = options.peer_timeout;
  if (cl.Given("-combine")) options.combine = combine == "mean" ? Combine::kMean : Combine::kWeighted;
  return rest;
}

long long PeakMemoryMb() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// What a run spent where, on standard error, for the benchmarks and for
// choosing -sync-words.
void Report(const TrainingRun &run, double vocabulary, const TrainingReport &t, long long sync_words) {
  const std::vector<long long> peaks = GatherFromRanks(PeakMemoryMb());
  if (dist_rank != 0 || run.settings.debug_mode <= 1) return;
  // The progress line's speed counts every rank's words against this
  // process's processor time; this is the true one, over the time until
  // the final round (which trains nothing: it makes the replicas equal).
  const double words = static_cast<double>(run.schedule.word_count_actual.load(std::memory_order_relaxed));
  const double per_second = t.before_final > 0 ? words / t.before_final : 0;
  fprintf(stderr,
          "tamarisk-mpi: %d ranks x %d threads: vocabulary %.2f s, training %.2f s (%.0f words/s, %.2fk per "
          "thread, before the final round); %lld averagings every %lld words: %.2f s averaging, %.2f s waiting "
          "for other ranks, %.2f s final averaging; peak memory per rank (MB):",
          dist_ranks, run.settings.num_threads, vocabulary, t.seconds, per_second,
          per_second / 1000 / std::max(1, dist_ranks * run.settings.num_threads), t.rounds, sync_words, t.averaging, t.waiting,
          t.final_averaging);
  for (long long p : peaks) fprintf(stderr, " %lld", p);
  fprintf(stderr, "\n");
}

// The run of one process, with the stages that need the other ranks in
// their places: counting, averaging, and rank 0 alone checking the command
// line and writing the files.
class RankPlatform : public RunPlatform {
 public:
  bool Leader() const override { return dist_rank == 0; }
  void WaitForAll() override { WaitForAllRanks(); }
  bool StopsAtPasses() const override { return false; }
  explicit RankPlatform(const RankOptions &options) : options_(options) {}
  float StartingRate(const TrainingRun &run, float asked) override {
    ResolveCombine(options_, run.settings.cbow != 0);
    return asked * static_cast<real>(RateScale(options_.combine, dist_ranks));
  }
  void ObtainVocabulary(TrainingRun &run) override { tamarisk::ObtainVocabulary(run); }
  void Train(TrainingRun &run, long long) override { report_ = TrainAcrossRanks(run, options_); }
  void AfterTraining(TrainingRun &run, double vocabulary_seconds) override {
    Report(run, vocabulary_seconds, report_, options_.sync_words);
  }
  // Every rank reads the corpus file under its name, on its own host.
  bool SpoolsCorpus() const override { return false; }

 private:
  RankOptions options_;
  TrainingReport report_{};
};

void TrainOnRanks(Settings &settings, const RankOptions &options, DeferredResults &deferred) {
  AgreeWithRankZero(settings, options);
  // Their output is held back anyway.
  if (dist_rank != 0) settings.debug_mode = 0;
  RankPlatform ranks(options);
  TrainingRun run(settings, ranks);
  // The results take their places after the job has ended.
  if (dist_rank == 0) run.deferred = &deferred;
  run.Run();
}

}  // namespace

namespace {

int DistBody(int argc, char **argv, DeferredResults &deferred) {
  RankOptions options;
  std::vector<char *> args = TakeDistOptions(argc, argv, options);
  Settings settings = DefaultSettings();
  // Warnings about the arguments once, not once per rank.
  return RunMain(
      settings, static_cast<int>(args.size()), args.data(), "tamarisk-mpi", PrintDistUsage,
      [&] { TrainOnRanks(settings, options, deferred); }, dist_rank == 0);
}

}  // namespace

int DistMain(int argc, char **argv) {
  // For the manual-page and Python checks; no MPI start-up is needed.
  if (argc == 2 && strcmp(argv[1], "--list-options") == 0) {
    PrintDistDefinitions();
    return 0;
  }
  // The deadline of the start-up, before the options are read (a bad value
  // is refused with them).
  double timeout = kDefaultPeerTimeout;
  for (int a = 1; a + 1 < argc; a++) {
    if (strcmp(argv[a], "-peer-timeout") == 0) {
      double seconds = 0;
      if (ReadPeerTimeout(argv[a + 1], seconds).empty()) timeout = seconds;
      break;
    }
  }
  StartRanks(&argc, &argv, timeout);
  // The vector and theta files of rank 0, renamed into place as the last act
  // of the process.
  DeferredResults deferred;
  int status = RunProgram([&](int c, char **v) { return DistBody(c, v, deferred); }, argc, argv, AbortRanks);
  FinishRanks();
  if (status == 0 && !deferred.Commit()) status = 1;
  return status;
}

}  // namespace tamarisk
