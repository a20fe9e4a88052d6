// Vector kernels of the hot path. They are inlined into the step functions,
// which are compiled once per instruction set and picked at run time, so
// the same loops use AVX2 where the processor has it. The sums keep a fixed
// lane order, so every variant computes bit-identical results.
#pragma once

#include <algorithm>
#include <cstring>

#include "globals.h"
#include "model/model.h"

// ThreadSanitizer is not yet running when the loader calls the resolvers
// that pick a clone, so its builds keep the default code only.
#if defined(__SANITIZE_THREAD__)
#define TAMARISK_NO_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAMARISK_NO_CLONES
#endif
#endif
#ifdef TAMARISK_NO_CLONES
#define TAMARISK_HOT
#else
#define TAMARISK_HOT __attribute__((target_clones("avx2", "default")))
#endif
#define TAMARISK_INLINE inline __attribute__((always_inline))
// For lambdas inside the hot functions, so they are compiled with them.
#define TAMARISK_INLINE_LAMBDA __attribute__((always_inline))

namespace tamarisk {

constexpr int kLanes = 8;

TAMARISK_INLINE real Dot(const real *__restrict a, const real *__restrict b, long long n) {
  real acc[kLanes] = {0, 0, 0, 0, 0, 0, 0, 0};
  long long k = 0;
  for (; k + kLanes <= n; k += kLanes) {
    for (int j = 0; j < kLanes; j++) acc[j] += a[k + j] * b[k + j];
  }
  real s = ((acc[0] + acc[4]) + (acc[1] + acc[5])) + ((acc[2] + acc[6]) + (acc[3] + acc[7]));
  for (; k < n; k++) s += a[k] * b[k];
  return s;
}

// Eight lanes as one value, so that kernels over several rows keep each
// row's sum in a register of its own. Loaded in place (rows are not
// aligned to 32 bytes).
typedef real Lanes __attribute__((vector_size(kLanes * sizeof(real)), aligned(alignof(real)), may_alias));
#define TAMARISK_CLANES(p) (*reinterpret_cast<const Lanes *>(p))
TAMARISK_INLINE real ReduceLanes(const Lanes &a) {
  return ((a[0] + a[4]) + (a[1] + a[5])) + ((a[2] + a[6]) + (a[3] + a[7]));
}

// Dot(x, rows[t]) for t < count, each formed exactly as Dot forms it. Four
// rows go through the loop together: their sums do not wait on each other,
// where one row's additions form a chain.
TAMARISK_INLINE void DotRows(const real *__restrict x, real *const *rows, int count, long long n, real *out) {
  int t = 0;
  for (; t + 4 <= count; t += 4) {
    const real *r0 = rows[t], *r1 = rows[t + 1], *r2 = rows[t + 2], *r3 = rows[t + 3];
    Lanes a0 = {}, a1 = {}, a2 = {}, a3 = {};
    long long k = 0;
    for (; k + kLanes <= n; k += kLanes) {
      const Lanes xv = TAMARISK_CLANES(x + k);
      a0 += xv * TAMARISK_CLANES(r0 + k);
      a1 += xv * TAMARISK_CLANES(r1 + k);
      a2 += xv * TAMARISK_CLANES(r2 + k);
      a3 += xv * TAMARISK_CLANES(r3 + k);
    }
    real s0 = ReduceLanes(a0), s1 = ReduceLanes(a1), s2 = ReduceLanes(a2), s3 = ReduceLanes(a3);
    for (; k < n; k++) {
      s0 += x[k] * r0[k];
      s1 += x[k] * r1[k];
      s2 += x[k] * r2[k];
      s3 += x[k] * r3[k];
    }
    out[t] = s0;
    out[t + 1] = s1;
    out[t + 2] = s2;
    out[t + 3] = s3;
  }
  for (; t < count; t++) out[t] = Dot(x, rows[t], n);
}

// y += a * x
TAMARISK_INLINE void Axpy(real *__restrict y, real a, const real *__restrict x, long long n) {
  for (long long k = 0; k < n; k++) y[k] += a * x[k];
}

// y += x
TAMARISK_INLINE void Add(real *__restrict y, const real *__restrict x, long long n) {
  for (long long k = 0; k < n; k++) y[k] += x[k];
}

TAMARISK_INLINE void Zero(real *__restrict y, long long n) {
  for (long long k = 0; k < n; k++) y[k] = 0;
}

// The shared update of every output row: the input gradient e collects g
// times the row as it was, then the row moves by gx times the input.
TAMARISK_INLINE void UpdateRow(real *__restrict e, real *__restrict row, real g, real gx, const real *__restrict x,
                               long long n) {
  for (long long k = 0; k < n; k++) {
    real o = row[k];
    e[k] += g * o;
    row[k] = o + gx * x[k];
  }
}

// Gradient factor with saturation beyond +-6 (negative sampling and the
// knowledge objectives). The second test is written so that a NaN score
// fails it too: NaN must never become a table index.
TAMARISK_INLINE real SaturatedGradient(const real *exp_table, real f, real label, real rate) {
  if (f > kMaxExp) return (label - 1) * rate;
  if (!(f >= -kMaxExp)) return label * rate;
  return (label - Sigmoid(exp_table, f)) * rate;
}

// Whether Prefetch asks for the lines with intent to write them (PREFETCHW).
// With several workers a line fetched for reading often has to be fetched
// once more, for ownership, when the row is updated, because another core
// read it meanwhile; asked for ownership at once it comes in one trip. One
// worker alone ran faster with the plain prefetch. Each worker sets it for
// itself; false elsewhere. constinit: without it every use goes through a
// call to the thread-local initialisation wrapper.
extern constinit thread_local bool write_prefetch;

// Starts fetching a row that is about to be read and written.
TAMARISK_INLINE void Prefetch(const real *row, long long n) {
  const char *p = reinterpret_cast<const char *>(row);
  const long long bytes = n * static_cast<long long>(sizeof(real));
  if (write_prefetch) {
    for (long long off = 0; off < bytes; off += 64) asm volatile("prefetchw %0" : : "m"(*(p + off)));
  } else {
    for (long long off = 0; off < bytes; off += 64) __builtin_prefetch(p + off, 1);
  }
}

}  // namespace tamarisk
