#include "eval/heldout.h"

#include <gtest/gtest.h>

#include <cmath>

#include "eval/eval_fixture.h"

using namespace tamarisk;
using tamarisk_test::MakeSpace;

namespace {

// Directions 45 degrees apart: a at 0, b at 45, c at 90, d at 135, e at 180.
Space FiveWords() { return MakeSpace({"a", "b", "c", "d", "e"}, 2, {1, 0, 1, 1, 0, 2, -1, 1, -3, 0}); }

}  // namespace

TEST(HeldOut, MedianOfOddAndEvenCounts) {
  EXPECT_EQ(Median({3, 1, 2}), 2);
  EXPECT_EQ(Median({4, 1, 3, 2}), 2.5);
  EXPECT_EQ(Median({-1}), -1);
  EXPECT_TRUE(std::isnan(Median({})));
}

TEST(HeldOut, PairsAreReadInTheTrainersFormat) {
  std::vector<WordPair> p = ParseWordPairs("a\tb\r\nlonely\n\nc d extra\n");
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].first, "a");
  EXPECT_EQ(p[0].second, "b");
  EXPECT_EQ(p[1].second, "d");
}

TEST(HeldOut, MeansPerGroupAndTheShareAboveTheAntonymMedian) {
  const Space space = FiveWords();
  // Both directions count once, a word paired with itself not at all.
  const std::vector<WordPair> synonyms = ParseWordPairs("a b\nb a\nc d\nd c\na a\nx y\n");
  const std::vector<WordPair> antonyms = ParseWordPairs("a e\ne a\nb d\na c\n");
  HeldOutResult r = EvaluateHeldOut(space, &synonyms, &antonyms, 7);
  EXPECT_EQ(r.synonyms.pairs, 3);
  EXPECT_EQ(r.synonyms.covered, 2);
  EXPECT_NEAR(r.synonyms.mean, std::sqrt(0.5), 1e-6);  // two pairs at 45 degrees
  EXPECT_EQ(r.antonyms.pairs, 3);
  EXPECT_EQ(r.antonyms.covered, 3);
  EXPECT_NEAR(r.antonyms.mean, -1.0 / 3, 1e-6);  // cosines -1, 0, 0
  EXPECT_NEAR(r.antonym_median, 0, 1e-6);
  EXPECT_EQ(r.synonyms_above, 1);
  EXPECT_EQ(r.missing_words, (std::vector<std::string>{"x", "y"}));
  // Random pairs of the five words: the mean of the ten pairs' cosines,
  // (4 sqrt(0.5) - 2 sqrt(0.5) - 1) / 10, within sampling error.
  EXPECT_EQ(r.random.covered, 10000);
  EXPECT_NEAR(r.random.mean, (2 * std::sqrt(0.5) - 1) / 10, 0.03);
  HeldOutResult again = EvaluateHeldOut(space, &synonyms, &antonyms, 7);
  EXPECT_EQ(again.random.mean, r.random.mean);

  // Synonyms alone: no median to compare with.
  HeldOutResult alone = EvaluateHeldOut(space, &synonyms, nullptr, 7);
  EXPECT_FALSE(alone.antonyms_given);
  EXPECT_TRUE(std::isnan(alone.synonyms_above));
  EXPECT_EQ(alone.random.covered, 10000);  // a b c d
  // Nothing covered: nothing to average.
  const std::vector<WordPair> unknown = ParseWordPairs("x y\n");
  HeldOutResult none = EvaluateHeldOut(space, &unknown, &unknown, 7);
  EXPECT_TRUE(std::isnan(none.synonyms.mean));
  EXPECT_TRUE(std::isnan(none.random.mean));
  EXPECT_EQ(none.random.covered, 0);
}
