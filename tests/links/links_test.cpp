// Link prediction: ranks of true tails under each way of scoring, on a tiny
// space whose answers can be read off by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links/links.h"
#include "test_util.h"

using namespace tamarisk;
using tamarisk_test::MakeVectorTable;

namespace {

// Words in 2-D. The relation "up" adds (0, 1): from "a" = (1, 0) it points at
// (1, 1), which is "b" by cosine, while "a"'s own nearest word is "c".
const VectorTable kWords = MakeVectorTable({"a", "b", "c", "d"}, {{1, 0}, {1, 1.2f}, {1, -0.1f}, {-1, 0}});
const VectorTable kRelations = MakeVectorTable({"up"}, {{0, 1}});
// Output rows: the composed query (1, 1) prefers "b", the head alone (1, 0)
// prefers "c".
const VectorTable kOutput = MakeVectorTable({"a", "b", "c", "d"}, {{0, 0}, {0.5f, 0.5f}, {0.9f, -0.5f}, {-1, -1}});

TEST(LinkPrediction, EachScoreRanksTheTailAsWorkedOut) {
  const std::vector<LinkTriplet> triplets = {{0, 0, 1}};  // a up b
  const struct {
    LinkScore score;
    long long rank;  // rank of b among b, c, d (the head a is left out)
  } cases[] = {
      // (1,1).b=1.0, .c=0.4, .d=-2: b first.
      {LinkScore::kComposedOutput, 1},
      // (1,0).b=0.5, .c=0.9: c first, b second.
      {LinkScore::kHeadOutput, 2},
      // cos((1,1), b) highest.
      {LinkScore::kComposedCosine, 1},
      // cos((1,0), c) > cos((1,0), b).
      {LinkScore::kHeadCosine, 2},
  };
  for (const auto &c : cases) {
    LinkResult r = PredictLinks(kWords, kRelations, &kOutput, triplets, c.score, 1);
    EXPECT_EQ(r.triplets, 1);
    EXPECT_DOUBLE_EQ(r.mean_rank, static_cast<double>(c.rank)) << static_cast<int>(c.score);
    EXPECT_DOUBLE_EQ(r.mrr, 1.0 / c.rank);
    EXPECT_DOUBLE_EQ(r.hits10, 1.0);
  }
}

TEST(LinkPrediction, AveragesOverTripletsAndThreadsAgree) {
  // Tails b (rank 1 composed) and d (rank 3 composed: b and c score higher).
  const std::vector<LinkTriplet> triplets = {{0, 0, 1}, {0, 0, 3}};
  LinkResult one = PredictLinks(kWords, kRelations, &kOutput, triplets, LinkScore::kComposedOutput, 1);
  LinkResult two = PredictLinks(kWords, kRelations, &kOutput, triplets, LinkScore::kComposedOutput, 2);
  EXPECT_DOUBLE_EQ(one.mrr, (1 + 1 / 3.0) / 2);
  EXPECT_DOUBLE_EQ(one.mean_rank, 2);
  EXPECT_DOUBLE_EQ(two.mrr, one.mrr);
  EXPECT_DOUBLE_EQ(two.mean_rank, one.mean_rank);
}

TEST(LinkPrediction, ReadsKnownTripletsAndCountsTheRest) {
  std::string dir = tamarisk_test::TempDir();
  std::string path = tamarisk_test::WriteFile(dir + "/t.txt",
                                              "a\tup\tb\n"
                                              "a up\n"          // too few fields: not a triplet
                                              "a\tdown\tb\n"    // unknown relation
                                              "x\tup\tb\n"      // unknown head
                                              "c up d extra\n");
  std::vector<LinkTriplet> t;
  tool::CollectingSink sink("tamarisk-eval");
  long long skipped = 0;
  std::string error;
  ASSERT_TRUE(ReadLinkTriplets(sink, path, kWords, kRelations, &t, &skipped, &error)) << error;
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].head, 2);
  EXPECT_EQ(t[1].tail, 3);
  EXPECT_EQ(skipped, 2);
  EXPECT_FALSE(ReadLinkTriplets(sink, dir + "/none", kWords, kRelations, &t, &skipped, &error));
  EXPECT_NE(error.find("none"), std::string::npos);
}

}  // namespace
