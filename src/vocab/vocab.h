// Vocabulary: word table and hash index, tokenizer, counting and vocabulary
// files, Huffman tree, negative-sampling table.
#pragma once

#include <cstdio>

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

// Allocates the initial word table and the hash index (start-up).
void AllocateVocab();

// --- table and hash index ---
unsigned long long GetWordHash(const char *word);
int SearchVocab(const char *word);
int AddWordToVocab(const char *word);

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

// --- tokenizer ---
// Reads the next token into `word` (at least kMaxString bytes). The caller
// tests feof(fin) afterwards: when set, no token was delivered.
void ReadWord(char *word, FILE *fin);
int ReadWordIndex(FILE *fin);

// --- building ---
int VocabCompare(const void *a, const void *b);
void SortVocab();
void LearnVocabFromTrainFile();
void ReadVocab();
void SaveVocab();

// --- Huffman tree and sampling table ---
void CreateBinaryTree();
void InitUnigramTable();

}  // namespace tamarisk
