#include <algorithm>
#include <atomic>

#include "base/parallel.h"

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

// Rows [first, last) of `m` that are in use.
bool MatrixRowsUsable(const ModelMatrix &m, long long first, long long last) {
  const real *data = m.data();
  if (data == nullptr) return true;
  for (long long r = std::max(first, 0LL); r < std::min(last, RowsInUse(m)); r++) {
    if (!RowUsable(data + r * layer1_size, layer1_size)) return false;
  }
  return true;
}

}  // namespace

bool SampleRowsUsable(long long word) {
  // The most frequent words (index 1 on) take part in nearly every step, as
  // context and as noise, so a divergence reaches their rows first; the
  // root's row is in every hierarchical-softmax walk; the first relations'
  // vectors are those of the most frequent relations.
  constexpr long long kRows = 8;
  for (const ModelMatrix &m : ModelMatrices()) {
    switch (m.rows) {
      case MatrixRows::kWords:
        if (!MatrixRowsUsable(m, 1, 1 + kRows) || !MatrixRowsUsable(m, word, word + 1)) return false;
        break;
      case MatrixRows::kInnerNodes:
        if (!MatrixRowsUsable(m, RowsInUse(m) - 1, RowsInUse(m))) return false;
        break;
      case MatrixRows::kRelations:
        if (!MatrixRowsUsable(m, 0, kRows)) return false;
        break;
    }
  }
  return true;
}

bool AllRowsUsable() {
  // Every row of every matrix, after training: on the training threads, as
  // it reads the whole model once.
  for (const ModelMatrix &m : ModelMatrices()) {
    std::atomic<bool> usable{true};
    ParallelFor(RowsInUse(m), std::max(1, num_threads), 16384, [&](long long first, long long last) {
      if (!MatrixRowsUsable(m, first, last)) usable.store(false, std::memory_order_relaxed);
    });
    if (!usable.load()) return false;
  }
  return true;
}

}  // namespace tamarisk
