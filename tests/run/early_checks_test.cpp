#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "test_util.h"

using namespace tamarisk_test;

// Places where the result files cannot be written are refused before the
// vocabulary is even counted, so no training time is lost on them.
TEST(EarlyChecks, UnwritableResultPlacesAreRefusedBeforeAnyWork) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "a b a b\n");
  mkdir((dir + "/adir").c_str(), 0755);
  mkdir((dir + "/cwd").c_str(), 0755);
  mkdir((dir + "/cwd/relation.vec").c_str(), 0755);
  WriteFile(dir + "/t.txt", "a r b\n");
  struct Case {
    std::string args, run_dir, message;
  } cases[] = {
      {"-output " + dir + "/missing/v.txt", dir, "cannot create output file " + dir + "/missing/v.txt"},
      {"-output " + dir + "/adir", dir, "cannot write output file " + dir + "/adir: it is a directory"},
      {"-output " + dir + "/v.txt -triplet " + dir + "/t.txt", dir + "/cwd", "cannot write output file relation.vec"},
  };
  for (const Case &c : cases) {
    RunResult r = RunTamarisk("-train " + dir + "/c.txt -min-count 1 -threads 1 " + c.args, c.run_dir);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // Refused before the vocabulary stage: its first line never appears.
    EXPECT_EQ(r.output.find("train_file:"), std::string::npos) << r.output;
  }
  // With classes no relation file is written, so the same place is fine.
  RunResult r = RunTamarisk("-train " + dir + "/c.txt -min-count 1 -threads 1 -classes 2 -output " + dir +
                                "/k.txt -triplet " + dir + "/t.txt",
                            dir + "/cwd");
  EXPECT_EQ(r.status, 0) << r.output;
}
