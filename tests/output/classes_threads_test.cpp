#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "globals.h"
#include "model/model.h"
#include "output/output.h"
#include "run/run.h"
#include "test_util.h"
#include "vocab/vocab.h"

using namespace tamarisk;

namespace {

std::string ClassesWith(int threads) {
  num_threads = threads;
  std::string path = tamarisk_test::TempDir() + "/classes.txt";
  FILE *fo = fopen(path.c_str(), "wb");
  WriteClasses(fo);
  fclose(fo);
  return tamarisk_test::ReadFile(path);
}

}  // namespace

// The assignment step is shared among threads; the classes must not depend
// on how many there are.
TEST(ClassesThreads, SameClassesWhateverTheThreadCount) {
  tamarisk_test::FreshState();
  min_count = 1;
  for (int i = 0; i < 3000; i++) {
    int a = AddWordToVocab(("w" + std::to_string(i)).c_str());
    vocab[a].count = 3000 - i;
  }
  SortVocab();
  layer1_size = 16;
  classes = 100;  // enough work for the stage to use its threads
  syn0 = static_cast<real *>(malloc(vocab_size * layer1_size * sizeof(real)));
  std::mt19937 gen(7);
  std::normal_distribution<float> noise(0, 1);
  for (long long i = 0; i < vocab_size * layer1_size; i++) syn0[i] = noise(gen);
  std::string one = ClassesWith(1);
  EXPECT_EQ(ClassesWith(7), one);
  EXPECT_EQ(ClassesWith(16), one);
  // Many classes are really used, so the comparison means something.
  std::set<std::string> used;
  for (size_t p = 0; (p = one.find(' ', p)) != std::string::npos; p++) used.insert(one.substr(p, one.find('\n', p) - p));
  EXPECT_GT(used.size(), 20u);
  tamarisk::ResetGlobalState();
}
