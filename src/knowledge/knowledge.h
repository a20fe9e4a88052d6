// Lexical knowledge: synonym, antonym and triplet readers and their maps.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "globals.h"

namespace tamarisk {

struct Vocabulary;

using WordList = std::vector<int>;
using TripletList = std::vector<std::pair<int, int>>;  // (head word, relation id)

// What the knowledge files hold, by word index: filled by the readers
// before training, read-only while the workers run.
struct Knowledge {
  std::map<int, WordList> synonyms;
  std::map<int, WordList> antonyms;
  std::map<int, TripletList> triplets;  // by tail word
  std::map<std::string, int> relation2id;
  std::map<int, std::string> id2relation;
  int relation_num = 0;
  // Raised by the driver once the file of that kind has been read (whatever
  // it held); they decide which knowledge parameters exist and which
  // objectives run.
  bool flag_triplet = false;
  bool flag_synonym = false;
  bool flag_antonym = false;
  // Flat per-word views of the maps, so that a centre word costs one array
  // read instead of a tree search. Built once the vocabulary is final.
  std::vector<const WordList *> synonym_index;
  std::vector<const WordList *> antonym_index;
  std::vector<const TripletList *> triplet_index;
};

// The readers take lines in pieces of kLineBuffer - 1 bytes.
constexpr int kLineBuffer = 200;

// The synonym file at `path` into k.synonyms, an antonym file into
// k.antonyms, a triplet file into k.triplets and the relation numbering,
// each with its per-word view, words looked up in `voc`. With
// st.unique_pairs, a line that repeats an earlier one of its file is stored
// once; st.quiet silences the summary line.
void ReadSynonyms(const std::string &path, const Settings &st, const Vocabulary &voc, Knowledge &k);
void ReadAntonyms(const std::string &path, const Settings &st, const Vocabulary &voc, Knowledge &k);
void ReadTriplets(const std::string &path, const Settings &st, const Vocabulary &voc, Knowledge &k);

// Read-only lookups for the workers: the list of a word, or nullptr. They
// never add an entry, so concurrent use is safe.
const WordList *FindSynonyms(const Knowledge &k, long long word);
const WordList *FindAntonyms(const Knowledge &k, long long word);
const TripletList *FindTriplets(const Knowledge &k, long long word);

// Empties the maps, their per-word views and the relation numbering, and
// lowers the flags.
void ResetKnowledge(Knowledge &k);

}  // namespace tamarisk
