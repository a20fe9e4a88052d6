// Lexical knowledge: synonym, antonym and triplet readers and their maps.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "globals.h"

namespace tamarisk {

using WordList = std::vector<int>;
using TripletList = std::vector<std::pair<int, int>>;  // (head word, relation id)

extern std::map<int, WordList> synonyms;
extern std::map<int, WordList> antonyms;
extern std::map<int, TripletList> triplets;
extern std::map<std::string, int> relation2id;
extern std::map<int, std::string> id2relation;
extern int relation_num;
// Raised by the driver once the file of that kind has been read (whatever it
// held); they decide which knowledge parameters exist and which objectives run.
extern int flag_triplet;
extern int flag_synonym;
extern int flag_antonym;
// The readers take lines in pieces of kLineBuffer - 1 bytes.
constexpr int kLineBuffer = 200;

// The synonym file into `synonyms`, the antonym file into `antonyms`.
void ReadSynonyms();
void ReadAntonyms();
void ReadTriplets();

// Read-only lookups for the workers: the list of a word, or nullptr. They
// never add an entry, so concurrent use is safe.
const WordList *FindSynonyms(long long word);
const WordList *FindAntonyms(long long word);
const TripletList *FindTriplets(long long word);

// Empties the maps, their per-word views and the relation numbering, and
// lowers the flags, for tests.
void ResetKnowledge();

}  // namespace tamarisk
