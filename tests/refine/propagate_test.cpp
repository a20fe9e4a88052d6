// Propagation of a refinement to words in no pair, and the lexicon-disjoint
// filter of the pairs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "refine/propagate.h"
#include "refine/refine.h"
#include "test_util.h"

using namespace tamarisk;
using tamarisk_test::ReadFile;
using tamarisk_test::TempDir;
using tamarisk_test::WriteFile;

namespace {

const float *Row(const VectorTable &t, long long i) { return t.values.data() + i * t.dim; }

// Random words in `dim` dimensions (lengths between 0.5 and 3), with `zero`
// rows of zeros at the end.
VectorTable RandomSpace(int words, int dim, int zero, uint64_t seed) {
  VectorTable t;
  t.words = words + zero;
  t.dim = dim;
  uint64_t s = seed;
  auto uniform = [&] {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) / 9007199254740992.0;
  };
  for (int w = 0; w < words + zero; w++) {
    t.names.push_back("w" + std::to_string(w));
    double n = 0;
    std::vector<double> x(dim);
    for (double &v : x) {
      v = w < words ? uniform() * 2 - 1 : 0;
      n += v * v;
    }
    const double length = w < words ? 0.5 + 2.5 * uniform() : 0;
    for (double v : x) t.values.push_back(static_cast<float>(n > 0 ? v / std::sqrt(n) * length : 0));
  }
  return t;
}

// A rotation of the plane of each pair of axes (0,1), (2,3), ... by
// different angles: orthogonal, far from the identity.
std::vector<float> Rotate(const float *x, int dim) {
  std::vector<float> y(x, x + dim);
  for (int k = 0; k + 1 < dim; k += 2) {
    const double a = 0.4 + 0.3 * k;
    y[k] = static_cast<float>(std::cos(a) * x[k] - std::sin(a) * x[k + 1]);
    y[k + 1] = static_cast<float>(std::sin(a) * x[k] + std::cos(a) * x[k + 1]);
  }
  return y;
}

double Cos(const float *a, const float *b, long long d) {
  double ab = 0, aa = 0, bb = 0;
  for (long long k = 0; k < d; k++) {
    ab += a[k] * b[k];
    aa += a[k] * a[k];
    bb += b[k] * b[k];
  }
  return ab / std::sqrt(aa * bb);
}

// The first `moved` rows "refined" by the rotation, the rest untouched.
struct Fixture {
  VectorTable original, refined;
  std::vector<char> moved;
};

Fixture RotatedFixture(int words, int dim, int moved) {
  Fixture f;
  f.original = RandomSpace(words, dim, 1, 7);
  f.refined = f.original;
  f.moved.assign(f.original.words, 0);
  for (int r = 0; r < moved; r++) {
    std::vector<float> y = Rotate(Row(f.original, r), dim);
    std::copy(y.begin(), y.end(), f.refined.values.begin() + r * dim);
    f.moved[r] = 1;
  }
  return f;
}

TEST(Propagate, LinearMapRecoversARotation) {
  Fixture f = RotatedFixture(60, 6, 40);
  VectorTable out = f.refined;
  PropagateSettings s;
  s.kind = PropagateKind::kLinear;
  EXPECT_EQ(Propagate(&out, f.moved, MovedRows(f.original, f.moved), s, nullptr), 20);
  for (long long r = 40; r < 60; r++) {
    std::vector<float> want = Rotate(Row(f.original, r), 6);
    for (int k = 0; k < 6; k++) EXPECT_NEAR(Row(out, r)[k], want[k], 1e-5) << r << "," << k;
  }
  // The refined rows and the zero row are left as they were, bit for bit.
  for (long long r : {0LL, 39LL, 60LL})
    EXPECT_EQ(std::vector<float>(Row(out, r), Row(out, r) + 6), std::vector<float>(Row(f.refined, r), Row(f.refined, r) + 6)) << r;
}

