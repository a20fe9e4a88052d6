// A run stopped at a pass boundary and resumed from its checkpoint writes
// what the run that was not stopped writes.
#include <gtest/gtest.h>

#include <string>

#include "test_util.h"

using namespace tamarisk_test;

namespace {

TEST(Resume, StoppedAndResumedRunWritesTheUninterruptedRunsFiles) {
  const std::string dir = TempDir();
  WriteFile(dir + "/c.txt", CorpusHead(6000));
  WriteFile(dir + "/syn.txt", "king queen\nlord god\nson daughter\n");
  // Negative sampling and the tree, and a knowledge objective with its own
  // draws: every generator state and matrix must come back.
  const std::string run = "-train c.txt -size 24 -iter 6 -threads 1 -hs 1 -negative 3 -synonym syn.txt -debug 0 ";
  RunResult full = RunTamarisk(run + "-output full.txt -save-model full.bin", dir);
  ASSERT_EQ(full.status, 0) << full.output << full.error;

  // SIGTERM once the first checkpoint is there: the run ends at the next
  // pass boundary, after writing the checkpoint, by the signal.
  RunResult stopped = RunShell("cd '" + dir + "' && { '" TAMARISK_BINARY "' " + run +
                               "-output part.txt -checkpoint 1 -save-model ck.bin >/dev/null 2>err & pid=$!; "
                               "while [ ! -e ck.bin ] && kill -0 $pid 2>/dev/null; do sleep 0.002; done; "
                               "kill -TERM $pid; wait $pid; echo $?; } 2>/dev/null");
  ASSERT_EQ(stopped.output, "143\n") << ReadFile(dir + "/err");
  EXPECT_FALSE(Exists(dir + "/part.txt"));
  for (const std::string &name : DirEntries(dir)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;

  RunResult resumed = RunTamarisk(run + "-read-model ck.bin -resume 1 -output resumed.txt -save-model resumed.bin", dir);
  ASSERT_EQ(resumed.status, 0) << resumed.output << resumed.error;
  // Compared whole, not shown: the files are large.
  EXPECT_TRUE(ReadFile(dir + "/resumed.txt") == ReadFile(dir + "/full.txt"));
  EXPECT_TRUE(ReadFile(dir + "/resumed.txt.theta") == ReadFile(dir + "/full.txt.theta"));
  EXPECT_TRUE(ReadFile(dir + "/resumed.bin") == ReadFile(dir + "/full.bin"));

  // Checkpoints every pass do not change what the run writes.
  RunResult checkpointed = RunTamarisk(run + "-output every.txt -checkpoint 1 -save-model every.bin", dir);
  ASSERT_EQ(checkpointed.status, 0) << checkpointed.output;
  EXPECT_TRUE(ReadFile(dir + "/every.txt") == ReadFile(dir + "/full.txt"));
  EXPECT_TRUE(ReadFile(dir + "/every.bin") == ReadFile(dir + "/full.bin"));
}

}  // namespace
