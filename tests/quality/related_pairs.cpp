/*
 * Scores a trained model by comparing the cosine similarity of fixed related pairs with that of
 * random pairs of frequent words. The vectors are parsed into a word list in file order, used for
 * drawing random words, and a map for looking up the pairs. The random mean is computed first
 * because each related pair is counted against it. A score becomes complete only at the very end,
 * and the expectations check that before its numbers.
 */
#include "quality/related_pairs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "vectors/vectors.h"

namespace tamarisk_test {

namespace {

struct Vectors {
  std::vector<std::string> words;  // in file order: by falling count after "</s>"
  std::map<std::string, std::vector<float>> rows;
};

Vectors ReadBinary(const std::string &file) {
  Vectors v;
  tamarisk::VectorTable t;
  std::string error;
  // Both a parse failure and a text-format file give an empty result, which the size check in
  // ScoreRelatedPairs turns into an incomplete score.
  if (!tamarisk::ParseVectors(file, &t, &error) || !t.binary) return v;
  for (long long i = 0; i < t.words; i++) {
    v.words.push_back(t.names[i]);
    v.rows[t.names[i]].assign(t.values.begin() + i * t.dim, t.values.begin() + (i + 1) * t.dim);
  }
  return v;
}

// Expects rows of equal length; a row of zeros gives NaN.
double Cosine(const std::vector<float> &a, const std::vector<float> &b) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t k = 0; k < a.size(); k++) {
    ab += a[k] * b[k];
    aa += a[k] * a[k];
    bb += b[k] * b[k];
  }
  return ab / std::sqrt(aa * bb);
}

const std::pair<const char *, const char *> kRelated[] = {
    {"king", "prince"},   {"gold", "silver"},      {"father", "son"},        {"brother", "sister"},
    {"sheep", "goats"},   {"day", "night"},        {"heaven", "earth"},      {"bread", "wine"},
    {"east", "west"},     {"mother", "daughter"},  {"horses", "chariots"},   {"sword", "spear"},
};

}  // namespace

PairScore ScoreRelatedPairs(const std::string &binary_vectors) {
  PairScore score{false, 0, 0, 0, static_cast<int>(std::size(kRelated))};
  Vectors v = ReadBinary(binary_vectors);
  // Index 1000 can be drawn, so at least 1001 words are needed.
  if (v.words.size() <= 1000) return score;

  // Random pairs among the 1000 most frequent words (index 0 is "</s>").
  std::mt19937 gen(20240611);
  std::uniform_int_distribution<size_t> pick(1, 1000);
  double random_sum = 0;
  const int random_pairs = 200;
  for (int i = 0; i < random_pairs; i++) {
    size_t a = pick(gen), b = pick(gen);
    // A word paired with itself would score 1 and lift the mean, so the next index is taken: 7
    // gives 8, and 1000 wraps to 1.
    if (a == b) b = a % 1000 + 1;
    random_sum += Cosine(v.rows[v.words[a]], v.rows[v.words[b]]);
  }
  score.random_mean = random_sum / random_pairs;

  double related_sum = 0;
  for (const auto &[a, b] : kRelated) {
    // count does not insert, whereas operator[] would add an empty row for a missing word.
    if (!v.rows.count(a) || !v.rows.count(b)) return score;
    double c = Cosine(v.rows[a], v.rows[b]);
    related_sum += c;
    score.above += c > score.random_mean;
    printf("  %-8s %-9s %.3f\n", a, b, c);
  }
  score.related_mean = related_sum / score.pairs;
  score.complete = true;
  printf("  related mean %.3f, random mean %.3f, %d of %d above\n", score.related_mean, score.random_mean,
         score.above, score.pairs);
  return score;
}

void ExpectRelatedPairsCloser(const PairScore &score) {
  ASSERT_TRUE(score.complete) << "not a vector file of the bundled corpus with every pair's words";
  EXPECT_GT(score.related_mean, score.random_mean + 0.15);
  // Integer arithmetic: 12 * 3 / 4 asks for 9 pairs.
  EXPECT_GE(score.above, score.pairs * 3 / 4);
}

}  // namespace tamarisk_test