TEST(Propagate, LinearMapFromFewWordsLeavesUnreachedDirectionsAlone) {
  // Two moved words in six dimensions: the map is known only on their
  // span, so a word orthogonal to it keeps its direction.
  Fixture f = RotatedFixture(3, 6, 2);
  const float lone[6] = {0, 0, 0, 0, 0, 2};
  std::vector<float> x0(Row(f.original, 0), Row(f.original, 0) + 6), x1(Row(f.original, 1), Row(f.original, 1) + 6);
  // Words 0 and 1 in the first five dimensions, word 2 along the sixth.
  x0[5] = x1[5] = 0;
  for (int k = 0; k < 6; k++) {
    f.original.values[k] = x0[k];
    f.original.values[6 + k] = x1[k];
    f.original.values[12 + k] = lone[k];
  }
  f.refined = f.original;
  for (int r = 0; r < 2; r++) {
    std::vector<float> y = Rotate(Row(f.original, r), 6);
    std::copy(y.begin(), y.end(), f.refined.values.begin() + r * 6);
  }
  VectorTable out = f.refined;
  PropagateSettings s;
  s.kind = PropagateKind::kLinear;
  EXPECT_EQ(Propagate(&out, f.moved, MovedRows(f.original, f.moved), s, nullptr), 1);
  EXPECT_NEAR(Cos(Row(out, 2), lone, 6), 1.0, 1e-5);
}

TEST(Propagate, NetworkLearnsTheMapAndLeavesRefinedRowsAlone) {
  // Words it never saw move most of the way from their original direction
  // towards the rotated one.
  Fixture f = RotatedFixture(600, 8, 500);
  VectorTable out = f.refined;
  PropagateSettings s;
  s.kind = PropagateKind::kMlp;
  s.hidden = 64;
  s.epochs = 60;
  s.batch = 32;
  s.rate = 0.003;
  std::vector<PropagateEpoch> seen;
  EXPECT_EQ(Propagate(&out, f.moved, MovedRows(f.original, f.moved), s, [&](const PropagateEpoch &e) { seen.push_back(e); }), 100);
  ASSERT_EQ(seen.size(), 60u);
  EXPECT_LT(seen.back().distance, seen.front().distance / 3);
  double before = 0, after = 0;
  for (long long r = 500; r < 600; r++) {
    std::vector<float> want = Rotate(Row(f.original, r), 8);
    before += Cos(Row(f.original, r), want.data(), 8) / 100;
    after += Cos(Row(out, r), want.data(), 8) / 100;
    // Lengths are the original rows'.
    EXPECT_NEAR(Cos(Row(out, r), Row(out, r), 8), 1.0, 1e-6);
    double n0 = 0, n1 = 0;
    for (int k = 0; k < 8; k++) {
      n0 += Row(f.original, r)[k] * Row(f.original, r)[k];
      n1 += Row(out, r)[k] * Row(out, r)[k];
    }
    EXPECT_NEAR(std::sqrt(n1), std::sqrt(n0), 1e-4);
  }
  EXPECT_LT(before, 0.6);
  EXPECT_GT(after, 0.97);
  for (long long r : {0LL, 499LL, 600LL})
    EXPECT_EQ(std::vector<float>(Row(out, r), Row(out, r) + 8), std::vector<float>(Row(f.refined, r), Row(f.refined, r) + 8)) << r;
  // The same seed gives the same rows.
  VectorTable again = f.refined;
  Propagate(&again, f.moved, MovedRows(f.original, f.moved), s, nullptr);
  EXPECT_EQ(again.values, out.values);
}

// A move no linear map can make: each word bends towards the first axis by
// the square of its second component.
std::vector<float> Bend(const float *x, int dim) {
  double n = 0;
  for (int k = 0; k < dim; k++) n += x[k] * x[k];
  std::vector<float> y(x, x + dim);
  const double second = x[1] / std::sqrt(n);
  y[0] = static_cast<float>(x[0] + 4 * second * second * std::sqrt(n));
  return y;
}

