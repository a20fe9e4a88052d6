#include <algorithm>
#include <atomic>

#include "base/parallel.h"

#include "knowledge/knowledge.h"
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

// Rows [first, last) of `data`, of `in_use` rows of n values, that are in use.
bool MatrixRowsUsable(const real *data, long long in_use, long long n, long long first, long long last) {
  if (data == nullptr) return true;
  for (long long r = std::max(first, 0LL); r < std::min(last, in_use); r++) {
    if (!RowUsable(data + r * n, n)) return false;
  }
  return true;
}

}  // namespace

bool SampleRowsUsable(const Model &m, const Settings &s, const Vocabulary &v, const Knowledge &k, long long word) {
  // The most frequent words (index 1 on) take part in nearly every step, as
  // context and as noise, so a divergence reaches their rows first; the
  // root's row is in every hierarchical-softmax walk; the first relations'
  // vectors are those of the most frequent relations.
  constexpr long long kRows = 8;
  const long long n = s.layer1_size;
  for (const ModelMatrix &mm : ModelMatrices()) {
    const real *data = mm.data(m);
    const long long rows = RowsInUse(mm, v, k);
    switch (mm.rows) {
      case MatrixRows::kWords:
        if (!MatrixRowsUsable(data, rows, n, 1, 1 + kRows) || !MatrixRowsUsable(data, rows, n, word, word + 1)) {
          return false;
        }
        break;
      case MatrixRows::kInnerNodes:
        if (!MatrixRowsUsable(data, rows, n, rows - 1, rows)) return false;
        break;
      case MatrixRows::kRelations:
        if (!MatrixRowsUsable(data, rows, n, 0, kRows)) return false;
        break;
    }
  }
  return true;
}

bool AllRowsUsable(const Model &m, const Settings &s, const Vocabulary &v, const Knowledge &k) {
  // Every row of every matrix, after training: on the training threads, as
  // it reads the whole model once.
  const long long n = s.layer1_size;
  for (const ModelMatrix &mm : ModelMatrices()) {
    const real *data = mm.data(m);
    const long long rows = RowsInUse(mm, v, k);
    std::atomic<bool> usable{true};
    ParallelFor(rows, std::max(1, s.num_threads), 16384, [&](long long first, long long last) {
      if (!MatrixRowsUsable(data, rows, n, first, last)) usable.store(false, std::memory_order_relaxed);
    });
    if (!usable.load()) return false;
  }
  return true;
}

}  // namespace tamarisk
