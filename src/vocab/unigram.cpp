#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/fatal.h"
#include "base/memory.h"
#include "vocab/vocab.h"

namespace tamarisk {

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

// Buckets of 2^table_shift slots, two to four per run, so that a draw
// mostly lands in a bucket that one run, or two neighbouring words' runs,
// cover, and costs one load.
void BuildBuckets(Vocabulary &voc) {
  voc.table_shift = 0;
  while ((((kTableSize - 1) >> voc.table_shift) + 1) > std::max(4 * voc.table_runs, 1024LL)) voc.table_shift++;
  const int shift = voc.table_shift;
  const long long buckets = ((kTableSize - 1) >> shift) + 1;
  voc.table_buckets.reset();
  voc.table_buckets = AllocAlignedArray<int>(static_cast<size_t>(buckets));
  if (voc.table_buckets == nullptr) Fatal("Memory allocation failed");
  const TableRun *runs = voc.table.get();
  // Words up to this one fit beside a count of up to 2^shift in the entry.
  const long long max_packed = (1LL << (31 - (shift + 1))) - 2;
  long long j = 0;
  for (long long b = 0; b < buckets; b++) {
    const long long first = b << shift;
    const long long last = std::min(first + (1LL << shift) - 1, kTableSize - 1);
    while (runs[j].last < first) j++;
    const long long w = runs[j].word;
    int entry = static_cast<int>(-1 - j);
    if (w >= 0 && w <= max_packed) {
      if (runs[j].last >= last) {
        entry = static_cast<int>((w << (shift + 1)) | (1LL << shift));
      } else if (j + 1 < voc.table_runs && runs[j + 1].last >= last && runs[j + 1].word == w + 1) {
        entry = static_cast<int>((w << (shift + 1)) | (runs[j].last - first + 1));
      }
    }
    voc.table_buckets[b] = entry;
  }
}

}  // namespace

void SetTableRuns(Vocabulary &voc, const TableRun *runs, long long count) {
  voc.table.reset();
  voc.table = AllocAlignedArray<TableRun>(static_cast<size_t>(count));
  if (voc.table == nullptr) Fatal("Memory allocation failed");
  memcpy(voc.table.get(), runs, static_cast<size_t>(count) * sizeof(TableRun));
  voc.table_runs = count;
  BuildBuckets(voc);
}

void InitUnigramTable(Vocabulary &voc, double power) {
  voc.table.reset();
  const long long capacity = std::max(voc.vocab_size, 1LL);
  voc.table = AllocAlignedArray<TableRun>(static_cast<size_t>(capacity));
  if (voc.table == nullptr) Fatal("Memory allocation failed");
  voc.table_runs = 0;
  if (voc.vocab_size <= 0) {
    // Nothing to draw from; no centre word can ask for a draw either.
    voc.table[voc.table_runs++] = TableRun{static_cast<int>(kTableSize - 1), 0};
    BuildBuckets(voc);
    return;
  }
  double train_words_pow = 0;
  for (long long a = 0; a < voc.vocab_size; a++) train_words_pow += pow(static_cast<double>(voc.vocab[a].count), power);
  // Slot by slot, word i keeps the slots up to and including the first one
  // whose fraction a / 10^8 exceeds d, the cumulative share of words 0 .. i,
  // and the next word starts one slot later. Each run's end is found
  // directly; the result is the same slots.
  long long begin = 0;
  double d1 = 0;
  for (long long i = 0; i < voc.vocab_size - 1 && begin < kTableSize; i++) {
    d1 += pow(static_cast<double>(voc.vocab[i].count), power) / train_words_pow;
    long long end = FirstSlotAbove(begin, d1);
    if (end >= kTableSize) end = kTableSize - 1;
    voc.table[voc.table_runs++] = TableRun{static_cast<int>(end), static_cast<int>(i)};
    begin = end + 1;
  }
  // The last word, and every slot left over, hold vocab_size - 1.
  if (begin < kTableSize) voc.table[voc.table_runs++] = TableRun{static_cast<int>(kTableSize - 1), static_cast<int>(voc.vocab_size - 1)};
  BuildBuckets(voc);
}

void ResetUnigramTable(Vocabulary &voc) {
  voc.table.reset();
  voc.table_buckets.reset();
  voc.table_runs = 0;
  voc.table_shift = 0;
}

}  // namespace tamarisk
