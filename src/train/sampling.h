// Noise draws and the turn loop that every negative-sampling objective
// shares: score the centre word's row, then the rows of drawn noise words.
#pragma once

#include <algorithm>
#include <cmath>

#include "train/train.h"
#include "train/vecmath.h"
#include "vocab/vocab.h"

namespace tamarisk {

// Noise words are drawn in blocks: the draws do not depend on the
// parameters, so all table reads and output rows of a block can be fetched
// from memory at once instead of one cache miss after another.
constexpr int kNegativeBlock = 32;

// Where the output rows of a step live. PlainRows: row t of one shared
// matrix. CopiedRows: the same, except that noise words below `count` use
// a worker's private copy of their rows (see RowCopy): Updated(t, gx),
// after an update of t's row by gx times the input, merges it once its
// updates have moved it far enough. Without a copy (count 0) it is
// PlainRows. The centre word's row is always the shared one: a word's
// list pulls it towards the inputs step after step, it stays in the
// worker's cache meanwhile anyway, and copies of it pulled by several
// workers at once make training diverge.
struct PlainRows {
  real *matrix;
  long long n;
  TAMARISK_INLINE real *Row(long long t) const { return matrix + t * n; }
  TAMARISK_INLINE real *CenterRow(long long t) const { return matrix + t * n; }
  TAMARISK_INLINE void Updated(long long, real) const {}
};
struct CopiedRows {
  real *matrix;
  RowCopy *copy;
  real *rows;
  long long count;
  long long n;
  explicit CopiedRows(real *m, long long values, RowCopy *c)
      : matrix(m),
        copy(c),
        rows(c != nullptr ? c->rows.get() : nullptr),
        count(c != nullptr ? c->count : 0),
        n(values) {}
  TAMARISK_INLINE real *Row(long long t) const { return (t < count ? rows : matrix) + t * n; }
  TAMARISK_INLINE real *CenterRow(long long t) const { return matrix + t * n; }
  TAMARISK_INLINE void Updated(long long t, real gx) const {
    if (t < count && (copy->moved[t] += std::fabs(gx)) >= kRowMergeMove) MergeCopiedRow(*copy, t);
  }
};

TAMARISK_INLINE long long DrawSlot(unsigned long long state) {
  return static_cast<long long>((state >> 16) % kTableSize);
}

// The noise word of a table entry drawn with generator state `state`.
// Entry 0 is the sentence end: a word among 1 .. vocab_size - 1 is taken
// instead. With a single word there is nothing else to take.
TAMARISK_INLINE long long NoiseWord(long long entry, unsigned long long state, long long words) {
  if (entry != 0) return entry;
  return words > 1 ? static_cast<long long>(state % (words - 1) + 1) : 0;
}

// Draws `count` (at most kNegativeBlock) noise words into `targets`,
// advancing `state` once per draw, and fetches their rows of `matrix`
// (none when it is nullptr).
template <typename Rows>
TAMARISK_INLINE void DrawNegativeBlock(const NoiseTable &noise, long long words, unsigned long long &state,
                                       int count, long long *targets, const Rows *matrix, long long n) {
  unsigned long long states[kNegativeBlock];
  long long slots[kNegativeBlock];
  for (int i = 0; i < count; i++) {
    states[i] = NextRandom(state);
    slots[i] = DrawSlot(states[i]);
    PrefetchTableWord(noise, slots[i]);
  }
  for (int i = 0; i < count; i++) {
    targets[i] = NoiseWord(TableWord(noise, slots[i]), states[i], words);
    if (matrix != nullptr) Prefetch(matrix->Row(targets[i]), n);
  }
}

// Hints the table slots that the next centre word's noise draws will read
// if nothing else draws before them: its window shrink takes one step, then
// come the draws. A wrong guess only wastes a few prefetches.
TAMARISK_INLINE void PrefetchNextDraws(const NoiseTable &noise, unsigned long long state, int count) {
  NextRandom(state);
  if (count > kNegativeBlock) count = kNegativeBlock;
  for (int i = 0; i < count; i++) PrefetchTableWord(noise, DrawSlot(NextRandom(state)));
}

// The turns of one negative-sampling step: turn 0 scores input x against
// the centre word w's row of `matrix` with `center_label`, then the noise
// words `targets[0 .. count)` score against their rows with the other
// label; a noise word equal to w or `also_skip` ends its turn without being
// redrawn. x stays fixed; its gradient collects in e; an output row moves by
// g * weight * x. With `loss`, the loss of every score is added to it (from
// `loss_table`).
template <typename Rows>
TAMARISK_INLINE void ScoreCenterThenNoise(const real *exp_table, const real *__restrict x, long long w,
                                          long long also_skip, real center_label, real rate, real weight,
                                          const Rows &matrix, const long long *targets, int count,
                                          real *__restrict e, StepLoss *loss = nullptr,
                                          const real *loss_table = nullptr) {
  const long long n = matrix.n;
  // The rows of the turns, the centre word's first. When no row comes
  // twice, no turn changes a row that another turn reads, so all scores can
  // be taken before any update: their loads then overlap instead of each
  // waiting behind the previous turn. The arithmetic is the same.
  real *rows[kNegativeBlock + 1];
  real labels[kNegativeBlock + 1];
  long long words[kNegativeBlock + 1];  // of the noise turns, from 1
  int turns = 0;
  bool repeated = false;
  rows[turns] = matrix.CenterRow(w);
  labels[turns++] = center_label;
  for (int i = 0; i < count; i++) {
    if (targets[i] == w || targets[i] == also_skip) continue;
    real *y = matrix.Row(targets[i]);
    for (int t = 1; t < turns; t++) repeated |= rows[t] == y;
    words[turns] = targets[i];
    rows[turns] = y;
    labels[turns++] = 1 - center_label;
  }
  if (repeated) {
    for (int t = 0; t < turns; t++) {
      const real f = Dot(x, rows[t], n);
      if (loss != nullptr) loss->sum += LossOf(loss_table, f, labels[t]);
      real g = SaturatedGradient(exp_table, f, labels[t], rate);
      UpdateRow(e, rows[t], g, g * weight, x, n);
      if (t > 0) matrix.Updated(words[t], g * weight);
    }
    if (loss != nullptr) loss->terms += turns;
    return;
  }
  real g[kNegativeBlock + 1], gx[kNegativeBlock + 1];
  DotRows(x, rows, turns, n, g);
  if (loss != nullptr) {
    real sum = 0;
    for (int t = 0; t < turns; t++) sum += LossOf(loss_table, g[t], labels[t]);
    loss->sum += sum;
    loss->terms += turns;
  }
  for (int t = 0; t < turns; t++) {
    g[t] = SaturatedGradient(exp_table, g[t], labels[t], rate);
    gx[t] = g[t] * weight;
  }
  for (int t = 0; t < turns; t++) UpdateRow(e, rows[t], g[t], gx[t], x, n);
  for (int t = 1; t < turns; t++) matrix.Updated(words[t], gx[t]);
}

// One whole step: the `negative` draws, fetched block by block, then the
// turns.
template <typename Rows>
TAMARISK_INLINE void NegativeTurns(const StepParts &p, const real *__restrict x, long long w, long long also_skip,
                                   real center_label, real rate, real weight, const Rows &matrix,
                                   unsigned long long &random_state, real *__restrict e,
                                   StepLoss *loss = nullptr) {
  const long long n = matrix.n;
  const real *const exp_table = p.exp_table;
  const NoiseTable noise = p.table;
  const long long words = p.vocab_size;
  long long targets[kNegativeBlock];
  long long remaining = p.negative;
  int count = static_cast<int>(std::min<long long>(remaining, kNegativeBlock));
  if (count > 0) DrawNegativeBlock(noise, words, random_state, count, targets, &matrix, n);
  ScoreCenterThenNoise(exp_table, x, w, also_skip, center_label, rate, weight, matrix, targets, count, e, loss,
                       p.loss_table);
  remaining -= count;
  while (remaining > 0) {
    count = static_cast<int>(std::min<long long>(remaining, kNegativeBlock));
    DrawNegativeBlock(noise, words, random_state, count, targets, &matrix, n);
    // Only noise turns are left: the centre word's turn came first.
    for (int i = 0; i < count; i++) {
      if (targets[i] == w || targets[i] == also_skip) continue;
      real *y = matrix.Row(targets[i]);
      const real f = Dot(x, y, n);
      if (loss != nullptr) {
        loss->sum += LossOf(p.loss_table, f, 1 - center_label);
        loss->terms++;
      }
      real g = SaturatedGradient(exp_table, f, 1 - center_label, rate);
      UpdateRow(e, y, g, g * weight, x, n);
      matrix.Updated(targets[i], g * weight);
    }
    remaining -= count;
  }
}

// The noise draws of one step of a knowledge list, made ahead of the step.
struct StepDraws {
  unsigned long long states[kNegativeBlock];
  long long slots[kNegativeBlock];
  long long targets[kNegativeBlock];  // -1 until known
};

// Runs the steps 0 .. m-1 of a centre word's knowledge list. A list is
// fixed and every step takes exactly `negative` draws from the generator,
// so the noise words and the rows of later steps are known before the
// current one runs. While step j computes, the table buckets of step j + 3
// are fetched, those of step j + 2 read (and the runs they point to
// fetched), the noise words of step j + 1 completed and its rows (the noise
// rows of `matrix` and the input row `input(j + 1)`) fetched, so no load
// waits for memory. `step(j, targets)` runs step j on its noise words; with
// more than kNegativeBlock noise words a step draws its own and gets
// nullptr. The generator ends where step-by-step drawing leaves it.
template <typename Rows, typename Input, typename Step>
TAMARISK_INLINE void PipelinedSteps(const StepParts &p, long long m, unsigned long long &random_state,
                                    const Rows &matrix, Input input, Step step) {
  const long long n = matrix.n;
  if (p.negative > kNegativeBlock) {
    for (long long j = 0; j < m; j++) step(j, static_cast<const long long *>(nullptr));
    return;
  }
  const int count = p.negative;
  const NoiseTable noise = p.table;
  const long long words = p.vocab_size;
  constexpr int kDepth = 4;
  StepDraws ahead[kDepth];
  auto draw = [&](StepDraws &d) TAMARISK_INLINE_LAMBDA {
    for (int i = 0; i < count; i++) {
      d.states[i] = NextRandom(random_state);
      d.slots[i] = DrawSlot(d.states[i]);
      PrefetchTableWord(noise, d.slots[i]);
    }
  };
  auto bucket = [&](StepDraws &d) TAMARISK_INLINE_LAMBDA {
    for (int i = 0; i < count; i++) {
      const int b = noise.buckets[d.slots[i] >> noise.shift];
      if (b >= 0) {
        d.targets[i] = NoiseWord(BucketWord(b, d.slots[i], noise.shift), d.states[i], words);
        Prefetch(matrix.Row(d.targets[i]), n);
      } else {
        d.targets[i] = -1;
        PrefetchLine(noise.runs + (-1 - b));
      }
    }
  };
  auto resolve = [&](StepDraws &d, long long j) TAMARISK_INLINE_LAMBDA {
    for (int i = 0; i < count; i++) {
      if (d.targets[i] >= 0) continue;
      d.targets[i] = NoiseWord(TableWord(noise, d.slots[i]), d.states[i], words);
      Prefetch(matrix.Row(d.targets[i]), n);
    }
    Prefetch(input(j), n);
  };
  for (long long j = 0; j < m && j < 3; j++) draw(ahead[j]);
  for (long long j = 0; j < m && j < 2; j++) bucket(ahead[j]);
  if (m > 0) resolve(ahead[0], 0);
  for (long long j = 0; j < m; j++) {
    if (j + 3 < m) draw(ahead[(j + 3) % kDepth]);
    if (j + 2 < m) bucket(ahead[(j + 2) % kDepth]);
    if (j + 1 < m) resolve(ahead[(j + 1) % kDepth], j + 1);
    step(j, static_cast<const long long *>(ahead[j % kDepth].targets));
  }
}

}  // namespace tamarisk
