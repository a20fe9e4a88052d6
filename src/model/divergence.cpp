#include <algorithm>

#include "model/model.h"
#include "vocab/vocab.h"

namespace tamarisk {

namespace {

// The squared length in single precision, as the training scores are
// computed: when it overflows (components beyond about 1e19) or is NaN,
// every score of the row is meaningless, so the run has diverged. Trained
// rows are of order 1, so no sound run comes near the limit.
bool RowUsable(const real *row, long long n) {
  real s = 0;
  for (long long k = 0; k < n; k++) s += row[k] * row[k];
  return s <= 3.4e38f;  // false for inf and NaN
}

bool MatrixRowsUsable(const real *m, long long first, long long last) {
  if (m == nullptr) return true;
  for (long long r = std::max(first, 0LL); r < std::min(last, vocab_size); r++) {
    if (!RowUsable(m + r * layer1_size, layer1_size)) return false;
  }
  return true;
}

bool RelationRowsUsable(long long last) {
  for (long long r = 0; r < std::min<long long>(last, static_cast<long long>(syn2.size())); r++) {
    if (!RowUsable(syn2[r].data(), layer1_size)) return false;
  }
  return true;
}

}  // namespace

bool SampleRowsUsable(long long word) {
  // The most frequent words (index 1 on) take part in nearly every step, as
  // context and as noise, so a divergence reaches their rows first; the
  // root's row is in every hierarchical-softmax walk.
  constexpr long long kRows = 8;
  const real *mats[] = {syn0, syn1neg, syn1lex, syn1rel};
  for (const real *m : mats) {
    if (!MatrixRowsUsable(m, 1, 1 + kRows)) return false;
    if (!MatrixRowsUsable(m, word, word + 1)) return false;
  }
  if (!MatrixRowsUsable(syn1, vocab_size - 2, vocab_size - 1)) return false;
  return RelationRowsUsable(kRows);
}

bool AllRowsUsable() {
  const real *mats[] = {syn0, syn1, syn1neg, syn1lex, syn1rel};
  for (const real *m : mats) {
    if (!MatrixRowsUsable(m, 0, vocab_size)) return false;
  }
  return RelationRowsUsable(static_cast<long long>(syn2.size()));
}

}  // namespace tamarisk
