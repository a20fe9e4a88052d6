// Extra attract pairs for a refinement beyond synonyms: each word with its
// direct hypernyms (car and vehicle), and each adjective satellite with its
// head (similar_to: plentiful and abundant). On the English corpus the
// first lifted the similarity sets far more than synonyms alone did; the
// second carries the antonymy of a head to its satellites and back, which
// separates direct antonyms the refinement never saw.
#pragma once

#include <string>
#include <vector>

#include "lexicon/lexicon.h"

namespace tamarisk {

// The (head, tail) pairs of the triplets of `relation`, each once with
// first < second, sorted, leaving out pairs of two equal words and every
// pair found in one of `exclude` (antonyms, held-out pairs) in either order.
std::vector<WordPair> RelationPairs(const std::vector<Triplet> &triplets, const std::string &relation,
                                    const std::vector<const std::vector<WordPair> *> &exclude);

// RelationPairs of "hypernym".
std::vector<WordPair> HypernymPairs(const std::vector<Triplet> &triplets,
                                    const std::vector<const std::vector<WordPair> *> &exclude);

}  // namespace tamarisk
