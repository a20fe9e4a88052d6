// Word similarity: how well the cosine of two words ranks pairs the way
// people scored them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "eval/space.h"
#include "tool/sink.h"

namespace tamarisk {

struct ScoredPair {
  std::string first, second;
  double score = 0;
};

// Parses "word word score" lines (space or tab separated, further fields
// ignored); blank lines and '#' comments are skipped. A line with fewer
// fields or a score that is not a number is an error naming `name` and the
// line.
bool ParseScoredPairs(std::string_view data, const std::string &name, std::vector<ScoredPair> *pairs,
                      std::string *error);

// The similarity files a -similarity argument names: the file itself, or the
// *.txt and *.tsv files of a directory in name order.
bool ListSimilarityFiles(tool::Sink &sink, const std::string &path, std::vector<std::string> *files, std::string *error);

// A similarity file read and parsed, with the name its report row shows:
// "dir/EN-MC-30.txt" reads as "EN-MC-30".
struct SimilaritySet {
  std::string name;
  std::vector<ScoredPair> pairs;
};
bool ReadSimilaritySet(tool::Sink &sink, const std::string &file, SimilaritySet *set, std::string *error);

// Ranks 1..n of the values, tied values sharing the mean of their ranks.
std::vector<double> AverageRanks(const std::vector<double> &values);

// Spearman's rank correlation: Pearson's correlation of the average ranks.
// NaN when there are fewer than two values or either side is constant.
double Spearman(const std::vector<double> &x, const std::vector<double> &y);

struct SimilarityResult {
  std::string name;
  long long pairs = 0;
  long long covered = 0;
  double rho = 0;  // NaN when it cannot be computed
  std::vector<ScoredPair> missing;  // pairs left out: a word not in the space
  std::vector<std::string> missing_words;  // distinct, in order of first sight
  std::vector<std::string> zero_words;     // of those, the ones whose vectors are zero
};

SimilarityResult EvaluateSimilarity(const Space &space, const std::string &name, const std::vector<ScoredPair> &pairs);

}  // namespace tamarisk
