// A word-vector table made ready for cosine similarity: every row scaled to
// unit length once, so that a cosine is a dot product and many of them are
// one matrix product.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/parallel.h"
#include "vectors/vectors.h"

namespace tamarisk {

class Space {
 public:
  // Takes the table over and normalises its rows in place.
  explicit Space(VectorTable table, int threads = 1);

  long long words() const { return table_.words; }
  long long dim() const { return table_.dim; }
  int threads() const { return threads_; }
  const std::string &name(long long row) const { return table_.names[row]; }
  const float *row(long long r) const { return table_.values.data() + r * table_.dim; }
  const float *data() const { return table_.values.data(); }

  // A zero, infinite or NaN vector has no direction to compare: such rows
  // take part in nothing.
  bool usable(long long row) const { return usable_[row] != 0; }

  // Row of the word exactly as written, or -1; the first of repeated words.
  long long Find(std::string_view word) const;
  // Row of the word, or failing that of its ASCII lower-case form (the
  // evaluation sets capitalise names, corpora are often lower-cased); -1
  // when neither is there or its vector is not usable.
  long long Lookup(std::string_view word) const;
  // The row Lookup would find, usable or not.
  long long LookupAny(std::string_view word) const;

  // Cosine of two usable rows.
  double Cosine(long long a, long long b) const;

 private:
  VectorTable table_;
  int threads_;
  std::vector<char> usable_;
  // Open addressing over rows (-1 empty), a power of two at least twice the
  // words: a million words are indexed in a fraction of the time a node-based
  // map takes.
  std::vector<long long> slots_;
};

}  // namespace tamarisk
