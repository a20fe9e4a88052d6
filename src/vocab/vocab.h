// Vocabulary: word table and hash index, tokenizer, counting and vocabulary
// files, Huffman tree, negative-sampling table.
#pragma once

#include <cstdio>
#include <vector>

#include "globals.h"

namespace tamarisk {

extern VocabEntry *vocab;
extern long long vocab_size;
extern int *vocab_hash;
extern long long train_words;
extern long long file_size;
extern int *table;
// The code and path arrays of all words, one slice per word.
extern char *vocab_codes;
extern int *vocab_paths;
// Capacity of `vocab` in entries; grows by 1000 as words are added.
extern long long vocab_max_size;

// Allocates the initial word table and the hash index (start-up).
void AllocateVocab();
// Frees the word table, its index, codes and sampling table, and puts the
// counts back to their start-up values, for tests.
void ResetVocab();

// --- table and hash index ---
unsigned long long GetWordHash(const char *word);
int SearchVocab(const char *word);
int AddWordToVocab(const char *word);

// An open-addressing table from word texts to ids, the texts kept in one
// block. It serves as the compact word index and as the counting threads'
// private tables.
struct WordSlot {
  unsigned long long hash;  // FullWordHash of the text
  int id;                   // -1 when the slot is empty
  unsigned offset;          // of the text in `texts`
};
struct WordTable {
  std::vector<WordSlot> slots;  // a power of two, at most half full
  std::vector<char> texts;
  long long used = 0;
  int shift = 64;
};
// The word hash before its modulo.
unsigned long long FullWordHash(const char *word);
void WordTableInit(WordTable &t, long long expected);
// The id of `word` (whose hash is `hash`), or -1.
int WordTableFind(const WordTable &t, const char *word, unsigned long long hash);
// Adds an absent word; returns the offset of its text.
unsigned WordTableAdd(WordTable &t, const char *word, unsigned long long hash, int id);

// A compact index over the vocabulary, built by SortVocab and kept up to
// date while a corpus is counted.
// FindWord gives exactly SearchVocab's answer, but its table is small
// enough to stay in cache, which matters because every token of every
// training pass is looked up.
void BuildWordIndex();
// Adds entry `a`, just appended by AddWordToVocab, while a corpus is counted.
void IndexNewWord(long long a);
void ClearWordIndex();
int FindWord(const char *word);
// FindWord for a word whose FullWordHash is known.
int FindWordHashed(const char *word, unsigned long long hash);
// Starts fetching the index slot where a word of this hash is looked up.
void PrefetchWord(unsigned long long hash);

// --- tokenizer ---
// Reads the next token into `word` (at least kMaxString bytes). The caller
// tests feof(fin) afterwards: when set, no token was delivered.
void ReadWord(char *word, FILE *fin);
int ReadWordIndex(FILE *fin);

// --- building ---
int VocabCompare(const void *a, const void *b);
void SortVocab();
// Counts the corpus. `chunks` > 1 counts that many shares in parallel
// (same result as one pass); 0 decides by the corpus size and -threads.
void LearnVocabFromTrainFile(int chunks = 0);
void ReadVocab();
void SaveVocab();

// --- Huffman tree and sampling table ---
void CreateBinaryTree();
void InitUnigramTable();

}  // namespace tamarisk
