// Nearest neighbours by cosine similarity over a whole space.
#pragma once

#include <string>
#include <utility>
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

// A word's entry in the evaluation report: the word as asked, whether the
// space has it, and its neighbours' words and cosines, best first.
struct NeighbourList {
  std::string word;
  bool found = false;
  std::vector<std::pair<std::string, double>> neighbours;
};

// The `count` nearest neighbours of each word, the word found as
// Space::Lookup finds it; a word the space lacks gets an empty list.
std::vector<NeighbourList> NeighbourLists(const Space &space, const std::vector<std::string> &words, int count);

}  // namespace tamarisk
