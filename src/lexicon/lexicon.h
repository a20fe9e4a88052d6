// Knowledge files from a WordNet database: synonym pairs (words sharing a
// synset), antonym pairs (the antonym pointers) and relation triplets (the
// other pointers, under readable names), reduced to the words a corpus can
// use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lexicon/wordnet.h"
#include "tool/sink.h"

namespace tamarisk {

struct WordnetRelation {
  const char *symbol;  // pointer symbol in the data files
  const char *name;    // name in the triplet file
  bool by_default;     // part of the default triplet set
};
// Every pointer kind of the database, in a fixed order.
const std::vector<WordnetRelation> &WordnetRelations();
// The triplet name of a pointer symbol, or nullptr when it has none.
const char *RelationName(const std::string &symbol);
// "hypernym,hyponym", "all" or "default" to relation names; throws
// LexiconError naming an unknown one.
std::set<std::string> ParseRelationList(const std::string &list);

struct LexiconOptions {
  // Words to keep; nullptr keeps every word.
  const std::unordered_set<std::string> *vocabulary = nullptr;
  bool multiword = false;  // keep lemmas joined by '_'
  bool lower = true;       // lower-case lemmas (the bundled corpus is lower case)
  bool indirect_antonyms = false;
  // With senses given, a lemma takes part only through its `max_senses`
  // most frequent senses: rare senses bring pairs that the corpus does not
  // use ("stand" and "base").
  const WordnetSenses *senses = nullptr;
  int max_senses = 0;
  std::set<std::string> relations;  // triplet relation names
};

using WordPair = std::pair<std::string, std::string>;

// The form a lemma takes in the output files, or "" when the options drop
// it (a multiword lemma, a word outside the vocabulary); senses aside.
std::string LexiconWord(const std::string &lemma, const LexiconOptions &options);

struct Triplet {
  std::string head, relation, tail;
  auto operator<=>(const Triplet &) const = default;
};

struct Lexicon {
  // Unordered pairs, each once with first < second, sorted. A pair that is
  // also an antonym pair (father and mother: one synset as verbs of
  // begetting, antonyms as nouns) is an antonym only, since training would
  // pull it together and push it apart at once.
  std::vector<WordPair> synonyms;
  size_t synonyms_also_antonyms = 0;  // left out of synonyms for that
  std::vector<WordPair> antonyms;
  // "head relation tail": tail is the head's <relation> (car hypernym
  // vehicle); sorted, each once.
  std::vector<Triplet> triplets;
};

Lexicon BuildLexicon(const WordnetDatabase &db, const LexiconOptions &options);

// The words of a vocabulary file ("word count" lines); throws LexiconError
// naming the file and line of the first line that is not one.
std::vector<std::string> ReadVocabularyWords(tool::Sink &sink, const std::string &path);

struct PairSplit {
  std::vector<WordPair> kept, held_out;  // both in the input's order
};
// Holds out round(fraction * pairs) pairs chosen by a generator seeded with
// `seed`: the same input, fraction and seed give the same split everywhere.
PairSplit HoldOut(const std::vector<WordPair> &pairs, double fraction, uint64_t seed);

// The training files list each pair in both directions, since the trainer
// reads a line as one direction. False when a write failed.
bool WritePairs(FILE *f, const std::vector<WordPair> &pairs, bool both_directions);
bool WriteTriplets(FILE *f, const std::vector<Triplet> &triplets);

}  // namespace tamarisk
