// A fatal error while worker threads run must end the process cleanly:
// one message naming the cause, exit status 1, no crash from tearing the
// program's tables down under the running workers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "base/fatal.h"
#include "globals.h"
#include "model/model.h"
#include "run/run.h"
#include "test_util.h"
#include "train/train.h"
#include "vocab/vocab.h"

using namespace tamarisk_test;

namespace {

TEST(WorkerFailure, TooManyOpenFilesEndsWithOneMessage) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", CorpusHead(3000));
  // With 12 descriptors, the workers that start first are training while a
  // later one fails to open the corpus.
  const std::string cmd = "cd '" + dir + "' && ulimit -n 12 && exec '" TAMARISK_BINARY
                          "' -train c.txt -output v -size 8 -iter 50 -threads 60 -min-count 1 2>/dev/null";
  for (int attempt = 0; attempt < 3; attempt++) {
    RunResult r = RunShell(cmd);
    ASSERT_NE(r.status, -1) << "killed by a signal: " << r.output;
    EXPECT_EQ(r.status, 1) << r.output;
    const std::string &out = r.output;
    const size_t at = out.find("ERROR: training data file c.txt cannot be opened again: Too many open files\n");
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR", at + 1), std::string::npos) << "more than one message: " << out;
  }
}

// A corpus cut short while the workers read it: the run must not end as a
// success after passes over a fraction of the data.
TEST(WorkerFailure, CorpusTruncatedDuringTrainingEndsTheRun) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", CorpusHead(3000));
  const std::string cmd = "cd '" + dir + "' && exec '" TAMARISK_BINARY
                          "' -train c.txt -output v -size 10 -iter 200 -threads 1 -min-count 1 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  int c;
  // The first progress line shows that training runs; then the file is cut.
  while ((c = fgetc(p)) != EOF) {
    out += static_cast<char>(c);
    if (out.find("Progress:") != std::string::npos) break;
  }
  ASSERT_EQ(truncate((dir + "/c.txt").c_str(), 1000), 0);
  while ((c = fgetc(p)) != EOF) out += static_cast<char>(c);
  const int status = pclose(p);
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 1) << out;
  const size_t at = out.find("ERROR: training data file c.txt shrank during training");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out[at - 1], '\n') << "the progress line is ended first";
  EXPECT_FALSE(Exists(dir + "/v"));
}

// In a library the fatal path is an exception, also from a worker thread:
// the driver thread receives it once every worker has stopped, and the
// program goes on.
TEST(WorkerFailure, ErrorsReachTheCallerAsExceptions) {
  using namespace tamarisk;
  const std::string dir = TempDir();
  FreshState();
  EditSettings().train_file = dir + "/missing.txt";
  EditSettings().output_file = dir + "/v";
  try {
    TrainModel(EditSettings());
    ADD_FAILURE() << "no error for a missing corpus";
  } catch (const Error &e) {
    EXPECT_STREQ(e.what(), "ERROR: training data file not found!");
  }
  // A corpus that disappears once counted: every worker fails to open it.
  FreshState();
  EditSettings().train_file = WriteFile(dir + "/c.txt", CorpusHead(200));
  EditSettings().min_count = 1;
  EditSettings().debug_mode = 0;
  EditSettings().num_threads = 4;
  LearnVocabFromTrainFile(EditVocabulary(), EditSettings());
  InitGlobalModel();
  InitUnigramTable(EditVocabulary());
  SetAlpha(schedule, alpha);
  schedule.starting_alpha = alpha;
  ASSERT_EQ(unlink(train_file.c_str()), 0);
  try {
    RunWorkers(GlobalRun(), num_threads);
    ADD_FAILURE() << "no error from the workers";
  } catch (const Error &e) {
    EXPECT_NE(std::string(e.what()).find("cannot be opened again"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(schedule.stopped.load());
  ResetGlobalState();
}

}  // namespace
