#include "eval/analogy.h"

#include <gtest/gtest.h>

#include <cmath>

#include "eval/eval_fixture.h"

using namespace tamarisk;
using tamarisk_test::MakeSpace;

namespace {

// Unit vectors at a 0, b 90, c 30, d1 120 and d2 180 degrees. For a:b::c:?
// 3CosAdd scores d1 0.866 + 0.5 + 0 = 1.366 and d2 0 + 1 - 0.866 = 0.134
// (b itself would score 1.5 were it not excluded); 3CosMul scores d1
// 0.933 * 0.5 / 0.251 = 1.86 and d2 0.5 * 0.067 / 0.001 = 67, so the two
// methods answer differently.
Space Angles(int threads = 1) {
  auto at = [](double degrees) {
    const double r = degrees * M_PI / 180;
    return std::vector<float>{static_cast<float>(std::cos(r)), static_cast<float>(std::sin(r))};
  };
  std::vector<float> v;
  for (double deg : {0.0, 90.0, 30.0, 120.0, 180.0}) {
    std::vector<float> p = at(deg);
    v.insert(v.end(), p.begin(), p.end());
  }
  return MakeSpace({"a", "b", "c", "d1", "d2"}, 2, v, threads);
}

}  // namespace

TEST(Analogy, FileHoldsSectionsOfFourWordQuestions) {
  std::vector<AnalogySection> s;
  std::string error;
  ASSERT_TRUE(ParseAnalogies("a b c d\n: capitals \r\nx y z w\n\n:plural\tverbs\np q r s\n", "f", &s, &error))
      << error;
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].name, "");
  EXPECT_EQ(s[0].questions.size(), 1u);
  EXPECT_EQ(s[1].name, "capitals");
  EXPECT_EQ(s[1].questions[0], (std::array<std::string, 4>{"x", "y", "z", "w"}));
  EXPECT_EQ(s[2].name, "plural\tverbs");
  EXPECT_FALSE(ParseAnalogies(": s\na b c d\na b c\n", "f", &s, &error));
  EXPECT_EQ(error, "f:3: expected four words or a \": section\" line");
  EXPECT_FALSE(ParseAnalogies("a b c d e\n", "f", &s, &error));
}

TEST(Analogy, AddAndMulAnswerAsWorkedOutByHand) {
  const Space space = Angles();
  // b:a::d1:? -> c for both (c 0.366 against d2 -0.5; c 0.62 against d2 0).
  std::vector<AnalogyAnswer> all = AnswerAnalogies(space, {{0, 1, 2}, {1, 0, 3}}, 5);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].add, 3);
  EXPECT_EQ(all[0].mul, 4);
  EXPECT_EQ(all[1].add, 2);
  EXPECT_EQ(all[1].mul, 2);
  // Among the first four rows d1 is the only candidate left.
  std::vector<AnalogyAnswer> four = AnswerAnalogies(space, {{0, 1, 2}}, 4);
  EXPECT_EQ(four[0].add, 3);
  EXPECT_EQ(four[0].mul, 3);
}

TEST(Analogy, BlocksAndThreadsGiveTheSameAnswers) {
  // Every ordered triple of distinct rows of a 9-word space, answered on
  // three threads (ranges of candidates) and on one thread in chunks of
  // three candidates, must agree with each other and with a direct search.
  std::vector<float> v;
  for (int i = 0; i < 9 * 3; i++) v.push_back(static_cast<float>(std::sin(i * 1.7 + 0.3)));
  const std::vector<std::string> names = {"w0", "w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8"};
  const Space one = MakeSpace(names, 3, v, 1), three = MakeSpace(names, 3, v, 3);
  std::vector<std::array<long long, 3>> q;
  for (long long a = 0; a < 9; a++)
    for (long long b = 0; b < 9; b++)
      for (long long c = 0; c < 9; c++)
        if (a != b && b != c && a != c) q.push_back({a, b, c});
  std::vector<AnalogyAnswer> whole = AnswerAnalogies(three, q, 9);
  std::vector<AnalogyAnswer> blocks = AnswerAnalogies(one, q, 9, 3 * 9 * sizeof(float));  // 9 words x 3
  ASSERT_EQ(whole.size(), q.size());
  for (size_t i = 0; i < q.size(); i++) {
    EXPECT_EQ(blocks[i].add, whole[i].add) << i;
    EXPECT_EQ(blocks[i].mul, whole[i].mul) << i;
    // Worked out directly for each candidate in double precision.
    auto cosine = [&](long long x, long long y) {
      double s = 0, nx = 0, ny = 0;
      for (int k = 0; k < 3; k++) {
        s += v[x * 3 + k] * v[y * 3 + k];
        nx += v[x * 3 + k] * v[x * 3 + k];
        ny += v[y * 3 + k] * v[y * 3 + k];
      }
      return s / std::sqrt(nx * ny);
    };
    double best = -1e9;
    long long add = -1;
    for (long long x = 0; x < 9; x++) {
      if (x == q[i][0] || x == q[i][1] || x == q[i][2]) continue;
      const double s = cosine(x, q[i][1]) - cosine(x, q[i][0]) + cosine(x, q[i][2]);
      if (s > best + 1e-5) {
        best = s;
        add = x;
      } else if (s > best - 1e-5) {
        add = -2;  // a near tie: float rounding may pick either
      }
    }
    if (add >= 0) {
      EXPECT_EQ(whole[i].add, add) << i;
    }
  }
}

TEST(Analogy, SectionsCountCoveredAndCorrectQuestions) {
  const Space space = Angles();
  std::vector<AnalogySection> s;
  std::string error;
  ASSERT_TRUE(ParseAnalogies(": s1\na b c d1\nA B C D2\n: s2\na b c zz\nb a d1 c\n", "f", &s, &error));
  AnalogyResult r = EvaluateAnalogies(space, s, 30000);
  EXPECT_EQ(r.top, 5);
  ASSERT_EQ(r.sections.size(), 2u);
  const AnalogyScore &s1 = r.sections[0], &s2 = r.sections[1];
  EXPECT_EQ(s1.name, "s1");
  EXPECT_EQ(s1.questions, 2);
  EXPECT_EQ(s1.covered, 2);
  EXPECT_EQ(s1.add_correct, 1);  // d1
  EXPECT_EQ(s1.mul_correct, 1);  // d2
  EXPECT_EQ(s2.questions, 2);
  EXPECT_EQ(s2.covered, 1);
  EXPECT_EQ(s2.add_correct, 1);
  EXPECT_EQ(s2.mul_correct, 1);
  EXPECT_EQ(r.total.questions, 4);
  EXPECT_EQ(r.total.covered, 3);
  EXPECT_EQ(r.total.add_correct, 2);
  EXPECT_EQ(r.total.mul_correct, 2);
  EXPECT_EQ(r.missing_words, (std::vector<std::string>{"zz"}));
  // With the first four words only, a question about d2 is left out.
  AnalogyResult four = EvaluateAnalogies(space, s, 4);
  EXPECT_EQ(four.sections[0].covered, 1);
  EXPECT_EQ(four.sections[0].add_correct, 1);
  EXPECT_EQ(four.sections[0].mul_correct, 1);
  EXPECT_EQ(four.missing_words, (std::vector<std::string>{"D2", "zz"}));
}
