// The memory a run's large parts take, estimated before the matrices are
// allocated, and the check of it against what the machine has available.
#pragma once

#include <string>

#include "globals.h"
#include "knowledge/knowledge.h"
#include "vocab/vocab.h"

namespace tamarisk {

// Bytes, by part.
struct MemoryEstimate {
  // The word table, the words' texts, the hash index, and the Huffman codes
  // and paths (counted at the depth of a balanced tree over the words, plus
  // one: the tree is built after the estimate).
  long long vocabulary = 0;
  // The negative-sampling table's runs and buckets (0 without -negative).
  long long sampling_table = 0;
  // Every matrix the run uses, at the vector size.
  long long matrices = 0;
  // The knowledge maps, their lists and per-word views, and the relation
  // names.
  long long knowledge = 0;
  // What is not allocated yet when the estimate is made: the matrices, the
  // sampling table and the codes. The rest is in memory already.
  long long to_come = 0;
  long long Total() const { return vocabulary + sampling_table + matrices + knowledge; }
};

// Per entry of a std::map (the node's links, colour and key) besides its value.
constexpr long long kMapNodeBytes = 48;

MemoryEstimate EstimateMemory(const Settings &st, const Vocabulary &voc, const Knowledge &k);

// What the process may still allocate: MemAvailable of /proc/meminfo, or
// the room left below the address-space limit when that is lower; -1 when
// neither is known.
long long AvailableMemory();

// The estimate as a line for standard error.
std::string MemoryLine(const MemoryEstimate &e, long long available);
// Ends the run with a one-line message when what is still to be allocated
// exceeds `available` (known, i.e. >= 0), unless `force`.
void CheckMemoryFits(const MemoryEstimate &e, long long available, bool force);

}  // namespace tamarisk
