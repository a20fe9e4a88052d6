// Training on a real corpus must place clearly related words closer than
// unrelated ones.
#include <gtest/gtest.h>

#include <string>

#include "quality/related_pairs.h"
#include "test_util.h"

using namespace tamarisk_test;

namespace {

void CheckModel(const std::string &mode) {
  // About 2.4M words per model: seconds, also in the sanitized build.
  std::string dir = TempDir();
  RunResult r = RunTamarisk("-train '" TAMARISK_SOURCE_DIR
                            "/data/kjv.txt' -output v.bin -binary 1 -size 50 -iter 3 -threads 4 -min-count 5 -debug 0 " +
                                mode,
                            dir);
  ASSERT_EQ(r.status, 0) << r.output;
  ExpectRelatedPairsCloser(ScoreRelatedPairs(ReadFile(dir + "/v.bin")));
}

TEST(Quality, CbowPlacesRelatedWordsCloser) { CheckModel("-cbow 1"); }

TEST(Quality, SkipGramPlacesRelatedWordsCloser) { CheckModel("-cbow 0"); }

}  // namespace
