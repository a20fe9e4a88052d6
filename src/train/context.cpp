#include "model/model.h"
#include "train/train.h"
#include "train/sampling.h"
#include "train/vecmath.h"
#include "vocab/vocab.h"

namespace tamarisk {

long long DrawNegative(const StepParts &p, unsigned long long &state) {
  long long target;
  DrawNegativeBlock(p.table, p.vocab_size, state, 1, &target, static_cast<const PlainRows *>(nullptr), 0);
  return target;
}

namespace {

// The context positions: the kept words at distance 1 .. window - shrink on
// either side of the centre, within the sentence, visited left to right.
// Clipping to the sentence first keeps a huge -window cheap.
TAMARISK_INLINE void ContextBounds(long long win, long long cursor, long long sentence_size,
                                   long long window_shrink, long long &first, long long &last) {
  const long long radius = win - window_shrink;
  first = std::max(cursor - radius, 0LL);
  last = std::min(cursor + radius, sentence_size - 1);
}

TAMARISK_INLINE void HsUpdate(const StepParts &p, const real *__restrict x, long long w,
                              real *__restrict hidden_grad, StepLoss *loss) {
  const long long n = p.n;
  real *const nodes = p.syn1;
  const real *const exp_table = p.exp_table;
  const VocabEntry &entry = p.words[w];
  for (int d = 0; d < entry.code_len; d++) Prefetch(nodes + static_cast<long long>(entry.path[d]) * n, n);
  for (int d = 0; d < entry.code_len; d++) {
    real *row = nodes + static_cast<long long>(entry.path[d]) * n;
    real f = Dot(x, row, n);
    // Every decision's loss, also of those too sure to be trained.
    if (loss != nullptr) loss->sum += LossOf(p.loss_table, f, static_cast<real>(1 - entry.code[d]));
    // Inside the range or skipped; a NaN score is skipped, never looked up.
    if (!(f > -kMaxExp && f < kMaxExp)) continue;
    real g = (1 - entry.code[d] - Sigmoid(exp_table, f)) * p.Rate();
    UpdateRow(hidden_grad, row, g, g, x, n);
  }
  if (loss != nullptr) loss->terms += entry.code_len;
}

TAMARISK_INLINE void NegUpdate(const StepParts &p, const real *__restrict x, long long w,
                               real *__restrict hidden_grad, unsigned long long &random_state, StepLoss *loss) {
  Prefetch(p.syn1neg + w * p.n, p.n);
  // A noise word equal to the centre word is skipped, not redrawn.
  NegativeTurns(p, x, w, w, 1, p.Rate(), 1, PlainRows{p.syn1neg, p.n}, random_state, hidden_grad, loss);
  PrefetchNextDraws(p.table, random_state, p.negative);
}

}  // namespace

TAMARISK_HOT long long CbowStep(const StepParts &p, long long w, const long long *sentence, long long sentence_size,
                                long long cursor, long long window_shrink, real *hidden, real *hidden_grad,
                                unsigned long long &random_state) {
  const long long n = p.n;
  const long long win = p.window;
  real *const inputs = p.syn0;
  long long context_count = 0;
  long long first, last;
  ContextBounds(win, cursor, sentence_size, window_shrink, first, last);
  // The word that enters the window at the next centre word.
  if (cursor + win + 1 < sentence_size) Prefetch(inputs + sentence[cursor + win + 1] * n, n);
  for (long long q = first; q <= last; q++) {
    if (q == cursor) continue;
    Add(hidden, inputs + sentence[q] * n, n);
    context_count++;
  }
  if (context_count == 0) return 0;
  for (long long k = 0; k < n; k++) hidden[k] /= static_cast<real>(context_count);
  StepLoss loss;
  StepLoss *const tally = p.tally != nullptr ? &loss : nullptr;
  if (p.hs) HsUpdate(p, hidden, w, hidden_grad, tally);
  if (p.negative > 0) NegUpdate(p, hidden, w, hidden_grad, random_state, tally);
  if (tally != nullptr) p.Count(kContextLoss, loss);
  for (long long q = first; q <= last; q++) {
    if (q == cursor) continue;
    Add(inputs + sentence[q] * n, hidden_grad, n);
  }
  return context_count;
}

TAMARISK_HOT void SkipGramStep(const StepParts &p, long long w, const long long *sentence, long long sentence_size,
                               long long cursor, long long window_shrink, real *hidden_grad,
                               unsigned long long &random_state) {
  const long long n = p.n;
  const int draws = p.negative;
  const bool tree = p.hs;
  real *const inputs = p.syn0;
  const PlainRows out{p.syn1neg, n};
  StepLoss loss;
  StepLoss *const tally = p.tally != nullptr ? &loss : nullptr;
  long long first, last;
  ContextBounds(p.window, cursor, sentence_size, window_shrink, first, last);
  // The turns, one per context word: positions first .. last but the centre.
  const long long turns = last - first;
  auto input = [&](long long j) TAMARISK_INLINE_LAMBDA {
    const long long q = first + j;
    return inputs + sentence[q >= cursor ? q + 1 : q] * n;
  };
  auto turn = [&](long long j, const long long *targets) TAMARISK_INLINE_LAMBDA {
    real *x = input(j);
    Zero(hidden_grad, n);
    if (tree) HsUpdate(p, x, w, hidden_grad, tally);
    if (targets != nullptr) {
      ScoreCenterThenNoise(p.exp_table, x, w, w, 1, p.Rate(), 1, out, targets, draws, hidden_grad, tally,
                           p.loss_table);
    } else if (draws > 0) {
      NegativeTurns(p, x, w, w, 1, p.Rate(), 1, out, random_state, hidden_grad, tally);
    }
    Add(x, hidden_grad, n);
  };
  if (draws <= 0) {
    for (long long j = 0; j < turns; j++) turn(j, nullptr);
    if (tally != nullptr) p.Count(kContextLoss, loss);
    return;
  }
  // Every turn takes `negative` draws and nothing else draws in between, so
  // the noise words of the next turns are known ahead: their rows are
  // fetched while the current turn computes.
  Prefetch(out.matrix + w * n, n);
  PipelinedSteps(p, turns, random_state, out, input, turn);
  if (turns > 0) PrefetchNextDraws(p.table, random_state, draws);
  if (tally != nullptr) p.Count(kContextLoss, loss);
}

}  // namespace tamarisk
