// Extra attract pairs for a refinement beyond synonyms: each word with its
// direct hypernyms (car and vehicle). On the English corpus they lifted the
// similarity and relatedness sets far more than synonyms alone did.
#pragma once

#include <vector>

#include "lexicon/lexicon.h"

namespace tamarisk {

// The (head, tail) pairs of the "hypernym" triplets, each once with first <
// second, sorted, leaving out pairs of two equal words and every pair found
// in one of `exclude` (antonyms, held-out pairs) in either order.
std::vector<WordPair> HypernymPairs(const std::vector<Triplet> &triplets,
                                    const std::vector<const std::vector<WordPair> *> &exclude);

}  // namespace tamarisk
