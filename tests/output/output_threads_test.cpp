#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "globals.h"
#include "model/model.h"
#include "output/output.h"
#include "run/run.h"
#include "test_util.h"
#include "vocab/vocab.h"

using namespace tamarisk;

namespace {

std::string ClassesWith(int threads) {
  EditSettings().num_threads = threads;
  std::string path = tamarisk_test::TempDir() + "/classes.txt";
  FILE *fo = fopen(path.c_str(), "wb");
  WriteClasses(EditSettings(), EditVocabulary(), EditModel(), fo);
  fclose(fo);
  return tamarisk_test::ReadFile(path);
}

// The vector file followed by the theta file, written with `threads`.
std::string VectorsWith(int threads) {
  EditSettings().num_threads = threads;
  std::string dir = tamarisk_test::TempDir();
  FILE *fo = fopen((dir + "/v").c_str(), "wb");
  FILE *ft = fopen((dir + "/v.theta").c_str(), "w");
  WriteVectors(EditSettings(), EditVocabulary(), EditModel(), fo, ft);
  fclose(fo);
  fclose(ft);
  return tamarisk_test::ReadFile(dir + "/v") + "|" + tamarisk_test::ReadFile(dir + "/v.theta");
}

// A vocabulary_size x layer1_size matrix of normal noise.
real *RandomMatrix(unsigned seed) {
  real *m = static_cast<real *>(malloc(vocab_size * layer1_size * sizeof(real)));
  std::mt19937 gen(seed);
  std::normal_distribution<float> noise(0, 1);
  for (long long i = 0; i < vocab_size * layer1_size; i++) m[i] = noise(gen);
  return m;
}

// 3000 sorted words (enough for several batches of every stage) and a
// random matrix of `size` columns for them.
real *RandomWords(long long size, unsigned seed) {
  tamarisk_test::FreshState();
  EditSettings().min_count = 1;
  std::vector<long long> counts;
  for (int i = 0; i < 3000; i++) counts.push_back(3000 - i);
  tamarisk_test::AddNumberedWords(counts);
  SortVocab(EditVocabulary(), EditSettings());
  EditSettings().layer1_size = size;
  return RandomMatrix(seed);
}

}  // namespace

// Records are formatted by several threads in batches; the files must be
// the bytes of one record after the other, in word order.
TEST(OutputThreads, SameVectorFilesWhateverTheThreadCount) {
  EditModel().syn0 = RandomWords(5, 3);
  EditModel().syn1neg = RandomMatrix(6);
  for (int form : {0, 1}) {
    EditSettings().binary = form;
    std::string one = VectorsWith(1);
    // Spot checks that the single-thread file is what it should be.
    ASSERT_EQ(one.rfind("3000 5\n", 0), 0u);
    EXPECT_NE(one.find("\nw2999 "), std::string::npos);
    EXPECT_EQ(VectorsWith(7), one) << "binary " << form;
    EXPECT_EQ(VectorsWith(64), one) << "binary " << form;
  }
  ResetGlobalState();
}

// The assignment step is shared among threads; the classes must not depend
// on how many there are.
TEST(OutputThreads, SameClassesWhateverTheThreadCount) {
  EditModel().syn0 = RandomWords(16, 7);
  EditSettings().classes = 100;  // enough work for the stage to use its threads
  std::string one = ClassesWith(1);
  EXPECT_EQ(ClassesWith(7), one);
  EXPECT_EQ(ClassesWith(16), one);
  // Many classes are really used, so the comparison means something.
  std::set<std::string> used;
  for (size_t p = 0; (p = one.find(' ', p)) != std::string::npos; p++) used.insert(one.substr(p, one.find('\n', p) - p));
  EXPECT_GT(used.size(), 20u);
  tamarisk::ResetGlobalState();
}
