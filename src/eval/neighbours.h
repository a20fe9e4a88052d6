// Nearest neighbours by cosine similarity over a whole space.
#pragma once

#include <vector>

#include "eval/space.h"

namespace tamarisk {

struct Neighbour {
  long long word;  // row in the space
  double cosine;
};

// For each query row, the `count` usable rows most similar to it, best
// first, the row itself left out; equal similarities keep file order. An
// unusable or out-of-range query gets an empty list. All queries share one
// pass over the space: blocks of rows go to the threads, each block scored
// against every query in one matrix product.
std::vector<std::vector<Neighbour>> NearestNeighbours(const Space &space, const std::vector<long long> &queries,
                                                      int count);

}  // namespace tamarisk
