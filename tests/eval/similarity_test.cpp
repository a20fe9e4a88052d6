/*
 * Checks the word-similarity evaluation by calling its functions directly, from reading a file of
 * scored pairs to the rank correlation with the cosines. The path runs from finding the set files,
 * through parsing their lines, to looking up both words of a pair and ranking the cosines of the
 * covered pairs against the scores. Average ranks and the correlation are tested on plain numbers
 * first, so a wrong result in the last test points at the lookup or the coverage. Vectors are
 * built in memory; only the listing of directories touches the disk.
 */
#include "eval/similarity.h"

#include <gtest/gtest.h>

#include <cmath>

#include "eval/eval_fixture.h"
#include "test_util.h"

using namespace tamarisk;
using tamarisk_test::MakeSpace;

// Equal values share the mean of the places they fill: the three 20s fill places 2, 3 and 4 and
// get 3 each, and 30 keeps place 5. Ranks come back in input order.
TEST(Spearman, AverageRanksShareTiedPlaces) {
  EXPECT_EQ(AverageRanks({10, 20, 20, 30, 20}), (std::vector<double>{1, 3, 3, 5, 3}));
  EXPECT_EQ(AverageRanks({-1, -1}), (std::vector<double>{1.5, 1.5}));
  EXPECT_EQ(AverageRanks({3, 1, 2}), (std::vector<double>{3, 1, 2}));
}

TEST(Spearman, KnownCorrelations) {
  struct Case {
    std::vector<double> x, y;
    double rho;
  } cases[] = {
      {{1, 2, 3}, {10, 20, 30}, 1},
      {{1, 2, 3}, {0.3, 0.2, 0.1}, -1},
      // No ties: 1 - 6 * sum(d^2) / (n (n^2 - 1)) = 1 - 12 / 60.
      {{1, 2, 3, 4}, {1, 3, 2, 4}, 0.8},
      // Ties in y: ranks 1 2 3.5 5 3.5 against 1..5 give 8 / sqrt(10 * 9.5).
      {{1, 2, 3, 4, 5}, {5, 6, 7, 8, 7}, 8 / std::sqrt(95.0)},
      // Monotone but not linear: ranks only.
      {{1, 2, 3, 4}, {1, 10, 100, 1000}, 1},
  };
  for (const Case &c : cases) {
    // The measure is symmetric, so swapping the two lists must not change it.
    EXPECT_NEAR(Spearman(c.x, c.y), c.rho, 1e-12);
    EXPECT_NEAR(Spearman(c.y, c.x), c.rho, 1e-12);
  }
  // Without variation in one of the lists the formula is 0 / 0. NaN says that there is no
  // correlation to report, which 0 would hide.
  EXPECT_TRUE(std::isnan(Spearman({1}, {2})));
  EXPECT_TRUE(std::isnan(Spearman({1, 2, 3}, {4, 4, 4})));
  EXPECT_TRUE(std::isnan(Spearman({}, {})));
}

TEST(SimilarityFile, ParsesPairsAndNamesTheBadLine) {
  std::vector<ScoredPair> pairs;
  std::string error;
  ASSERT_TRUE(ParseScoredPairs("# a comment\ntiger\tcat\t7.35\r\n\n  \nsun sunlight 50 extra\nx y -1e-1", "f",
                               &pairs, &error))
      << error;
  // Comments and blank lines are skipped, a carriage return is not part of the score, further
  // fields are ignored, and the last line needs no newline.
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].first, "tiger");
  EXPECT_EQ(pairs[0].second, "cat");
  EXPECT_EQ(pairs[0].score, 7.35);
  EXPECT_EQ(pairs[1].score, 50);
  EXPECT_EQ(pairs[2].score, -0.1);
  struct Case {
    const char *data, *error;
  } cases[] = {
      {"a b 1\nc d\n", "f:2: expected \"word word score\""},
      {"a b 1\n\nc d high\n", "f:3: the score \"high\" is not a number"},
      {"a b 1x\n", "f:1: the score \"1x\" is not a number"},
      {"a b nan\n", "f:1: the score \"nan\" is not a number"},
  };
  for (const Case &c : cases) {
    EXPECT_FALSE(ParseScoredPairs(c.data, "f", &pairs, &error));
    EXPECT_EQ(error, c.error);
  }
}

TEST(SimilarityFile, DirectoriesListTheirSetsInNameOrder) {
  const std::string dir = tamarisk_test::TempDir();
  for (const char *name : {"b.txt", "a.tsv", "README.md", ".hidden.txt", "c.csv"}) {
    tamarisk_test::WriteFile(dir + "/" + name, "x y 1\n");
  }
  std::vector<std::string> files;
  std::string error;
  tamarisk::tool::CollectingSink sink("tamarisk-eval");
  ASSERT_TRUE(ListSimilarityFiles(sink, dir, &files, &error)) << error;
  // Only .txt and .tsv files count, hidden ones excepted. A file named outright, like c.csv below,
  // is taken whatever its ending.
  EXPECT_EQ(files, (std::vector<std::string>{dir + "/a.tsv", dir + "/b.txt"}));
  ASSERT_TRUE(ListSimilarityFiles(sink, dir + "/c.csv", &files, &error));
  EXPECT_EQ(files, (std::vector<std::string>{dir + "/c.csv"}));
  EXPECT_FALSE(ListSimilarityFiles(sink, dir + "/none", &files, &error));
  EXPECT_EQ(error, dir + "/none: cannot open: No such file or directory");
  const std::string empty = tamarisk_test::TempDir();
  EXPECT_FALSE(ListSimilarityFiles(sink, empty, &files, &error));
}

TEST(SimilarityEvaluation, RanksCosinesAgainstScoresAndLeavesOutMissingWords) {
  // Directions 45 degrees apart: a at 0, b at 45, c at 90, d at 135, e at
  // 180; z has none.
  const Space space = MakeSpace({"a", "b", "c", "d", "e", "z"}, 2, {1, 0, 1, 1, 0, 3, -1, 1, -2, 0, 0, 0});
  const std::vector<ScoredPair> pairs = {
      {"a", "b", 9},  // cosine 0.707
      {"b", "c", 9},  // 0.707
      {"a", "c", 5},  // 0
      {"a", "d", 3},  // -0.707
      {"a", "e", 1},  // -1
      {"C", "E", 8},  // 0, found through lower case
      {"a", "missing", 4},
      {"z", "b", 2},  // no direction
      {"gone", "missing", 1},
  };
  SimilarityResult r = EvaluateSimilarity(space, "set", pairs);
  EXPECT_EQ(r.name, "set");
  EXPECT_EQ(r.pairs, 9);
  EXPECT_EQ(r.covered, 6);
  // Ranks of the scores 5.5 5.5 3 2 1 4 against those of the cosines
  // 5.5 5.5 3.5 2 1 3.5: 16.5 / sqrt(17 * 16.5).
  EXPECT_NEAR(r.rho, std::sqrt(16.5 / 17), 1e-6);
  // Pairs stay in file order, while a word is listed once: "missing" is in two of the three pairs.
  ASSERT_EQ(r.missing.size(), 3u);
  EXPECT_EQ(r.missing[0].second, "missing");
  EXPECT_EQ(r.missing[2].first, "gone");
  EXPECT_EQ(r.missing_words, (std::vector<std::string>{"missing", "z", "gone"}));

  SimilarityResult none = EvaluateSimilarity(space, "none", {{"x", "y", 1}});
  EXPECT_EQ(none.covered, 0);
  EXPECT_TRUE(std::isnan(none.rho));
}
