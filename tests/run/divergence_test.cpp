// Runs whose learning rates make the parameters overflow: they must stop
// with a message and exit status 1, never crash or write the values out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "test_util.h"

using namespace tamarisk_test;

namespace {

TEST(Divergence, DivergingRunsStopWithAMessageAndWriteNothing) {
  std::string dir = TempDir();
  // 80,000 words: several progress updates on one thread.
  WriteFile(dir + "/big.txt", CorpusHead(3000));
  WriteFile(dir + "/small.txt", CorpusHead(20));
  WriteFile(dir + "/pairs.txt", "in the\nthe in\nand of\n");
  WriteFile(dir + "/triplets.txt", "in r the\nof r and\n");
  struct Case {
    std::string corpus, args;
  };
  const Case cases[] = {
      {"big.txt", "-alpha 1e20"},
      {"big.txt", "-alpha 1e20 -cbow 0"},
      {"big.txt", "-alpha-rel 1e20 -triplet triplets.txt"},
      {"big.txt", "-alpha-syn 1e20 -synonym pairs.txt"},
      {"big.txt", "-belta-ant 1e20 -antonym pairs.txt"},
      // Too short for a progress update: found when training ends.
      {"small.txt", "-alpha 3"},  // values of 1e21: finite but overflowing
      {"small.txt", "-alpha 1e20 -cbow 0"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.corpus + " " + c.args);
    RunResult r = RunTamarisk("-train " + c.corpus + " -output v -size 10 -iter 1 -min-count 1 -threads 1 " + c.args,
                              dir);
    EXPECT_EQ(r.status, 1) << r.output;
    const size_t at = r.output.find("ERROR: training diverged");
    ASSERT_NE(at, std::string::npos) << r.output;
    // The message starts a line of its own, also after a progress line.
    EXPECT_EQ(r.output[at - 1], '\n') << r.output;
    EXPECT_EQ(r.output.back(), '\n');
    EXPECT_FALSE(Exists(dir + "/v"));
    EXPECT_FALSE(Exists(dir + "/v.theta"));
    EXPECT_FALSE(Exists(dir + "/relation.vec"));
  }
}

TEST(Divergence, NonFiniteRatesAreRefusedAtStart) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "aa bb cc\n");
  // 1e40 does not fit a float: it reads as infinity.
  const char *cases[][2] = {{"-alpha", "nan"},       {"-alpha", "inf"},       {"-alpha-syn", "1e40"},
                            {"-alpha-ant", "-inf"},  {"-alpha-rel", "nan"},   {"-belta-syn", "inf"},
                            {"-belta-ant", "1e40"},  {"-belta-rel", "-nan"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c[0]) + " " + c[1]);
    RunResult r = RunTamarisk("-train c.txt -output v -threads 1 " + std::string(c[0]) + " " + c[1], dir);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(std::string("ERROR: ") + c[0] + " must be a finite number"), std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Starting training"), std::string::npos) << r.output;
    EXPECT_FALSE(Exists(dir + "/v"));
  }
}

}  // namespace
