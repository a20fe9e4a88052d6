// Refinement of trained word vectors with lexical knowledge after training:
// attract-repel specialisation (synonym pairs pulled together, antonym pairs
// pushed apart, each against the hardest other word of its mini-batch) and
// retrofitting (each listed word moved towards its lexicon neighbours).
//
// Both work on a table read from a vector file and change only the rows of
// words that occur in a pair; every other row keeps its bytes. A moved row
// keeps its original length: only its direction changes, which is what the
// cosine scores look at.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tool/sink.h"
#include "vectors/vectors.h"

namespace tamarisk {

// Two different rows of a vector table, a < b: the pairs are symmetric.
struct RowPair {
  int a;
  int b;
};

struct PairFileStats {
  long long lines = 0;       // lines with two fields
  long long kept = 0;        // distinct pairs of two different known words
  long long unknown = 0;     // lines naming a word the vectors do not hold
  long long repeated = 0;    // lines repeating a pair (either order) or pairing a word with itself
};

// Word to row, for reading pair files against a table.
using RowIndex = std::unordered_map<std::string, int>;
RowIndex MakeRowIndex(const VectorTable &table);

// Reads a synonym or antonym file in the trainer's format (the first two
// white-space separated fields of each line; further fields ignored). Pairs
// keep the order of their first line. False with a message naming the file
// when it cannot be read.
bool ReadPairFile(tool::Sink &sink, const std::string &path, const RowIndex &index, std::vector<RowPair> *pairs,
                  PairFileStats *stats, std::string *error);

struct AttractRepelSettings {
  double attract_margin = 0.6;
  double repel_margin = 0.0;
  int batch = 50;             // pairs per mini-batch
  int epochs = 5;
  double rate = 0.05;         // AdaGrad learning rate
  double l2 = 1e-9;           // weight of the pull towards each word's original vector
  uint64_t seed = 1;
};

// What one epoch did, for the progress lines.
struct EpochReport {
  int epoch;                  // 1-based
  double attract_cost;        // mean hinge cost per attract pair
  double repel_cost;          // mean hinge cost per repel pair
  double seconds;
};

// Specialises the rows of `table` named in `attract` and `repel`. The hinge
// costs work on unit-length vectors; each epoch shuffles both lists with
// `seed`, cuts them into batches of nearly equal size (at most `batch`
// pairs) and alternates between the two kinds in proportion. `report`, when
// given, is called after every epoch.
void AttractRepel(VectorTable *table, const std::vector<RowPair> &attract, const std::vector<RowPair> &repel,
                  const AttractRepelSettings &settings, const std::function<void(const EpochReport &)> &report);

// Retrofitting: each word of the synonym graph, on unit-length vectors,
// becomes (original_weight * original + sum over neighbours j of beta_j * current_j) /
// (original_weight + sum of beta_j), with beta_j = 1 / degree; `iterations` sweeps in
// row order, each using the rows the sweep has already updated.
void Retrofit(VectorTable *table, const std::vector<RowPair> &synonyms, int iterations, double original_weight);

// Appends the pairs of `extra` that `pairs` does not hold yet (in either
// order), in their order.
void AddNewPairs(std::vector<RowPair> *pairs, const std::vector<RowPair> &extra);

// Words that occur in at least one pair.
long long WordsInPairs(long long words, const std::vector<RowPair> &a, const std::vector<RowPair> &b);

// True when the file at `path` holds its records in binary form (a first
// record that does not read as text); false for text or when unreadable.
bool IsBinaryVectorFile(const std::string &path);

}  // namespace tamarisk
