#include "eval/space.h"

#include <gtest/gtest.h>

#include <cmath>

#include "eval/eval_fixture.h"
#include "eval/neighbours.h"

using namespace tamarisk;
using tamarisk_test::MakeSpace;

namespace {

// a points along x; b and e are 45 degrees off it, c at 90, d opposite; z is
// the zero vector and n holds a NaN.
Space SixWords(int threads = 1) {
  return MakeSpace({"a", "b", "c", "z", "d", "e", "n", "B"}, 2,
                   {1, 0, 1, 1, 0, 3, 0, 0, -2, 0, 2, 2, NAN, 1, 0, -5}, threads);
}

}  // namespace

TEST(Space, RowsBecomeUnitLengthAndWordsAreLookedUp) {
  const Space s = SixWords();
  EXPECT_NEAR(s.row(1)[0], std::sqrt(0.5), 1e-7);
  EXPECT_NEAR(s.row(2)[1], 1, 1e-7);
  EXPECT_NEAR(s.Cosine(0, 4), -1, 1e-7);
  EXPECT_FALSE(s.usable(3));
  EXPECT_FALSE(s.usable(6));
  EXPECT_TRUE(s.usable(7));
  struct Case {
    const char *word;
    long long find, lookup;
  } cases[] = {
      {"a", 0, 0},   {"A", -1, 0},  // lower case only as a fallback
      {"B", 7, 7},                  // the exact spelling first
      {"z", 3, -1},  {"n", 6, -1},  // found, but no direction
      {"x", -1, -1}, {"", -1, -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(s.Find(c.word), c.find) << c.word;
    EXPECT_EQ(s.Lookup(c.word), c.lookup) << c.word;
  }
}

// The reader reports a repeated word and says its first row is used: the
// later row must not come back as a neighbour, not even of the word itself.
TEST(Space, RepeatedWordKeepsOnlyItsFirstRow) {
  const Space s = MakeSpace({"a", "a", "b"}, 2, {1, 0, 0, 1, 1, 1});
  EXPECT_EQ(s.Lookup("a"), 0);
  EXPECT_FALSE(s.usable(1));
  for (long long query : {0LL, 2LL}) {
    const auto lists = NearestNeighbours(s, {query}, 5);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_FALSE(lists[0].empty());
    for (const Neighbour &n : lists[0]) EXPECT_NE(n.word, 1) << query;
  }
}

TEST(Neighbours, RankByCosineAndSkipSelfAndVectorsWithoutDirection) {
  for (int threads : {1, 3}) {
    const Space s = SixWords(threads);
    // a, c, z, d and one unknown row asked in one pass.
    auto all = NearestNeighbours(s, {0, 2, 3, -1, 4}, 10);
    ASSERT_EQ(all.size(), 5u);
    const std::vector<Neighbour> &a = all[0];
    // b and e tie; file order decides.
    const char *expect[] = {"b", "e", "c", "B", "d"};
    const double cosine[] = {std::sqrt(0.5), std::sqrt(0.5), 0, 0, -1};
    ASSERT_EQ(a.size(), 5u);
    for (size_t i = 0; i < a.size(); i++) {
      EXPECT_EQ(s.name(a[i].word), expect[i]) << threads;
      EXPECT_NEAR(a[i].cosine, cosine[i], 1e-6);
    }
    EXPECT_EQ(all[1].size(), 5u);
    EXPECT_EQ(s.name(all[1][0].word), "b");
    EXPECT_TRUE(all[2].empty());
    EXPECT_TRUE(all[3].empty());
    // A shorter list is the head of the full one.
    auto two = NearestNeighbours(s, {4}, 2)[0];
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(s.name(two[0].word), "c");
    EXPECT_EQ(s.name(two[1].word), "B");
    EXPECT_EQ(s.name(all[4][0].word), "c");
  }
}
