/*
 * Reduces relation triplets to sorted word pairs, each once, by putting the smaller word first in
 * both the candidates and the excluded lists.
 */
#include "lexicon/attract.h"

#include <algorithm>
#include <set>

namespace tamarisk {

std::vector<WordPair> HypernymPairs(const std::vector<Triplet> &triplets,
                                    const std::vector<const std::vector<WordPair> *> &exclude) {
  return RelationPairs(triplets, "hypernym", exclude);
}

std::vector<WordPair> RelationPairs(const std::vector<Triplet> &triplets, const std::string &relation,
                                    const std::vector<const std::vector<WordPair> *> &exclude) {
  // With "vehicle" and "car" in either order this gives {car, vehicle}, so one set lookup finds a
  // pair whichever way round a list in `exclude` holds it.
  auto ordered = [](const std::string &a, const std::string &b) { return a < b ? WordPair{a, b} : WordPair{b, a}; };
  std::set<WordPair> skip;
  for (const auto *list : exclude)
    for (const WordPair &p : *list) skip.insert(ordered(p.first, p.second));
  std::set<WordPair> pairs;
  for (const Triplet &t : triplets) {
    if (t.relation != relation || t.head == t.tail) continue;
    WordPair p = ordered(t.head, t.tail);
    if (!skip.count(p)) pairs.insert(std::move(p));
  }
  return {pairs.begin(), pairs.end()};
}

}  // namespace tamarisk
