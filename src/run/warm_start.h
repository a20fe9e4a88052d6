// Warm start: the input vectors of the words a vector file knows (an
// earlier run's output, text or binary) in place of their random start.
#pragma once

#include <string>

#include "model/model.h"
#include "vectors/vectors.h"
#include "vocab/vocab.h"

namespace tamarisk {

// Reads the -init-vectors file `path`, or ends the run with a one-line
// message: a file that cannot be read or is not a vector file, vectors of
// another dimension than `layer1_size` (-size), a row with a NaN or infinite value.
VectorTable ReadInitialVectors(const std::string &path, long long layer1_size);

struct WarmStartCounts {
  long long filled = 0;    // vocabulary rows taken from the file
  long long unknown = 0;   // words of the file not in the vocabulary
  long long repeated = 0;  // rows of a word the file already gave
};
// Copies the rows of the table's words that `voc` holds into m.syn0 (after
// the matrices are initialised); of a word given twice, the first row.
WarmStartCounts ApplyInitialVectors(const VectorTable &table, const Vocabulary &voc, Model &m, long long layer1_size);

}  // namespace tamarisk
