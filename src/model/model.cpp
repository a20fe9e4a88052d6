#include "model/model.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/fatal.h"
#include "base/parallel.h"
#include "base/memory.h"
#include "knowledge/knowledge.h"
#include "vocab/vocab.h"

namespace tamarisk {

// The table's step over [-1, 1] before scaling: 2 / kExpTableSize.
constexpr real kExpStep = 0.002f;

void InitExpTable(Model &m) {
  AlignedFree{}(m.expTable);
  real *sigmoid = static_cast<real *>(AllocAligned((kExpTableSize + 1) * sizeof(real)));
  if (sigmoid == nullptr) Fatal("Memory allocation failed");
  m.expTable = sigmoid;
  for (int i = 0; i < kExpTableSize; i++) {
    real x = (static_cast<real>(i) * kExpStep - 1) * static_cast<real>(kMaxExp);
    real e = expf(x);
    sigmoid[i] = e / (e + 1);
  }
  sigmoid[kExpTableSize] = 0;
  AlignedFree{}(m.lossTable);
  real *loss = static_cast<real *>(AllocAligned((kExpTableSize + 1) * sizeof(real)));
  if (loss == nullptr) Fatal("Memory allocation failed");
  m.lossTable = loss;
  // At the score whose index it is: 6 / kExpIndexScale steps from -6 on.
  for (int i = 0; i <= kExpTableSize; i++) {
    const double f = static_cast<double>(i) / kExpIndexScale - kMaxExp;
    loss[i] = static_cast<real>(std::log1p(std::exp(-f)));
  }
}

namespace {

const ModelMatrix kMatrices[] = {
    {"syn0", &Model::syn0, MatrixRows::kWords, [](const Settings &, const Knowledge &) { return true; }},
    {"syn1", &Model::syn1, MatrixRows::kInnerNodes, [](const Settings &s, const Knowledge &) { return s.hs != 0; }},
    {"syn1neg", &Model::syn1neg, MatrixRows::kWords,
     [](const Settings &s, const Knowledge &) { return s.negative > 0; }},
    {"syn1lex", &Model::syn1lex, MatrixRows::kWords,
     [](const Settings &, const Knowledge &k) { return k.flag_synonym || k.flag_antonym; }},
    {"syn1rel", &Model::syn1rel, MatrixRows::kWords,
     [](const Settings &, const Knowledge &k) { return k.flag_triplet; }},
    {"syn2", &Model::syn2, MatrixRows::kRelations, [](const Settings &, const Knowledge &k) { return k.flag_triplet; }},
};

}  // namespace

std::span<const ModelMatrix> ModelMatrices() { return kMatrices; }

long long RowsInUse(const ModelMatrix &mm, const Vocabulary &v, const Knowledge &k) {
  switch (mm.rows) {
    case MatrixRows::kWords:
      return v.vocab_size;
    case MatrixRows::kInnerNodes:
      return v.vocab_size > 1 ? v.vocab_size - 1 : 0;
    case MatrixRows::kRelations:
      return k.relation_num;
  }
  return 0;
}

namespace {

// The fixed message, and on standard error what could not be had: the
// matrix, its shape and the option that sets its width.
[[noreturn]] void MatrixAllocationFailed(const char *name, long long rows, long long cols) {
  const double bytes = static_cast<double>(rows) * static_cast<double>(cols) * sizeof(real);
  char detail[200];
  snprintf(detail, sizeof detail, "%s: %lld rows of -size %lld floats, %.3g GB", name, rows, cols, bytes / 1e9);
  FatalWithDetail(detail, "Memory allocation failed");
}

real *AllocMatrix(const char *name, long long rows, long long cols, int threads, bool zero) {
  // Guard the size computation itself against overflow.
  if (rows > 0 && cols > static_cast<long long>(SIZE_MAX / sizeof(real)) / rows) {
    MatrixAllocationFailed(name, rows, cols);
  }
  size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(cols) * sizeof(real);
  void *p = AllocAligned(bytes);
  if (p == nullptr) MatrixAllocationFailed(name, rows, cols);
  // Zeroed on the training threads: the first touch of fresh pages is what
  // costs (and on a multi-socket machine places them near the threads).
  if (zero) {
    char *bytes_at = static_cast<char *>(p);
    ParallelFor(static_cast<long long>(bytes), std::max(1, threads), 4LL << 20,
                [&](long long begin, long long end) { memset(bytes_at + begin, 0, static_cast<size_t>(end - begin)); });
  }
  return static_cast<real *>(p);
}

}  // namespace

void ResetModel(Model &m) {
  for (const ModelMatrix &mm : ModelMatrices()) AlignedFree{}(mm.data(m));
  AlignedFree{}(m.expTable);
  AlignedFree{}(m.lossTable);
  m = Model{};
}

LaggedRandom::LaggedRandom(uint32_t seed) {
  // Seeded by a multiplicative generator modulo 2^31 - 1; a seed of 0 would
  // leave every word 0.
  if (seed == 0) seed = 1;
  words_[0] = seed;
  for (int i = 1; i < 31; i++) {
    long long w = (16807LL * static_cast<int32_t>(words_[i - 1])) % 2147483647;
    if (w < 0) w += 2147483647;
    words_[i] = static_cast<uint32_t>(w);
  }
  for (int i = 31; i < kWords; i++) words_[i] = words_[i - 31];
  // The first 310 outputs mix the seed in and are dropped.
  for (int i = 0; i < 310; i++) Next();
}

uint64_t SeededState(long long seed, uint64_t stream) {
  // A 64-bit finaliser over the pair: every input bit moves about half of
  // the output bits.
  uint64_t z = static_cast<uint64_t>(seed) * 0x9E3779B97F4A7C15ULL + (stream + 1) * 0xD1B54A32D192ED03ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

double rand(LaggedRandom &g, double min, double max) { return min + g.Next() * ((max - min) / 2147483648.0); }

double normal(double x, double mu, double sigma) {
  return 0.3989422804014327 / sigma * exp(-(x - mu) * (x - mu) / (2 * sigma * sigma));
}

double randn(LaggedRandom &g, double mu, double sigma, double min, double max) {
  // The density's peak is the same at every try: one exp instead of two
  // (the draws are exactly those of recomputing it).
  const double peak = normal(mu, mu, sigma);
  double x, y, t;
  do {
    x = rand(g, min, max);
    y = normal(x, mu, sigma);
    t = rand(g, 0.0, peak);
  } while (t > y);
  return x;
}

void InitMatrices(Model &m, const Settings &s, const Vocabulary &v, const Knowledge &k) {
  const long long layer = s.layer1_size;
  const long long words = v.vocab_size;
  const int relation_count = k.relation_num;
  // Zeros, but for the input vectors and the relation vectors drawn below.
  // The tree's matrix has a row per word, one more than it uses.
  for (const ModelMatrix &mm : ModelMatrices()) {
    if (!mm.wanted(s, k)) continue;
    const bool relations = mm.rows == MatrixRows::kRelations;
    if (relations && relation_count == 0) continue;
    m.*mm.member = AllocMatrix(mm.name, relations ? relation_count : words, layer, s.num_threads,
                               mm.member != &Model::syn0 && !relations);
  }
  // One generator sequence over all values. A stretch of it can start
  // anywhere: the state after k steps is A * state + C, with A and C found
  // by squaring the step, so large matrices are drawn on several threads,
  // each stretch starting where the sequence stands at its first value.
  const long long n = words * layer;
  real *const syn0_rows = m.syn0;
  // Without -seed the sequence starts from state 1, as it always has.
  const unsigned long long start = s.seed < 0 ? 1 : SeededState(s.seed, 0);
  // At -init-scale 1 this is 1.0 / layer to the bit (a correctly rounded
  // division by the same operands), so the draws are those without it.
  const double range = static_cast<double>(s.init_scale) / static_cast<double>(layer);
  auto draw = [syn0_rows, range, start](long long first, long long last) {
    unsigned long long mult = 1, plus = 0;  // the map of `first` steps
    unsigned long long step_mult = kRandomMultiplier, step_plus = kRandomIncrement;
    for (unsigned long long left = static_cast<unsigned long long>(first); left != 0; left >>= 1) {
      if (left & 1) {
        mult *= step_mult;
        plus = plus * step_mult + step_plus;
      }
      step_plus = (step_mult + 1) * step_plus;
      step_mult *= step_mult;
    }
    unsigned long long next_random = mult * start + plus;
    for (long long i = first; i < last; i++) {
      next_random = next_random * kRandomMultiplier + kRandomIncrement;
      real u = UniformFromState(next_random);
      syn0_rows[i] = static_cast<real>((static_cast<double>(u) - 0.5) * range);
    }
  };
  const long long threads = n >= (1 << 22) ? std::max(1, s.num_threads) : 1;
  ParallelPieces(static_cast<int>(threads),
                 [&](int t) { draw(n / threads * t, t + 1 == threads ? n : n / threads * (t + 1)); });
  if (m.syn2 != nullptr) {
    LaggedRandom g(s.seed < 0 ? 1 : static_cast<uint32_t>(SeededState(s.seed, 1)));
    const double size = static_cast<double>(layer);
    for (int r = 0; r < relation_count; r++) {
      for (long long j = 0; j < layer; j++) {
        m.syn2[r * layer + j] = static_cast<real>(randn(g, 0, 1 / size, -6 / sqrt(size), 6 / sqrt(size)));
      }
    }
  }
}

}  // namespace tamarisk
