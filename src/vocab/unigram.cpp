#include <cmath>
#include <cstdlib>

#include "cli/cli.h"
#include "vocab/vocab.h"

namespace tamarisk {

int *table = nullptr;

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
  long long i = 0;
  double d1 = pow(static_cast<double>(vocab[i].count), power) / train_words_pow;
  for (long long a = 0; a < kTableSize; a++) {
    table[a] = static_cast<int>(i);
    if (a / static_cast<double>(kTableSize) > d1) {
      i++;
      // Past the last word the shares no longer matter.
      if (i < vocab_size) d1 += pow(static_cast<double>(vocab[i].count), power) / train_words_pow;
    }
    if (i >= vocab_size) i = vocab_size - 1;
  }
}

}  // namespace tamarisk
