// Model parameters: matrices, relation vectors, sigmoid table, random helpers.
#pragma once

#include <span>

#include "globals.h"

namespace tamarisk {

// The parameters of a run: the matrices (row-major, layer1_size columns,
// 128-byte aligned) and the sigmoid table. Allocated, reset and combined
// over several processes through EditModel(); the workers write the values
// through the raw pointers.
struct Model {
  real *syn0 = nullptr;
  real *syn1 = nullptr;
  real *syn1neg = nullptr;
  real *syn1lex = nullptr;
  real *syn1rel = nullptr;
  // The relation vectors: relation_num rows.
  real *syn2 = nullptr;
  real *expTable = nullptr;
};

namespace detail {
extern Model model;
}  // namespace detail

inline Model &EditModel() { return detail::model; }
// Every other reader sees the pointers read-only, under these names.
inline constexpr real *const &syn0 = detail::model.syn0;
inline constexpr real *const &syn1 = detail::model.syn1;
inline constexpr real *const &syn1neg = detail::model.syn1neg;
inline constexpr real *const &syn1lex = detail::model.syn1lex;
inline constexpr real *const &syn1rel = detail::model.syn1rel;
inline constexpr real *const &syn2 = detail::model.syn2;
inline constexpr real *const &expTable = detail::model.expTable;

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
  bool (*wanted)();
  // The matrix, nullptr when not allocated.
  real *data() const { return detail::model.*member; }
};
std::span<const ModelMatrix> ModelMatrices();
// Rows of `m` in use (the allocation may hold more).
long long RowsInUse(const ModelMatrix &m);

void InitExpTable();
// The matrices (InitMatrices) and the Huffman tree.
void InitNet();
void InitMatrices();
// Frees every matrix, the relation vectors and the sigmoid table, and puts
// the C library's generator back to its unseeded state, for tests.
void ResetModel();

// Sigmoid of f from the table; f must lie within [-6, 6].
inline real Sigmoid(real f) {
  return expTable[static_cast<int>((f + static_cast<real>(kMaxExp)) * static_cast<real>(kExpIndexScale))];
}

// Whether parameter rows still hold usable values: a run whose values grow
// to infinity or NaN has diverged. SampleRowsUsable looks at a few rows only
// (the most frequent words', the tree root's and those of `word`), cheap
// enough for every progress update; AllRowsUsable looks at every row.
bool SampleRowsUsable(long long word);
bool AllRowsUsable();

// Uniform double in [min, max) from one draw of the C library's rand().
double rand(double min, double max);
double normal(double x, double mu, double sigma);
double randn(double mu, double sigma, double min, double max);

}  // namespace tamarisk
