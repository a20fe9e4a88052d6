#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "globals.h"
#include "run/run.h"
#include "test_util.h"
#include "vocab/vocab.h"

using namespace tamarisk;

namespace {

// The table filled slot by slot, as the rule states it.
std::vector<int> ReferenceTable(const std::vector<long long> &counts) {
  const long long v = static_cast<long long>(counts.size());
  std::vector<int> t(kTableSize);
  double sum = 0;
  for (long long c : counts) sum += pow(static_cast<double>(c), 0.75);
  long long i = 0;
  double d = pow(static_cast<double>(counts[0]), 0.75) / sum;
  for (long long a = 0; a < kTableSize; a++) {
    t[a] = static_cast<int>(i);
    if (a / static_cast<double>(kTableSize) > d) {
      i++;
      if (i < v) d += pow(static_cast<double>(counts[i]), 0.75) / sum;
    }
    if (i >= v) i = v - 1;
  }
  return t;
}

}  // namespace

// Filling whole runs at once must give exactly the slot-by-slot table, for
// ordinary counts, counts of 0, shares below one slot, a negative count
// (NaN shares) and all-zero counts.
TEST(UnigramReference, RunsEqualTheSlotBySlotRule) {
  std::mt19937 gen(99);
  std::vector<std::vector<long long>> cases = {{1, 1}, {3, 0, 2}, {0, 0, 0}, {7, -3, 2, 2}};
  std::vector<long long> zipf;
  for (int r = 1; r <= 200000; r++) zipf.push_back(200000000LL / r);
  cases.push_back(zipf);
  std::vector<long long> mixed;
  for (int r = 0; r < 5000; r++) mixed.push_back(gen() % 4 == 0 ? 0 : static_cast<long long>(gen() % 1000000));
  cases.push_back(mixed);
  for (const auto &counts : cases) {
    tamarisk_test::FreshState();
    tamarisk_test::AddNumberedWords(counts);
    InitUnigramTable(EditVocabulary());
    std::vector<int> expected = ReferenceTable(counts);
    long long mismatch = -1;
    for (long long a = 0; a < kTableSize && mismatch < 0; a++) {
      if (TableWord(NoiseTableOf(EditVocabulary()), a) != expected[a]) mismatch = a;
    }
    EXPECT_EQ(mismatch, -1) << counts.size() << " words: slot " << mismatch;
    ResetGlobalState();
  }
}