TEST(Propagate, NetworkFollowsANonlinearMoveTheLinearMapCannot) {
  const int dim = 6, words = 1200, moved = 1000;
  Fixture f;
  f.original = RandomSpace(words, dim, 0, 11);
  f.refined = f.original;
  f.moved.assign(words, 0);
  for (int r = 0; r < moved; r++) {
    std::vector<float> y = Bend(Row(f.original, r), dim);
    std::copy(y.begin(), y.end(), f.refined.values.begin() + r * dim);
    f.moved[r] = 1;
  }
  auto score = [&](PropagateKind kind) {
    VectorTable out = f.refined;
    PropagateSettings s;
    s.kind = kind;
    s.hidden = 32;
    s.epochs = 40;
    s.batch = 32;
    s.rate = 0.003;
    s.negatives = 0;
    Propagate(&out, f.moved, MovedRows(f.original, f.moved), s, nullptr);
    double mean = 0;
    for (int r = moved; r < words; r++) mean += Cos(Row(out, r), Bend(Row(f.original, r), dim).data(), dim) / (words - moved);
    return mean;
  };
  const double linear = score(PropagateKind::kLinear), network = score(PropagateKind::kMlp);
  EXPECT_LT(linear, 0.97);
  EXPECT_GT(network, 0.99) << linear;
}

TEST(Propagate, HeldOutWordsChooseTheEpochTheSameWayEveryRun) {
  // Rotated targets with as much noise of their own: a wide network learns
  // the noise of its few training words by heart, which makes later epochs
  // worse on the words it does not train on. The epoch applied is the best
  // of them, and a second run picks the same one and writes the same rows.
  Fixture f = RotatedFixture(80, 8, 60);
  const VectorTable noise = RandomSpace(60, 8, 0, 99);
  for (size_t k = 0; k < noise.values.size(); k++) f.refined.values[k] += 1.5f * noise.values[k];
  PropagateSettings s;
  s.kind = PropagateKind::kMlp;
  s.hidden = 256;
  s.epochs = 12;
  s.batch = 8;
  s.rate = 0.01;
  s.dev = 0.25;
  std::vector<PropagateEpoch> seen;
  PropagateOutcome outcome, again_outcome;
  VectorTable out = f.refined, again = f.refined;
  Propagate(&out, f.moved, MovedRows(f.original, f.moved), s, [&](const PropagateEpoch &e) { seen.push_back(e); }, &outcome);
  Propagate(&again, f.moved, MovedRows(f.original, f.moved), s, nullptr, &again_outcome);
  EXPECT_EQ(outcome.dev_words, 15);
  ASSERT_EQ(seen.size(), 12u);
  int best = 0;
  for (int e = 1; e < 12; e++)
    if (seen[e].dev_distance + seen[e].dev_margin_cost < seen[best].dev_distance + seen[best].dev_margin_cost) best = e;
  EXPECT_EQ(outcome.epoch, best + 1);
  EXPECT_LT(outcome.epoch, 12);
  EXPECT_EQ(again_outcome.epoch, outcome.epoch);
  EXPECT_EQ(again.values, out.values);
  // The rows are that epoch's: a run that stops there writes the same.
  s.epochs = outcome.epoch;
  VectorTable stopped = f.refined;
  Propagate(&stopped, f.moved, MovedRows(f.original, f.moved), s, nullptr);
  EXPECT_EQ(stopped.values, out.values);
  s.epochs = 12;
  // Without a dev share every word trains and the last epoch is applied.
  s.dev = 0;
  seen.clear();
  Propagate(&out, f.moved, MovedRows(f.original, f.moved), s, [&](const PropagateEpoch &e) { seen.push_back(e); }, &outcome);
  EXPECT_EQ(outcome.dev_words, 0);
  EXPECT_EQ(outcome.epoch, 12);
  EXPECT_EQ(seen.back().dev_distance, -1);
}

