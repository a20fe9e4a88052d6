/*
 * Compares cosines of held-out synonym and antonym pairs with each other and with random pairs.
 * EvaluateHeldOut scores both lists through Score, which also gathers the rows seen and the
 * missing words across the two. The antonym median then serves as a threshold for the synonyms,
 * and the gathered rows form the pool for the random baseline, so both lists must be scored before
 * either step.
 */
#include "eval/heldout.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "base/random.h"
#include "tool/text.h"

namespace tamarisk {

// Fields after the second are ignored and lines with fewer than two are skipped without an error.
std::vector<WordPair> ParseWordPairs(std::string_view data) {
  std::vector<WordPair> pairs;
  tool::ForEachLine(data, [&](long long, std::string_view line) {
    std::vector<std::string_view> f = tool::SplitFields(line);
    if (f.size() >= 2) pairs.push_back({std::string(f[0]), std::string(f[1])});
  });
  return pairs;
}

// Takes a copy because nth_element reorders it. For 4, 1, 3, 2 the element at index 2 becomes 3,
// the largest before it is 2, and the result is 2.5. An empty list gives NaN.
double Median(std::vector<double> v) {
  if (v.empty()) return std::nan("");
  const size_t mid = v.size() / 2;
  std::nth_element(v.begin(), v.begin() + mid, v.end());
  if (v.size() % 2) return v[mid];
  const double upper = v[mid];
  const double lower = *std::max_element(v.begin(), v.begin() + mid);
  return (lower + upper) / 2;
}

namespace {

double Mean(const std::vector<double> &v) {
  if (v.empty()) return std::nan("");
  double s = 0;
  for (double x : v) s += x;
  return s / static_cast<double>(v.size());
}

// `pairs` counts distinct pairs of different words, `covered` those that could be scored. The sets
// are shared between calls, so a word missing from both lists is reported once.
PairGroup Score(const Space &space, const std::vector<WordPair> &list, std::set<long long> *words,
                std::set<std::string> *missing, std::vector<std::string> *missing_order) {
  PairGroup g;
  std::set<std::pair<std::string, std::string>> seen;
  for (const WordPair &p : list) {
    if (p.first == p.second) continue;
    // Ordering the two words makes "hot cold" and "cold hot" the same key, so a pair listed both
    // ways counts once.
    auto key = std::minmax(p.first, p.second);
    if (!seen.emplace(key.first, key.second).second) continue;
    g.pairs++;
    const long long a = space.Lookup(p.first), b = space.Lookup(p.second);
    for (const std::string *w : {&p.first, &p.second}) {
      if (space.Lookup(*w) < 0 && missing->insert(*w).second) missing_order->push_back(*w);
    }
    // Two spellings can resolve to one row; such a pair is left uncovered, since it would compare
    // a vector with itself.
    if (a < 0 || b < 0 || a == b) continue;
    g.covered++;
    g.cosines.push_back(space.Cosine(a, b));
    words->insert(a);
    words->insert(b);
  }
  g.mean = Mean(g.cosines);
  return g;
}

}  // namespace

HeldOutResult EvaluateHeldOut(const Space &space, const std::vector<WordPair> *synonyms,
                              const std::vector<WordPair> *antonyms, uint64_t seed, long long random_pairs) {
  HeldOutResult r;
  std::set<long long> words;
  std::set<std::string> missing;
  if (synonyms) {
    r.synonyms_given = true;
    r.synonyms = Score(space, *synonyms, &words, &missing, &r.missing_words);
  }
  if (antonyms) {
    r.antonyms_given = true;
    r.antonyms = Score(space, *antonyms, &words, &missing, &r.missing_words);
  }
  r.antonym_median = Median(r.antonyms.cosines);
  // Stays NaN unless both lists have at least one scored pair. Only synonyms strictly above the
  // median count.
  r.synonyms_above = std::nan("");
  if (!r.synonyms.cosines.empty() && !std::isnan(r.antonym_median)) {
    long long above = 0;
    for (double c : r.synonyms.cosines) above += c > r.antonym_median;
    r.synonyms_above = static_cast<double>(above) / static_cast<double>(r.synonyms.cosines.size());
  }
  // The set yields rows in ascending order without repeats, so the pool and the pairs drawn for a
  // seed do not depend on the order of lines in the files.
  const std::vector<long long> pool(words.begin(), words.end());
  if (pool.size() >= 2) {
    SplitMix64 rng(seed);
    const uint64_t n = pool.size();
    for (long long i = 0; i < random_pairs; i++) {
      const uint64_t x = rng.Below(n);
      // Drawn from one value fewer to leave out x. With n = 5 and x = 2, draws 0 and 1 stay, while
      // 2 and 3 become 3 and 4.
      uint64_t y = rng.Below(n - 1);
      if (y >= x) y++;  // a different word, every other one equally likely
      r.random.cosines.push_back(space.Cosine(pool[x], pool[y]));
    }
    r.random.pairs = r.random.covered = random_pairs;
  }
  r.random.mean = Mean(r.random.cosines);
  return r;
}

}  // namespace tamarisk
