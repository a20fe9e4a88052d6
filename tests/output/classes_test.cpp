// Word classes: the k-means stage and the class file of a run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "globals.h"
#include "model/model.h"
#include "output/output.h"
#include "run/run.h"
#include "test_util.h"
#include "vocab/vocab.h"

using namespace tamarisk;
using namespace tamarisk_test;

namespace {

struct ClassCase {
  const char *name;
  long long classes;
  std::vector<std::vector<float>> vectors;  // row i is word i
  const char *expected;                     // class of word i, one digit each
};

// Runs WriteClasses on words "a", "b", ... with the given 2-d rows.
std::string Classes(const ClassCase &c) {
  FreshState();
  EditSettings().layer1_size = 2;
  EditSettings().classes = c.classes;
  ClearWordIndex(EditVocabulary());
  for (size_t i = 0; i < c.vectors.size(); i++) {
    std::string word(1, static_cast<char>('a' + i));
    AddWordToVocab(EditVocabulary(), word.c_str());
  }
  EditModel().syn0 = static_cast<real *>(calloc(vocab_size * layer1_size, sizeof(real)));
  for (size_t i = 0; i < c.vectors.size(); i++) {
    syn0[i * 2] = c.vectors[i][0];
    syn0[i * 2 + 1] = c.vectors[i][1];
  }
  std::string path = TempDir() + "/classes.txt";
  FILE *f = fopen(path.c_str(), "wb");
  WriteClasses(EditSettings(), EditVocabulary(), EditModel(), f);
  fclose(f);
  ResetGlobalState();
  return ReadFile(path);
}

std::string ExpectedFile(const ClassCase &c) {
  std::string out;
  for (size_t i = 0; c.expected[i]; i++) {
    out += static_cast<char>('a' + i);
    out += ' ';
    out += c.expected[i];
    out += '\n';
  }
  return out;
}

class KMeans : public ::testing::TestWithParam<ClassCase> {};

TEST_P(KMeans, AssignsAsWorkedOut) { EXPECT_EQ(Classes(GetParam()), ExpectedFile(GetParam())); }

INSTANTIATE_TEST_SUITE_P(
    Cases, KMeans,
    ::testing::Values(
        // Start a0 b1 c0 d1. Iteration 1: class 0 = a + c = (1, 2), class 1 =
        // b + d = (2, 1.2); unit directions (.447, .894) and (.857, .514).
        // a: .447 < .857 -> 1; b: .894 > .514 -> 0; c -> 0; d: 1.07 < 1.82 -> 1.
        // Iteration 2: class 0 = (0, 3), class 1 = (3, .2): same assignment,
        // which then holds. Any other start (all in 0, or a b | c d) ends
        // elsewhere.
        ClassCase{"TwoClusters", 2, {{1, 0}, {0, 1}, {0, 2}, {2, 0.2f}}, "1001"},
        // Start a0 b1 c0 d1 e0: class 0 = (2, 0), class 1 = (3, 0), the same
        // direction, so every word ties and takes class 0 (e too: -1 and -1).
        // Class 1 is then empty: its NaN centroid never wins, so e stays in
        // class 0 at similarity -1 although a zero centroid would give it 0.
        ClassCase{"TiesAndEmptyClass", 2, {{1, 0}, {1, 0}, {2, 0}, {2, 0}, {-1, 0}}, "00000"},
        // Centroids (1, 0) and (.6, .8); e = (-20, 0) scores -20 and -12,
        // both at most -10, so it falls to class 0 rather than the better 1.
        ClassCase{"AllSimilaritiesBelowStartGoToZero", 2, {{30, 0}, {6, 8}, {30, 0}, {6, 8}, {-20, 0}}, "01010"},
        // Classes 3 .. 5 never get a member.
        ClassCase{"MoreClassesThanWords", 6, {{1, 0}, {0, 1}, {-1, 0}}, "012"},
        // Slow to settle: one or two words change class in every iteration
        // up to the 11th; after 9, 10 and 11 iterations the results are
        // 1011111110100111, 1111111110100111 and 1101111110100111 (the
        // closest call on the way is 0.018 apart), so only exactly ten
        // iterations give this line.
        ClassCase{"ExactlyTenIterations",
                  2,
                  {{3.5f, 4.5f},
                   {-0.9f, 2.0f},
                   {0.6f, -1.0f},
                   {3.1f, 2.1f},
                   {1.4f, 2.4f},
                   {3.7f, 4.0f},
                   {5.4f, 5.1f},
                   {6.5f, 4.0f},
                   {1.8f, 3.3f},
                   {-2.8f, -0.8f},
                   {0.1f, 3.2f},
                   {-0.2f, -0.8f},
                   {0.2f, -0.8f},
                   {3.6f, 1.6f},
                   {1.9f, 4.6f},
                   {1.5f, 2.0f}},
                  "1111111110100111"}),
    [](const auto &test) { return std::string(test.param.name); });

// --- the class file of a run ----------------------------------------------

class ClassRun : public ::testing::TestWithParam<int> {};

TEST_P(ClassRun, OneLinePerWordInVocabularyOrderAndNothingElse) {
  const int k = GetParam();
  const std::string dir = TempDir();
  WriteFile(dir + "/corpus.txt", "a b c a b a d e\nf a b c\nd e f a\n");
  WriteFile(dir + "/tri.txt", "a is b\nc is d\n");
  RunResult r = RunTamarisk("-train corpus.txt -output cls.txt -save-vocab vocab.txt -triplet tri.txt -size 4 "
                            "-min-count 1 -threads 1 -iter 1 -debug 0 -classes " +
                                std::to_string(k),
                            dir);
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> vocab_lines = Lines(ReadFile(dir + "/vocab.txt"));
  std::vector<std::string> class_lines = Lines(ReadFile(dir + "/cls.txt"));
  ASSERT_EQ(vocab_lines.size(), 7u);  // </s> and a .. f
  ASSERT_EQ(class_lines.size(), vocab_lines.size());
  for (size_t i = 0; i < class_lines.size(); i++) {
    std::string word = vocab_lines[i].substr(0, vocab_lines[i].find(' '));
    const std::string &line = class_lines[i];
    ASSERT_EQ(line.rfind(word + " ", 0), 0u) << line;
    const std::string id = line.substr(word.size() + 1);
    ASSERT_FALSE(id.empty());
    ASSERT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << line;
    const int c = std::stoi(id);
    if (k == 1) {
      EXPECT_EQ(c, 0) << line;
    }
    // Classes beyond the number of words start empty and stay so.
    EXPECT_LT(c, std::min<int>(k, static_cast<int>(vocab_lines.size()))) << line;
  }
  EXPECT_TRUE(Exists(dir + "/cls.txt.theta"));
  EXPECT_EQ(ReadFile(dir + "/cls.txt.theta"), "");
  EXPECT_FALSE(Exists(dir + "/relation.vec"));
  EXPECT_FALSE(Exists(dir + "/relation2id"));
}

INSTANTIATE_TEST_SUITE_P(Counts, ClassRun, ::testing::Values(1, 3, 50));

TEST(ClassOption, NegativeCountIsRefused) {
  const std::string dir = TempDir();
  WriteFile(dir + "/corpus.txt", "a b c\n");
  RunResult r = RunTamarisk("-train corpus.txt -output cls.txt -min-count 1 -threads 1 -classes -3", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("-classes"), std::string::npos) << r.output;
}

}  // namespace
