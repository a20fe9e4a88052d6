#include "model/model.h"
#include "train/train.h"
#include "train/sampling.h"
#include "train/vecmath.h"
#include "vocab/vocab.h"

namespace tamarisk {

long long DrawNegative(unsigned long long &state) {
  long long target;
  DrawNegativeBlock(state, 1, &target, static_cast<const PlainRows *>(nullptr), 0);
  return target;
}

namespace {

// The context positions: the kept words at distance 1 .. window - shrink on
// either side of the centre, within the sentence, visited left to right.
// Clipping to the sentence first keeps a huge -window cheap.
TAMARISK_INLINE void ContextBounds(long long cursor, long long sentence_size, long long window_shrink,
                                   long long &first, long long &last) {
  const long long radius = static_cast<long long>(window) - window_shrink;
  first = std::max(cursor - radius, 0LL);
  last = std::min(cursor + radius, sentence_size - 1);
}

TAMARISK_INLINE void HsUpdate(const real *__restrict x, long long w, real *__restrict hidden_grad) {
  const long long n = layer1_size;
  const VocabEntry &entry = vocab[w];
  for (int d = 0; d < entry.code_len; d++) Prefetch(syn1 + static_cast<long long>(entry.path[d]) * n, n);
  for (int d = 0; d < entry.code_len; d++) {
    real *row = syn1 + static_cast<long long>(entry.path[d]) * n;
    real f = Dot(x, row, n);
    // Inside the range or skipped; a NaN score is skipped, never looked up.
    if (!(f > -kMaxExp && f < kMaxExp)) continue;
    real g = (1 - entry.code[d] - Sigmoid(f)) * Alpha();
    UpdateRow(hidden_grad, row, g, g, x, n);
  }
}

TAMARISK_INLINE void NegUpdate(const real *__restrict x, long long w, real *__restrict hidden_grad,
                               unsigned long long &random_state) {
  Prefetch(syn1neg + w * layer1_size, layer1_size);
  // A noise word equal to the centre word is skipped, not redrawn.
  NegativeTurns(x, w, w, 1, Alpha(), 1, PlainRows{syn1neg}, random_state, hidden_grad);
  PrefetchNextDraws(random_state, negative);
}

}  // namespace

TAMARISK_HOT long long CbowStep(long long w, const long long *sentence, long long sentence_size, long long cursor,
                                long long window_shrink, real *hidden, real *hidden_grad,
                                unsigned long long &random_state) {
  const long long n = layer1_size;
  long long context_count = 0;
  long long first, last;
  ContextBounds(cursor, sentence_size, window_shrink, first, last);
  // The word that enters the window at the next centre word.
  if (cursor + window + 1 < sentence_size) Prefetch(syn0 + sentence[cursor + window + 1] * n, n);
  for (long long p = first; p <= last; p++) {
    if (p == cursor) continue;
    Add(hidden, syn0 + sentence[p] * n, n);
    context_count++;
  }
  if (context_count == 0) return 0;
  for (long long k = 0; k < n; k++) hidden[k] /= static_cast<real>(context_count);
  if (hs) HsUpdate(hidden, w, hidden_grad);
  if (negative > 0) NegUpdate(hidden, w, hidden_grad, random_state);
  for (long long p = first; p <= last; p++) {
    if (p == cursor) continue;
    Add(syn0 + sentence[p] * n, hidden_grad, n);
  }
  return context_count;
}

TAMARISK_HOT void SkipGramStep(long long w, const long long *sentence, long long sentence_size, long long cursor,
                               long long window_shrink, real *hidden_grad, unsigned long long &random_state) {
  const long long n = layer1_size;
  long long first, last;
  ContextBounds(cursor, sentence_size, window_shrink, first, last);
  // The turns, one per context word: positions first .. last but the centre.
  const long long turns = last - first;
  auto input = [&](long long j) TAMARISK_INLINE_LAMBDA {
    const long long p = first + j;
    return syn0 + sentence[p >= cursor ? p + 1 : p] * n;
  };
  auto turn = [&](long long j, const long long *targets) TAMARISK_INLINE_LAMBDA {
    real *x = input(j);
    Zero(hidden_grad, n);
    if (hs) HsUpdate(x, w, hidden_grad);
    if (targets != nullptr) {
      ScoreCenterThenNoise(x, w, w, 1, Alpha(), 1, PlainRows{syn1neg}, targets, static_cast<int>(negative),
                           hidden_grad);
    } else if (negative > 0) {
      NegativeTurns(x, w, w, 1, Alpha(), 1, PlainRows{syn1neg}, random_state, hidden_grad);
    }
    Add(x, hidden_grad, n);
  };
  if (negative <= 0) {
    for (long long j = 0; j < turns; j++) turn(j, nullptr);
    return;
  }
  // Every turn takes `negative` draws and nothing else draws in between, so
  // the noise words of the next turns are known ahead: their rows are
  // fetched while the current turn computes.
  Prefetch(syn1neg + w * n, n);
  PipelinedSteps(turns, random_state, PlainRows{syn1neg}, input, turn);
  if (turns > 0) PrefetchNextDraws(random_state, negative);
}

}  // namespace tamarisk
