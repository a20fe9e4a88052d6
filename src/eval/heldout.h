// The held-out lexicon check: do synonym pairs the training never saw end up
// closer than antonym pairs and than words paired at random?
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "eval/space.h"

namespace tamarisk {

struct WordPair {
  std::string first, second;
};

// Pairs in the trainer's knowledge-file form: the first two fields of each
// line; lines with fewer fields are skipped, as the trainer skips them.
std::vector<WordPair> ParseWordPairs(std::string_view data);

struct PairGroup {
  long long pairs = 0;    // distinct unordered pairs of two different words
  long long covered = 0;  // of them, pairs with both words in the space
  double mean = 0;        // mean cosine of the covered pairs, NaN without any
  std::vector<double> cosines;
};

struct HeldOutResult {
  bool synonyms_given = false, antonyms_given = false;
  PairGroup synonyms, antonyms, random;
  double antonym_median = 0;  // NaN without covered antonym pairs
  double synonyms_above = 0;  // share of covered synonym pairs above that median; NaN when either is missing
  std::vector<std::string> missing_words;
};

// The pair lists are taken both ways round as one pair ("a b" and "b a"),
// as the trainer's files list them in both directions. The random pairs are
// `random_pairs` pairs of two different words drawn, with the seed, from the
// words the covered held-out pairs use: the same words, paired blindly.
HeldOutResult EvaluateHeldOut(const Space &space, const std::vector<WordPair> *synonyms,
                              const std::vector<WordPair> *antonyms, uint64_t seed, long long random_pairs = 10000);

// The middle value (the mean of the two middle ones for an even count), NaN
// for none.
double Median(std::vector<double> values);

}  // namespace tamarisk
