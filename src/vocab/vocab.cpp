/*
 * Owns the growing array of word entries and a private copy of each word's text. Words arrive one
 * at a time, appended and then handed to the hash index, or in bulk, where room is reserved first
 * and entries are filled in by number. AllocateVocab has to run before either, and again after
 * ResetVocab. Growth may move the array, so a pointer to an entry does not survive it.
 */
#include "vocab/vocab.h"

#include <cstdlib>
#include <cstring>

#include "base/fatal.h"
#include "base/memory.h"

namespace tamarisk {

namespace {
// The stages below build it.
constexpr Vocabulary &vocabulary = detail::vocabulary;
}  // namespace

namespace detail {
Vocabulary vocabulary;
}  // namespace detail

void AllocateVocab() {
  vocabulary.vocab = static_cast<VocabEntry *>(calloc(vocabulary.vocab_max_size, sizeof(VocabEntry)));
  if (vocabulary.vocab == nullptr) Fatal("Memory allocation failed");
  ClearWordIndex();
}

void ResetVocab() {
  if (vocabulary.vocab != nullptr) {
    for (long long a = 0; a < vocabulary.vocab_size; a++) free(vocabulary.vocab[a].word);
  }
  // Every entry's code and path point into these two shared arrays, so they are released once
  // here, not per word.
  free(vocabulary.vocab_codes);
  free(vocabulary.vocab_paths);
  free(vocabulary.vocab);
  ResetUnigramTable();
  vocabulary = Vocabulary{};
}

namespace {

// At most one word fewer than the word hash has values.
[[noreturn]] void VocabularyFull() {
  Fatal("Vocabulary is full: a corpus may hold at most %lld distinct words", kVocabHashSize - 1);
}

}  // namespace

void ReserveVocab(long long size) {
  if (size > vocabulary.vocab_size && size - 1 >= kVocabHashSize - 1) VocabularyFull();
  // Stops at the first capacity above size + 2: 997 words stay at 1000 entries, 998 go to 2000.
  long long capacity = vocabulary.vocab_max_size;
  while (capacity <= size + 2) capacity += 1000;
  if (capacity == vocabulary.vocab_max_size) return;
  VocabEntry *grown = static_cast<VocabEntry *>(realloc(vocabulary.vocab, capacity * sizeof(VocabEntry)));
  if (grown == nullptr) Fatal("Memory allocation failed");
  vocabulary.vocab = grown;
  vocabulary.vocab_max_size = capacity;
}

void SetVocabEntry(long long a, const char *word, long long count) {
  char *text = nullptr;
  if (word != nullptr) {
    size_t length = strlen(word) + 1;
    if (length > static_cast<size_t>(kMaxString)) length = kMaxString;
    text = static_cast<char *>(calloc(length, 1));
    if (text == nullptr) Fatal("Memory allocation failed");
    // The last byte keeps calloc's zero, so a cut word is terminated too.
    memcpy(text, word, length - 1);
  }
  VocabEntry &e = vocabulary.vocab[a];
  // The old pointer is overwritten, not freed: entries gained through realloc hold indeterminate
  // values.
  e.word = text;
  e.count = count;
  e.code = nullptr;
  e.path = nullptr;
  e.code_len = 0;
}

int AppendWordToVocab(const char *word) {
  if (vocabulary.vocab_size >= kVocabHashSize - 1) VocabularyFull();
  SetVocabEntry(vocabulary.vocab_size, word, 0);
  vocabulary.vocab_size++;
  // Keep two spare records behind the last entry.
  if (vocabulary.vocab_size + 2 >= vocabulary.vocab_max_size) {
    vocabulary.vocab_max_size += 1000;
    VocabEntry *grown = static_cast<VocabEntry *>(realloc(vocabulary.vocab, vocabulary.vocab_max_size * sizeof(VocabEntry)));
    if (grown == nullptr) Fatal("Memory allocation failed");
    vocabulary.vocab = grown;
  }
  return static_cast<int>(vocabulary.vocab_size - 1);
}

int AddWordToVocab(const char *word) {
  const int a = AppendWordToVocab(word);
  IndexNewWord(a);
  return a;
}

}  // namespace tamarisk