TEST(Propagate, DevShareLeavesTwoWordsOnEachSide) {
  const struct {
    size_t words;
    double share;
    size_t dev;
  } cases[] = {{100, 0.1, 10}, {100, 0, 0}, {19, 0.1, 0}, {20, 0.1, 2}, {3, 0.9, 0}, {4, 0.5, 2}, {10, 1.0, 0}};
  for (const auto &c : cases) EXPECT_EQ(DevCount(c.words, c.share), c.dev) << c.words << " " << c.share;
}

TEST(Propagate, NothingToLearnFromOrNoneAsked) {
  Fixture f = RotatedFixture(10, 4, 0);
  const struct {
    PropagateKind kind;
    std::vector<char> moved;
  } cases[] = {
      {PropagateKind::kLinear, std::vector<char>(11, 0)},
      {PropagateKind::kMlp, std::vector<char>(11, 0)},
      {PropagateKind::kNone, std::vector<char>(11, 1)},
  };
  for (const auto &c : cases) {
    VectorTable out = f.refined;
    PropagateSettings s;
    s.kind = c.kind;
    EXPECT_EQ(Propagate(&out, c.moved, MovedRows(f.original, c.moved), s, nullptr), 0);
    EXPECT_EQ(out.values, f.refined.values);
  }
  PropagateKind kind;
  EXPECT_TRUE(ParsePropagateKind("mlp", &kind));
  EXPECT_EQ(kind, PropagateKind::kMlp);
  EXPECT_FALSE(ParsePropagateKind("Linear", &kind));
}

