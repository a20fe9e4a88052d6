#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/fatal.h"
#include "base/memory.h"
#include "vocab/vocab.h"

namespace tamarisk {

int *table = nullptr;

namespace {

// The first slot a >= begin whose fraction a / 10^8, in double precision,
// is strictly greater than d; kTableSize when there is none (d NaN or at
// least 1). The fraction grows with a, so a guess from d * 10^8 needs only a
// step or two of correction.
long long FirstSlotAbove(long long begin, double d) {
  auto above = [d](long long a) { return a / static_cast<double>(kTableSize) > d; };
  if (above(begin)) return begin;
  if (!(d < 1)) return kTableSize;  // NaN, or a share no slot exceeds
  long long a = static_cast<long long>(floor(d * static_cast<double>(kTableSize)));
  if (a < begin) a = begin;
  while (a > begin && above(a - 1)) a--;
  while (a < kTableSize && !above(a)) a++;
  return a;
}

}  // namespace

void InitUnigramTable() {
  const double power = 0.75;
  table = static_cast<int *>(AllocAligned(kTableSize * sizeof(int)));
  if (table == nullptr) Fatal("Memory allocation failed");
  if (vocab_size <= 0) {
    // Nothing to draw from; no centre word can ask for a draw either.
    for (long long a = 0; a < kTableSize; a++) table[a] = 0;
    return;
  }
  double train_words_pow = 0;
  for (long long a = 0; a < vocab_size; a++) train_words_pow += pow(static_cast<double>(vocab[a].count), power);
  // Slot by slot, word i keeps the slots up to and including the first one
  // whose fraction a / 10^8 exceeds d, the cumulative share of words 0 .. i,
  // and the next word starts one slot later. Each run's end is found
  // directly and the run filled at once; the result is the same slots.
  long long begin = 0;
  double d1 = 0;
  for (long long i = 0; i < vocab_size - 1 && begin < kTableSize; i++) {
    d1 += pow(static_cast<double>(vocab[i].count), power) / train_words_pow;
    long long end = FirstSlotAbove(begin, d1);
    if (end >= kTableSize) end = kTableSize - 1;
    std::fill(table + begin, table + end + 1, static_cast<int>(i));
    begin = end + 1;
  }
  // The last word, and every slot left over, hold vocab_size - 1.
  if (begin < kTableSize) std::fill(table + begin, table + kTableSize, static_cast<int>(vocab_size - 1));
}

}  // namespace tamarisk
