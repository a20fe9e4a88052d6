#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/fatal.h"
#include "cli/cli.h"
#include "dist/comm.h"
#include "dist/dist.h"
#include "globals.h"
#include "model/model.h"
#include "run/run.h"
#include "train/train.h"
#include "vocab/vocab.h"

namespace tamarisk {

namespace {

void PrintDistUsage() {
  PrintUsage();
  printf("Option of tamarisk-mpi (run it as mpirun -np <ranks> tamarisk-mpi ...):\n");
  printf("\t-sync-words <int>\n");
  printf("\t\tWords each rank trains between two averagings of the parameters; default is %lld\n\n",
         kDefaultSyncWords);
}

// Reads -sync-words and takes it and its value out of the arguments, which
// are then the trainer's own.
std::vector<char *> TakeSyncWords(int argc, char **argv) {
  std::vector<char *> rest(argv, argv + argc);
  int i = ArgPos("-sync-words", argc, argv);
  if (i < 0) return rest;
  errno = 0;
  char *end = nullptr;
  long long v = strtoll(argv[i + 1], &end, 10);
  if (errno == ERANGE || v < 1) {
    Fatal("ERROR: -sync-words must be a number of words of at least 1 (got %s)", argv[i + 1]);
  }
  sync_words = v;
  rest.erase(rest.begin() + i, rest.begin() + i + 2);
  return rest;
}

// The run of one process, with the stages that need the other ranks in
// their places: counting, averaging, and rank 0 alone writing the files.
void TrainOnRanks() {
  const auto run_start = std::chrono::steady_clock::now();
  // Their output is held back anyway.
  if (dist_rank != 0) debug_mode = 0;
  // Rank 0 checks the settings and the places of the result files before
  // anything is counted; the others wait, so that a refusal is said once.
  if (dist_rank == 0 && !output_file.empty()) CheckTrainingSettings();
  WaitForAllRanks();
  printf("Starting training using file %s\n", train_file.c_str());
  SetAlpha(Alpha() * static_cast<real>(RateScale(dist_ranks)));
  starting_alpha = Alpha();
  ObtainVocabulary();
  if (dist_rank == 0 && !save_vocab_file.empty()) SaveVocab();
  if (output_file.empty()) return;
  // The knowledge files are small: every rank reads them, rank 0 first so
  // that a missing one is reported once.
  if (dist_rank == 0) ReadKnowledgeFiles();
  WaitForAllRanks();
  if (dist_rank != 0) ReadKnowledgeFiles();
  // The same initial parameters on every rank: the initialisation draws
  // from fixed seeds.
  InitNet();
  if (negative > 0) InitUnigramTable();
  start = clock();
  TrainAcrossRanks();
  if (dist_rank == 0) {
    EndOpenLine();
    WriteResults(run_start);
  }
}

}  // namespace

int DistMain(int argc, char **argv) {
  StartRanks(&argc, &argv);
  std::vector<char *> args = TakeSyncWords(argc, argv);
  // Warnings about the arguments once, not once per rank.
  int status = RunMain(static_cast<int>(args.size()), args.data(), PrintDistUsage, TrainOnRanks, dist_rank == 0);
  FinishRanks();
  return status;
}

}  // namespace tamarisk