TEST(LexiconDisjoint, DropsEveryPairTouchingAListedWord) {
  VectorTable t = RandomSpace(8, 2, 0, 1);
  t.names = {"cat", "dog", "tiger", "car", "truck", "hot", "Cold", "warm"};
  RowIndex index = MakeRowIndex(t);
  std::string dir = TempDir();
  ASSERT_EQ(mkdir((dir + "/sets").c_str(), 0700), 0);
  // A similarity set (with a comment and a capitalised word found in lower
  // case and as written) and a word list, in a directory with a file of
  // another kind that is not read.
  WriteFile(dir + "/sets/a.txt", "# word word score\nCAT\ttiger\t7.5\nhot nosuch 1\n");
  WriteFile(dir + "/sets/b.tsv", "Cold\n");
  WriteFile(dir + "/sets/README.md", "dog truck\n");
  std::vector<char> listed;
  std::string error;
  tamarisk::tool::CollectingSink sink("tamarisk-refine");
  ASSERT_TRUE(MarkListedWords(sink, dir + "/sets", index, t.words, &listed, &error)) << error;
  EXPECT_EQ(listed, (std::vector<char>{1, 0, 1, 0, 0, 1, 1, 0}));
  const std::vector<RowPair> pairs = {{0, 1}, {1, 4}, {2, 3}, {3, 4}, {5, 7}, {6, 7}, {4, 7}};
  std::vector<RowPair> kept = PairsAvoiding(pairs, listed);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].a, 1);
  EXPECT_EQ(kept[1].a, 3);
  EXPECT_EQ(kept[2].a, 4);
  for (const RowPair &p : kept) EXPECT_FALSE(listed[p.a] || listed[p.b]);
  // One file alone; a missing path is named.
  std::vector<char> one;
  ASSERT_TRUE(MarkListedWords(sink, dir + "/sets/b.tsv", index, t.words, &one, &error)) << error;
  EXPECT_EQ(one, (std::vector<char>{0, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_FALSE(MarkListedWords(sink, dir + "/nosuch", index, t.words, &one, &error));
  EXPECT_NE(error.find("nosuch"), std::string::npos);
}

// Linear propagation is the command's default; -propagate none keeps the
// rows of words in no pair as they were.
TEST(PropagateCommand, MovesOnlyWordsInNoPairAndDropsAvoidedPairs) {
  std::string dir = TempDir();
  VectorTable t = RandomSpace(30, 4, 0, 3);
  std::string error;
  ASSERT_TRUE(WriteVectorFile(dir + "/in.bin", t, true, &error)) << error;
  WriteFile(dir + "/syn.txt", "w0 w1\nw2 w3\nw4 w5\nw6 w7\nw8 w9\nw1 w2\nw3 w5\n");
  WriteFile(dir + "/ant.txt", "w0 w4\nw1 w6\nw10 w11\nw2 w9\n");
  WriteFile(dir + "/words.txt", "w10\n");
  auto run = [&](const std::string &args) {
    std::string cmd = "cd '" + dir + "' && '" REFINE_BINARY "' -vectors in.bin -synonym syn.txt -antonym ant.txt " + args +
                      " 2> err > /dev/null";
    return WEXITSTATUS(std::system(cmd.c_str()));
  };
  ASSERT_EQ(run("-output plain -quiet 1 -propagate none"), 0);
  ASSERT_EQ(run("-output linear"), 0);
  EXPECT_NE(ReadFile(dir + "/err").find("18 words in no pair propagated"), std::string::npos) << ReadFile(dir + "/err");
  ASSERT_EQ(run("-output avoid -avoid-words words.txt -propagate none"), 0);
  EXPECT_NE(ReadFile(dir + "/err").find("1 words of words.txt: 1 pairs naming them dropped"), std::string::npos)
      << ReadFile(dir + "/err");
  VectorTable plain, linear, avoid;
  ASSERT_TRUE(ReadVectorFile(dir + "/plain", &plain, &error)) << error;
  ASSERT_TRUE(ReadVectorFile(dir + "/linear", &linear, &error)) << error;
  ASSERT_TRUE(ReadVectorFile(dir + "/avoid", &avoid, &error)) << error;
  for (long long r = 0; r < 30; r++) {
    const std::vector<float> p(Row(plain, r), Row(plain, r) + 4), l(Row(linear, r), Row(linear, r) + 4),
        a(Row(avoid, r), Row(avoid, r) + 4), o(Row(t, r), Row(t, r) + 4);
    if (r < 12) {
      EXPECT_EQ(l, p) << r;  // in a pair: as the refinement left it
    } else {
      EXPECT_NE(l, p) << r;
    }
    // w10 and w11 lose their only pair and keep their vectors.
    if (r >= 10) {
      EXPECT_EQ(a, o) << r;
    }
  }
  ASSERT_EQ(run("-output x -propagate cubic -quiet 1"), 1);
  EXPECT_EQ(ReadFile(dir + "/err"), "tamarisk-refine: -propagate wants none, linear or mlp, not 'cubic'\n");
}

TEST(AttractPairs, AddedOnceAndMovedLikeSynonyms) {
  std::vector<RowPair> pairs = {{0, 1}, {2, 3}};
  AddNewPairs(&pairs, {{2, 3}, {1, 4}, {0, 1}, {1, 4}, {5, 6}});
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[2].a, 1);
  EXPECT_EQ(pairs[2].b, 4);
  EXPECT_EQ(pairs[3].a, 5);
  std::string dir = TempDir();
  VectorTable t = RandomSpace(10, 4, 0, 5);
  std::string error;
  ASSERT_TRUE(WriteVectorFile(dir + "/in.bin", t, true, &error)) << error;
  WriteFile(dir + "/syn.txt", "w0 w1\n");
  WriteFile(dir + "/hyp.txt", "w0 w1\nw1 w0\nw2 w3\n");
  std::string cmd = "cd '" + dir + "' && '" REFINE_BINARY
                    "' -vectors in.bin -synonym syn.txt -attract hyp.txt -output out -propagate none 2> err > /dev/null";
  ASSERT_EQ(WEXITSTATUS(std::system(cmd.c_str())), 0) << ReadFile(dir + "/err");
  EXPECT_NE(ReadFile(dir + "/err").find("attract pairs: 3 lines, 2 distinct pairs kept"), std::string::npos)
      << ReadFile(dir + "/err");
  EXPECT_NE(ReadFile(dir + "/err").find("4 of 10 words are in pairs"), std::string::npos) << ReadFile(dir + "/err");
}

}  // namespace
