#include "eval/space.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace tamarisk {

Space::Space(VectorTable table, int threads)
    : table_(std::move(table)), threads_(std::max(1, threads)), usable_(table_.words, 0) {
  const long long d = table_.dim;
  ParallelFor(table_.words, threads_, 4096, [&](long long begin, long long end) {
    for (long long r = begin; r < end; r++) {
      float *v = table_.values.data() + r * d;
      // Scaled by the largest magnitude first, and divided in double: the
      // length of a row of subnormal values has no float inverse.
      double largest = 0;
      for (long long k = 0; k < d; k++) largest = std::max(largest, std::fabs(static_cast<double>(v[k])));
      double s = 0;
      if (largest > 0 && std::isfinite(largest)) {
        for (long long k = 0; k < d; k++) {
          const double x = v[k] / largest;
          s += x * x;
        }
      }
      const double norm = largest * std::sqrt(s);
      if (!(norm > 0) || !std::isfinite(norm)) {
        // Zeroed so that a product with it is 0, never NaN.
        std::fill(v, v + d, 0.0f);
        continue;
      }
      for (long long k = 0; k < d; k++) v[k] = static_cast<float>(v[k] / norm);
      usable_[r] = 1;
    }
  });
  size_t size = 16;
  while (size < 2 * static_cast<size_t>(table_.words)) size *= 2;
  slots_.assign(size, -1);
  const size_t mask = size - 1;
  for (long long r = 0; r < table_.words; r++) {
    size_t s = std::hash<std::string_view>()(table_.names[r]) & mask;
    while (slots_[s] >= 0 && table_.names[slots_[s]] != table_.names[r]) s = (s + 1) & mask;
    if (slots_[s] < 0) {
      slots_[s] = r;
    } else {
      // A repeated word keeps its first row; the later ones are no
      // neighbour or answer of any query either.
      usable_[r] = 0;
    }
  }
}

long long Space::Find(std::string_view word) const {
  const size_t mask = slots_.size() - 1;
  for (size_t s = std::hash<std::string_view>()(word) & mask; slots_[s] >= 0; s = (s + 1) & mask) {
    if (table_.names[slots_[s]] == word) return slots_[s];
  }
  return -1;
}

long long Space::Lookup(std::string_view word) const {
  const long long r = LookupAny(word);
  return r >= 0 && usable(r) ? r : -1;
}

long long Space::LookupAny(std::string_view word) const {
  long long r = Find(word);
  if (r < 0) {
    std::string lower(word);
    bool changed = false;
    for (char &c : lower) {
      if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
        changed = true;
      }
    }
    if (changed) r = Find(lower);
  }
  return r;
}

// The rows are already scaled, so the dot product is the cosine; a zeroed row gives 0.
double Space::Cosine(long long a, long long b) const {
  const float *x = row(a), *y = row(b);
  double s = 0;
  for (long long k = 0; k < table_.dim; k++) s += static_cast<double>(x[k]) * y[k];
  return s;
}

}  // namespace tamarisk
