// The related-pairs check of a trained model: clearly related words of the
// bundled corpus must lie closer than random frequent words. The pairs were
// fixed before any model was looked at.
#pragma once

#include <string>

namespace tamarisk_test {

struct PairScore {
  bool complete;  // the file was read and every pair's words were in it
  double related_mean;
  double random_mean;
  int above;  // related pairs closer than the random mean
  int pairs;
};

// Scores a binary vector file (its contents) trained on data/kjv.txt,
// printing each pair's similarity.
PairScore ScoreRelatedPairs(const std::string &binary_vectors);

// The expectations a sensible model meets.
void ExpectRelatedPairsCloser(const PairScore &score);

}  // namespace tamarisk_test
