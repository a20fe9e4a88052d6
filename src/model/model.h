// Model parameters: matrices, relation vectors, sigmoid table, random helpers.
#pragma once

#include <span>

#include "globals.h"

namespace tamarisk {

// The parameter matrices: row-major, layer1_size columns, 128-byte aligned.
extern real *syn0;
extern real *syn1;
extern real *syn1neg;
extern real *syn1lex;
extern real *syn1rel;
// The relation vectors: relation_num rows.
extern real *syn2;
extern real *expTable;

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
  real **data;
  MatrixRows rows;
  // Whether the run has it, by the settings and the knowledge files read.
  bool (*wanted)();
};
std::span<const ModelMatrix> ModelMatrices();
// Rows of `m` in use (the allocation may hold more).
long long RowsInUse(const ModelMatrix &m);

void InitExpTable();
void InitNet();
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
