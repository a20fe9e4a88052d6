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

namespace detail {
Model model;
}  // namespace detail

// The table's step over [-1, 1] before scaling: 2 / kExpTableSize.
constexpr real kExpStep = 0.002f;

void InitExpTable() {
  real *sigmoid = static_cast<real *>(malloc((kExpTableSize + 1) * sizeof(real)));
  if (sigmoid == nullptr) Fatal("Memory allocation failed");
  EditModel().expTable = sigmoid;
  for (int i = 0; i < kExpTableSize; i++) {
    real x = (static_cast<real>(i) * kExpStep - 1) * static_cast<real>(kMaxExp);
    real e = expf(x);
    sigmoid[i] = e / (e + 1);
  }
  sigmoid[kExpTableSize] = 0;
}

namespace {

const ModelMatrix kMatrices[] = {
    {"syn0", &Model::syn0, MatrixRows::kWords, [] { return true; }},
    {"syn1", &Model::syn1, MatrixRows::kInnerNodes, [] { return hs != 0; }},
    {"syn1neg", &Model::syn1neg, MatrixRows::kWords, [] { return negative > 0; }},
    {"syn1lex", &Model::syn1lex, MatrixRows::kWords, [] { return flag_synonym || flag_antonym; }},
    {"syn1rel", &Model::syn1rel, MatrixRows::kWords, [] { return flag_triplet; }},
    {"syn2", &Model::syn2, MatrixRows::kRelations, [] { return flag_triplet; }},
};

}  // namespace

std::span<const ModelMatrix> ModelMatrices() { return kMatrices; }

long long RowsInUse(const ModelMatrix &m) {
  switch (m.rows) {
    case MatrixRows::kWords:
      return vocab_size;
    case MatrixRows::kInnerNodes:
      return vocab_size > 1 ? vocab_size - 1 : 0;
    case MatrixRows::kRelations:
      return relation_num;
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

real *AllocMatrix(const char *name, long long rows, bool zero) {
  const long long cols = layer1_size;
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
    ParallelFor(static_cast<long long>(bytes), std::max(1, num_threads), 4LL << 20,
                [&](long long begin, long long end) { memset(bytes_at + begin, 0, static_cast<size_t>(end - begin)); });
  }
  return static_cast<real *>(p);
}

}  // namespace

void ResetModel() {
  for (const ModelMatrix &m : ModelMatrices()) free(m.data());
  free(expTable);
  EditModel() = Model{};
  // The relation vectors are drawn from it.
  srand(1);
}

double rand(double min, double max) { return min + ::rand() * ((max - min) / 2147483648.0); }

double normal(double x, double mu, double sigma) {
  return 0.3989422804014327 / sigma * exp(-(x - mu) * (x - mu) / (2 * sigma * sigma));
}

double randn(double mu, double sigma, double min, double max) {
  // The density's peak is the same at every try: one exp instead of two
  // (the draws are exactly those of recomputing it).
  const double peak = normal(mu, mu, sigma);
  double x, y, t;
  do {
    x = rand(min, max);
    y = normal(x, mu, sigma);
    t = rand(0.0, peak);
  } while (t > y);
  return x;
}

void InitNet() {
  InitMatrices();
  CreateBinaryTree();
}

void InitMatrices() {
  // Zeros, but for the input vectors and the relation vectors drawn below.
  // The tree's matrix has a row per word, one more than it uses.
  for (const ModelMatrix &m : ModelMatrices()) {
    if (!m.wanted()) continue;
    const bool relations = m.rows == MatrixRows::kRelations;
    if (relations && relation_num == 0) continue;
    EditModel().*m.member =
        AllocMatrix(m.name, relations ? relation_num : vocab_size, m.member != &Model::syn0 && !relations);
  }
  // One generator sequence over all values. A stretch of it can start
  // anywhere: the state after k steps is A * state + C, with A and C found
  // by squaring the step, so large matrices are drawn on several threads,
  // each stretch starting where the sequence stands at its first value.
  const long long n = vocab_size * layer1_size;
  auto draw = [](long long first, long long last) {
    unsigned long long mult = 1, plus = 0;  // the map of `first` steps
    unsigned long long step_mult = kRandomMultiplier, step_plus = kRandomIncrement;
    for (unsigned long long k = static_cast<unsigned long long>(first); k != 0; k >>= 1) {
      if (k & 1) {
        mult *= step_mult;
        plus = plus * step_mult + step_plus;
      }
      step_plus = (step_mult + 1) * step_plus;
      step_mult *= step_mult;
    }
    unsigned long long next_random = mult + plus;  // from the state 1
    for (long long i = first; i < last; i++) {
      next_random = next_random * kRandomMultiplier + kRandomIncrement;
      real u = UniformFromState(next_random);
      syn0[i] = static_cast<real>((static_cast<double>(u) - 0.5) * (1.0 / static_cast<double>(layer1_size)));
    }
  };
  const long long threads = n >= (1 << 22) ? std::max(1, num_threads) : 1;
  ParallelPieces(static_cast<int>(threads),
                 [&](int t) { draw(n / threads * t, t + 1 == threads ? n : n / threads * (t + 1)); });
  if (syn2 != nullptr) {
    const double size = static_cast<double>(layer1_size);
    for (int r = 0; r < relation_num; r++) {
      for (long long j = 0; j < layer1_size; j++) {
        syn2[r * layer1_size + j] = static_cast<real>(randn(0, 1 / size, -6 / sqrt(size), 6 / sqrt(size)));
      }
    }
  }
}

}  // namespace tamarisk
