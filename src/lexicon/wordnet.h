// Reading the WordNet database from its data files (data.noun, data.verb,
// data.adj, data.adv): one record per synset with its words and pointers.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace tamarisk {

// Any input the lexicon tool cannot recover from; the message is one line,
// ready to print.
struct LexiconError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct WordnetPointer {
  std::string symbol;   // "@", "~", "!", "#m", ...
  char pos = 0;         // target file: 'n', 'v', 'a' (satellites too) or 'r'
  uint32_t offset = 0;  // target synset
  int source = 0;       // word number in this synset, 1-based; 0 = whole synset
  int target = 0;       // word number in the target synset; 0 = whole synset
};

struct WordnetSynset {
  char file_pos = 0;  // the data file it came from: 'n', 'v', 'a' or 'r'
  char type = 0;      // ss_type: 'n', 'v', 'a', 's' (adjective satellite) or 'r'
  uint32_t offset = 0;
  std::vector<std::string> words;  // as written, adjective markers removed
  std::vector<WordnetPointer> pointers;
};

struct WordnetDatabase {
  std::vector<WordnetSynset> synsets;
  // (file pos, offset) -> index into synsets.
  std::unordered_map<uint64_t, size_t> by_key;

  const WordnetSynset *Find(char pos, uint32_t offset) const;
};

uint64_t SynsetKey(char pos, uint32_t offset);

// Parses one line of a data file. Licence lines (starting with two spaces)
// give false with an empty *error; a line that is not a synset record gives
// false with the reason in *error.
bool ParseSynsetLine(const std::string &line, char file_pos, WordnetSynset *synset, std::string *error);

// Reads the four data files of the database in `dir`. A missing file, a
// malformed line (reported with its file and line number) or a pointer to a
// synset that does not exist throws LexiconError: the files are generated, so
// any of these means a damaged or foreign file, and a lexicon built from what
// remains would lack relations without anyone noticing.
WordnetDatabase ReadWordnet(const std::string &dir);

// The senses of every lemma from the index files (index.noun, ...), most
// frequent first: "n car" -> offsets of its noun synsets in sense order.
// Lemmas are lower case there, whatever their case in the data files.
struct WordnetSenses {
  std::unordered_map<std::string, std::vector<uint32_t>> by_lemma;

  // 1 for a lemma's most frequent sense, 2 for the next, ...; 0 when the
  // index does not list this synset for the lemma.
  int Rank(char file_pos, const std::string &lower_lemma, uint32_t offset) const;
};

// Parses one line of an index file: false with an empty *error for a
// licence line, false with the reason for a malformed one.
bool ParseIndexLine(const std::string &line, char file_pos, std::string *lemma, std::vector<uint32_t> *offsets,
                    std::string *error);

// Reads the four index files of the database in `dir`; a missing file or a
// malformed line throws LexiconError, as with the data files.
WordnetSenses ReadWordnetSenses(const std::string &dir);

// Throws LexiconError unless the index and the data files of `dir` agree:
// every synset an index line lists holds its lemma, and every lemma of every
// synset has that synset among its senses. A lemma the index leaves out
// would otherwise be dropped by -max-senses without a word.
void CheckSenses(const WordnetDatabase &db, const WordnetSenses &senses, const std::string &dir);

}  // namespace tamarisk
