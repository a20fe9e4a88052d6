// Model parameters: matrices, relation vectors, sigmoid table, random helpers.
#pragma once

#include <vector>

#include "globals.h"

namespace tamarisk {

extern real *syn0;
extern real *syn1;
extern real *syn1neg;
extern real *syn1lex;
extern real *syn1rel;
extern real *expTable;
extern std::vector<std::vector<real>> syn2;

void InitExpTable();
void InitNet();
// Frees every matrix, the relation vectors and the sigmoid table, and puts
// the C library's generator back to its unseeded state, for tests.
void ResetModel();

// Sigmoid of f from the table; f must lie within [-6, 6].
inline real Sigmoid(real f) {
  return expTable[static_cast<int>((f + static_cast<real>(kMaxExp)) * static_cast<real>(83))];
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
