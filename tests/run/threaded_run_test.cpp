// Whole runs on several threads with every objective and output kind: each
// writes complete files of finite numbers. In the ThreadSanitizer build
// these runs are where a race outside the weight updates would show.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "test_util.h"

using namespace tamarisk_test;

namespace {

// A text vector file: the header's counts, then that many records of a word
// and `dim` finite numbers.
void ExpectCompleteVectors(const std::string &text, long long words, long long dim) {
  std::istringstream in(text);
  long long v = 0, d = 0;
  ASSERT_TRUE(in >> v >> d);
  EXPECT_EQ(v, words);
  ASSERT_EQ(d, dim);
  for (long long r = 0; r < v; r++) {
    std::string word;
    ASSERT_TRUE(in >> word) << "record " << r;
    for (long long k = 0; k < d; k++) {
      double x = 0;
      ASSERT_TRUE(in >> x) << "record " << r << " value " << k;
      ASSERT_TRUE(std::isfinite(x)) << "record " << r << " value " << k;
    }
  }
  std::string rest;
  EXPECT_FALSE(in >> rest) << "more after the records: " << rest;
}

TEST(ThreadedRun, EveryObjectiveAndOutputOnFourThreads) {
  const std::string dir = TempDir();
  std::string corpus;
  unsigned long long s = 7;
  for (int line = 0; line < 600; line++) {
    for (int k = 0; k < 12; k++) {
      s = s * 6364136223846793005ULL + 1442695040888963407ULL;
      corpus += "w" + std::to_string((s >> 33) % 40) + " ";
    }
    corpus += "\n";
  }
  WriteFile(dir + "/c.txt", corpus);
  WriteFile(dir + "/syn.txt", "w1\tw2\nw2\tw1\nw3\tw4\n");
  WriteFile(dir + "/ant.txt", "w5\tw6\nw6\tw5\n");
  WriteFile(dir + "/tri.txt", "w7\tr1\tw8\nw9\tr2\tw8\nw10\tr1\tw11\n");
  const std::string common =
      "-train c.txt -size 12 -iter 2 -min-count 1 -threads 4 -hs 1 -negative 3 -debug 0 "
      "-synonym syn.txt -antonym ant.txt -triplet tri.txt ";
  // 40 words and the sentence end.
  for (const char *mode : {"-cbow 1", "-cbow 0"}) {
    SCOPED_TRACE(mode);
    RunResult r = RunTamarisk(common + mode + " -output v.txt", dir);
    ASSERT_EQ(r.status, 0) << r.output << r.error;
    ExpectCompleteVectors(ReadFile(dir + "/v.txt"), 41, 12);
    ExpectCompleteVectors(ReadFile(dir + "/v.txt.theta"), 41, 12);
    ExpectCompleteVectors(ReadFile(dir + "/relation.vec"), 2, 12);
  }
  RunResult r = RunTamarisk(common + "-classes 5 -output k.txt", dir);
  ASSERT_EQ(r.status, 0) << r.output << r.error;
  const std::vector<std::string> lines = Lines(ReadFile(dir + "/k.txt"));
  EXPECT_EQ(lines.size(), 41u);
  for (const std::string &line : lines) {
    std::istringstream in(line);
    std::string word;
    int c = -1;
    ASSERT_TRUE(in >> word >> c) << line;
    EXPECT_TRUE(c >= 0 && c < 5) << line;
  }
}

}  // namespace
