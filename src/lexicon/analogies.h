// Analogy questions ("a b c d": a is to b as c is to d) from WordNet, for
// tamarisk-eval -analogy: each section one relation, its questions pairs of
// word pairs that stand in it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "lexicon/lexicon.h"
#include "lexicon/wordnet.h"

namespace tamarisk {

// The exception lists of the morphology (noun.exc, verb.exc, adj.exc): an
// inflected form and its base forms per line ("geese goose").
struct WordnetExceptions {
  // (inflected, base), one entry per base, in file order.
  std::vector<WordPair> noun, verb, adj;
};

// Throws LexiconError for a missing file or a line of fewer than two
// words, naming the file and the line.
WordnetExceptions ReadWordnetExceptions(const std::string &dir);

struct AnalogySet {
  std::string name;
  std::vector<WordPair> pairs;  // the pairs the questions are drawn from
  std::vector<std::array<std::string, 4>> questions;
};

// The sections, in a fixed order: verb-noun (the act), verb-agent (-er,
// -or) and adjective-adverb (derivation), noun-plural, verb-past, adjective-comparative and
// adjective-superlative (the exception lists), antonym, part-whole and
// member-group. A section's pairs use each word once, so that a question
// has one answer in its section; its questions pair two different pairs,
// at most `limit` of them, every pair as evenly used as the limit allows.
// The pairs are chosen and ordered by a generator seeded with `seed`: the
// same database, options and seed give the same questions. Sections of
// fewer than two pairs are left out.
std::vector<AnalogySet> BuildAnalogies(const WordnetDatabase &db, const WordnetExceptions &exceptions,
                                       const LexiconOptions &options, size_t limit, uint64_t seed);

// ": name" and then one "a b c d" line per question, for each section.
// False when a write failed.
bool WriteAnalogies(FILE *f, const std::vector<AnalogySet> &sets);

}  // namespace tamarisk
