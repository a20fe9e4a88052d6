/*
 * Loads a table of vectors and refuses unusable ones before any value reaches a model, then copies
 * its rows over m.syn0, matching them by word. The copying step takes layer1_size values from each
 * row without checking the width again, so it depends on the checks made while reading.
 */
#include "run/warm_start.h"

#include <algorithm>
#include <vector>

#include "base/fatal.h"
#include "globals.h"
#include "model/model.h"
#include "tool/vectors.h"
#include "vocab/vocab.h"

namespace tamarisk {

VectorTable ReadInitialVectors(const std::string &path, long long layer1_size) {
  VectorTable vectors;
  std::string error;
  if (!ReadVectorFile(path, &vectors, &error)) Fatal("ERROR: -init-vectors: %s", error.c_str());
  // A table without rows passes whatever its dim, and applying it then changes nothing.
  if (vectors.words > 0 && vectors.dim != layer1_size) {
    Fatal("ERROR: -init-vectors %s holds vectors of %lld values, but -size is %lld", path.c_str(), vectors.dim,
          layer1_size);
  }
  // Such a row would make every update it takes part in NaN.
  const tool::VectorFaults faults = tool::FindVectorFaults(vectors);
  if (faults.non_finite > 0) {
    Fatal("ERROR: -init-vectors %s: %lld rows hold a NaN or infinite value (the first: %s)", path.c_str(),
          faults.non_finite, faults.first_non_finite.c_str());
  }
  return vectors;
}

WarmStartCounts ApplyInitialVectors(const VectorTable &vectors, const Vocabulary &voc, Model &m,
                                    long long layer1_size) {
  WarmStartCounts counts;
  std::vector<char> taken(static_cast<size_t>(voc.vocab_size), 0);
  for (long long r = 0; r < vectors.words; r++) {
    const int w = SearchVocab(voc, vectors.names[r].c_str());
    if (w < 0) {
      counts.unknown++;
      continue;
    }
    // Indexed by vocabulary row, so a repeated word cannot overwrite the row copied first.
    if (taken[w]) {
      counts.repeated++;
      continue;
    }
    taken[w] = 1;
    counts.filled++;
    // With vectors.dim 100, r = 2 starts at value 200; word 5 goes to syn0 + 500.
    const float *row = vectors.values.data() + r * vectors.dim;
    std::copy(row, row + layer1_size, m.syn0 + w * layer1_size);
  }
  return counts;
}

}  // namespace tamarisk
