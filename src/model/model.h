// Model parameters: matrices, relation vectors, sigmoid table, random helpers.
#pragma once

#include <cstdint>
#include <span>

#include "globals.h"

namespace tamarisk {

struct Vocabulary;
struct Knowledge;

// The parameters of a run: the matrices (row-major, a vector's size of
// columns, 128-byte aligned) and the sigmoid table. The workers write the
// values through the raw pointers; ResetModel frees them.
struct Model {
  real *syn0 = nullptr;
  real *syn1 = nullptr;
  real *syn1neg = nullptr;
  real *syn1lex = nullptr;
  real *syn1rel = nullptr;
  // The relation vectors: relation_num rows.
  real *syn2 = nullptr;
  real *expTable = nullptr;
  // -log sigmoid(f), looked up as the sigmoid is: the loss of a score f
  // whose label is 1 (for label 0 add f).
  real *lossTable = nullptr;
};


// What the rows of a parameter matrix stand for.
enum class MatrixRows {
  kWords,       // one row per vocabulary word, most frequent first
  kInnerNodes,  // the Huffman tree's vocab_size - 1 inner nodes, the root last
  kRelations,   // one row per relation id
};
// One parameter matrix of the model. Every parameter is in this one list,
// which initialisation, reset, the divergence checks and the combination of
// several processes all read: a matrix added here is allocated, checked and
// combined with the others.
struct ModelMatrix {
  const char *name;
  real *Model::*member;
  MatrixRows rows;
  // Whether the run has it, by the settings and the knowledge files read.
  bool (*wanted)(const Settings &, const Knowledge &);
  // The matrix of `m`, nullptr when not allocated.
  real *data(const Model &m) const { return m.*member; }
};
std::span<const ModelMatrix> ModelMatrices();
// Rows of `mm` in use (the allocation may hold more).
long long RowsInUse(const ModelMatrix &mm, const Vocabulary &v, const Knowledge &k);

void InitExpTable(Model &m);
// The matrices of the settings and knowledge, for the vocabulary's words:
// zeros, but for the input vectors and the relation vectors, drawn.
void InitMatrices(Model &m, const Settings &s, const Vocabulary &v, const Knowledge &k);
// Frees every matrix, the relation vectors and the sigmoid table, for tests.
void ResetModel(Model &m);

// The loss of a score f with label 1 or 0: -log sigmoid(f) or
// -log sigmoid(-f) = -log sigmoid(f) + f, from the table inside [-6, 6] and
// from the nearer asymptote outside.
inline real LossOf(const real *loss_table, real f, real label) {
  if (f > kMaxExp) return (1 - label) * f;
  if (!(f >= -kMaxExp)) return -label * f;
  return loss_table[static_cast<int>((f + static_cast<real>(kMaxExp)) * static_cast<real>(kExpIndexScale))] +
         (1 - label) * f;
}

// Sigmoid of f from the table; f must lie within [-6, 6].
inline real Sigmoid(const real *exp_table, real f) {
  return exp_table[static_cast<int>((f + static_cast<real>(kMaxExp)) * static_cast<real>(kExpIndexScale))];
}

// Whether parameter rows still hold usable values: a run whose values grow
// to infinity or NaN has diverged. SampleRowsUsable looks at a few rows only
// (the most frequent words', the tree root's and those of `word`), cheap
// enough for every progress update; AllRowsUsable looks at every row.
bool SampleRowsUsable(const Model &m, const Settings &s, const Vocabulary &v, const Knowledge &k, long long word);
bool AllRowsUsable(const Model &m, const Settings &s, const Vocabulary &v, const Knowledge &k);

// The generator of the relation vectors' draws. Its sequence is the one
// that the C library's rand() gives after srand(seed), which earlier
// releases drew them from; an object of its own, so that runs in one
// process do not disturb each other's draws. An additive feedback
// generator: r[i] = r[i-31] + r[i-3] over 32-bit words, each output a word
// without its lowest bit.
class LaggedRandom {
 public:
  explicit LaggedRandom(uint32_t seed = 1);
  // The next value, in [0, 2^31).
  int Next() {
    const int i = at_;
    at_ = at_ + 1 == kWords ? 0 : at_ + 1;
    words_[i] = words_[(i + kWords - 31) % kWords] + words_[(i + kWords - 3) % kWords];
    return static_cast<int>(words_[i] >> 1);
  }

 private:
  // The last 34 words, r[i] at i % 34: enough to look 31 back.
  static constexpr int kWords = 34;
  uint32_t words_[kWords];
  int at_ = 0;  // of the next word
};

// A generator state derived from -seed `seed` (0 or above) for the draws
// of `stream`: the input vectors 0, the relation vectors 1, worker i 2 + i.
// Nearby seeds and streams give unrelated states.
uint64_t SeededState(long long seed, uint64_t stream);

// Uniform double in [min, max) from one draw of `g`.
double rand(LaggedRandom &g, double min, double max);
double normal(double x, double mu, double sigma);
double randn(LaggedRandom &g, double mu, double sigma, double min, double max);

}  // namespace tamarisk
