// Noise draws and the turn loop that every negative-sampling objective
// shares: score the centre word's row, then the rows of drawn noise words.
#pragma once

#include <algorithm>

#include "train/train.h"
#include "train/vecmath.h"
#include "vocab/vocab.h"

namespace tamarisk {

// Noise words are drawn in blocks: the draws do not depend on the
// parameters, so all table reads and output rows of a block can be fetched
// from memory at once instead of one cache miss after another.
constexpr int kNegativeBlock = 32;

TAMARISK_INLINE long long DrawSlot(unsigned long long state) {
  return static_cast<long long>((state >> 16) % kTableSize);
}

// The noise word of a table entry drawn with generator state `state`.
// Entry 0 is the sentence end: a word among 1 .. vocab_size - 1 is taken
// instead. With a single word there is nothing else to take.
TAMARISK_INLINE long long NoiseWord(long long entry, unsigned long long state) {
  if (entry != 0) return entry;
  return vocab_size > 1 ? static_cast<long long>(state % (vocab_size - 1) + 1) : 0;
}

// Draws `count` (at most kNegativeBlock) noise words into `targets`,
// advancing `state` once per draw, and fetches their rows of `matrix`
// (none when it is nullptr).
TAMARISK_INLINE void DrawNegativeBlock(unsigned long long &state, int count, long long *targets,
                                       const real *matrix, long long n) {
  unsigned long long states[kNegativeBlock];
  long long slots[kNegativeBlock];
  for (int i = 0; i < count; i++) {
    states[i] = NextRandom(state);
    slots[i] = DrawSlot(states[i]);
    PrefetchTableWord(slots[i]);
  }
  for (int i = 0; i < count; i++) {
    targets[i] = NoiseWord(TableWord(slots[i]), states[i]);
    if (matrix != nullptr) Prefetch(matrix + targets[i] * n, n);
  }
}

// Hints the table slots that the next centre word's noise draws will read
// if nothing else draws before them: its window shrink takes one step, then
// come the draws. A wrong guess only wastes a few prefetches.
TAMARISK_INLINE void PrefetchNextDraws(unsigned long long state, int count) {
  NextRandom(state);
  if (count > kNegativeBlock) count = kNegativeBlock;
  for (int i = 0; i < count; i++) PrefetchTableWord(DrawSlot(NextRandom(state)));
}

// The turns of one negative-sampling step: turn 0 scores input x against
// the centre word w's row of `matrix` with `center_label`, then `negative`
// noise draws score against their rows with the other label; a draw equal
// to w or `also_skip` ends its turn without being redrawn. x stays fixed;
// its gradient collects in e; an output row moves by g * weight * x.
TAMARISK_INLINE void NegativeTurns(const real *__restrict x, long long w, long long also_skip, real center_label,
                                   real rate, real weight, real *matrix, unsigned long long &random_state,
                                   real *__restrict e) {
  const long long n = layer1_size;
  long long targets[kNegativeBlock];
  long long remaining = negative;
  int count = static_cast<int>(std::min<long long>(remaining, kNegativeBlock));
  if (count > 0) DrawNegativeBlock(random_state, count, targets, matrix, n);
  {
    real *y = matrix + w * n;
    real g = SaturatedGradient(Dot(x, y, n), center_label, rate);
    UpdateRow(e, y, g, g * weight, x, n);
  }
  while (count > 0) {
    for (int i = 0; i < count; i++) {
      if (targets[i] == w || targets[i] == also_skip) continue;
      real *y = matrix + targets[i] * n;
      real g = SaturatedGradient(Dot(x, y, n), 1 - center_label, rate);
      UpdateRow(e, y, g, g * weight, x, n);
    }
    remaining -= count;
    count = static_cast<int>(std::min<long long>(remaining, kNegativeBlock));
    if (count > 0) DrawNegativeBlock(random_state, count, targets, matrix, n);
  }
}

}  // namespace tamarisk
