// Workers' private copies of heavily shared rows and their merges.
#include <algorithm>
#include <cstring>

#include "base/fatal.h"
#include "base/memory.h"
#include "train/train.h"
#include "train/vecmath.h"

namespace tamarisk {

namespace {

// Ends the run on failure, so callers use the rows without a null check.
AlignedArray<real> AllocRows(long long count, long long n) {
  AlignedArray<real> rows = AllocAlignedArray<real>(static_cast<size_t>(count) * static_cast<size_t>(n));
  if (rows == nullptr) Fatal("Memory allocation failed");
  return rows;
}

}  // namespace

// Only the gain since the last merge is added, so other workers' updates survive: with shared 5,
// base 3 and rows 4, the gain is 1 and all three become 6. Merging again at once adds 0.
TAMARISK_HOT void MergeRow(real *__restrict shared, real *__restrict rows, real *__restrict base, long long n) {
  for (long long k = 0; k < n; k++) {
    const real merged = shared[k] + (rows[k] - base[k]);
    shared[k] = merged;
    rows[k] = base[k] = merged;
  }
}

void InitRowCopy(RowCopy &copy, real *matrix, long long words, long long n) {
  copy.shared = matrix;
  copy.n = n;
  // With 300 words only 300 rows are copied, so the copy never reads past the matrix.
  copy.count = std::min(kCopiedRows, words);
  copy.rows = AllocRows(copy.count, n);
  copy.base = AllocRows(copy.count, n);
  copy.moved.assign(static_cast<size_t>(copy.count) + 1, 0);
  const size_t bytes = static_cast<size_t>(copy.count) * static_cast<size_t>(n) * sizeof(real);
  memcpy(copy.rows.get(), matrix, bytes);
  // Equal to rows at the start, so the first merge adds nothing but the worker's own updates.
  memcpy(copy.base.get(), matrix, bytes);
  copy.spent = 0;
}

void MergeRowCopy(RowCopy &copy) {
  // The rows lie one after another: one merge over all of them.
  MergeRow(copy.shared, copy.rows.get(), copy.base.get(), copy.count * copy.n);
  std::fill(copy.moved.begin(), copy.moved.begin() + copy.count, 0);
  copy.spent = 0;
}

// Expects row below copy.count. Leaves spent running, since the other rows still await their full
// merge.
void MergeCopiedRow(RowCopy &copy, long long row) {
  const long long at = row * copy.n;
  MergeRow(copy.shared + at, copy.rows.get() + at, copy.base.get() + at, copy.n);
  // Otherwise the sum would stay at its limit and every later update would merge the row again.
  copy.moved[row] = 0;
}

void InitRelationCopy(RelationCopy &copy, real *syn2_rows, int relations, long long n) {
  copy.shared = syn2_rows;
  copy.n = n;
  copy.rows = AllocRows(relations, n);
  copy.base = AllocRows(relations, n);
  for (int r = 0; r < relations; r++) {
    memcpy(copy.rows.get() + r * n, syn2_rows + r * n, static_cast<size_t>(n) * sizeof(real));
    memcpy(copy.base.get() + r * n, syn2_rows + r * n, static_cast<size_t>(n) * sizeof(real));
  }
  copy.steps = 0;
  copy.touched.clear();
  copy.touched.reserve(static_cast<size_t>(relations));
  // These flags let a relation enter touched only once between merges, so the reserved space
  // suffices.
  copy.is_touched.assign(static_cast<size_t>(relations), 0);
}

void MergeRelationCopy(RelationCopy &copy) {
  const long long n = copy.n;
  // The rows of relations not trained since the last merge hold no change.
  for (int r : copy.touched) {
    MergeRow(copy.shared + r * n, copy.rows.get() + r * n, copy.base.get() + r * n, n);
    // Makes the relation's next training step merge its row first, picking up what others wrote
    // meanwhile.
    copy.is_touched[static_cast<size_t>(r)] = 0;
  }
  copy.touched.clear();
  copy.steps = 0;
}

}  // namespace tamarisk
