#include "vocab/vocab.h"

#include <cstdlib>
#include <cstring>

#include "base/fatal.h"
#include "base/memory.h"

namespace tamarisk {

VocabEntry *vocab = nullptr;
long long vocab_size = 0;
long long train_words = 0;
long long file_size = 0;
long long corpus_start = 0;
char *vocab_codes = nullptr;
int *vocab_paths = nullptr;
long long vocab_max_size = 1000;

void AllocateVocab() {
  vocab = static_cast<VocabEntry *>(calloc(vocab_max_size, sizeof(VocabEntry)));
  if (vocab == nullptr) Fatal("Memory allocation failed");
  ClearWordIndex();
}

void ResetVocab() {
  if (vocab != nullptr) {
    for (long long a = 0; a < vocab_size; a++) free(vocab[a].word);
  }
  free(vocab_codes);
  free(vocab_paths);
  vocab_codes = nullptr;
  vocab_paths = nullptr;
  ClearWordIndex();
  free(vocab);
  vocab = nullptr;
  vocab_max_size = 1000;
  vocab_size = 0;
  train_words = 0;
  file_size = 0;
  corpus_start = 0;
  ResetUnigramTable();
}

int AppendWordToVocab(const char *word) {
  // At most one word fewer than the word hash has values.
  if (vocab_size >= kVocabHashSize - 1) {
    Fatal("Vocabulary is full: a corpus may hold at most %lld distinct words", kVocabHashSize - 1);
  }
  size_t length = strlen(word) + 1;
  if (length > static_cast<size_t>(kMaxString)) length = kMaxString;
  char *text = static_cast<char *>(calloc(length, 1));
  if (text == nullptr) Fatal("Memory allocation failed");
  memcpy(text, word, length - 1);
  vocab[vocab_size].word = text;
  vocab[vocab_size].count = 0;
  vocab[vocab_size].code = nullptr;
  vocab[vocab_size].path = nullptr;
  vocab[vocab_size].code_len = 0;
  vocab_size++;
  // Keep two spare records behind the last entry.
  if (vocab_size + 2 >= vocab_max_size) {
    vocab_max_size += 1000;
    VocabEntry *grown = static_cast<VocabEntry *>(realloc(vocab, vocab_max_size * sizeof(VocabEntry)));
    if (grown == nullptr) Fatal("Memory allocation failed");
    vocab = grown;
  }
  return static_cast<int>(vocab_size - 1);
}

int AddWordToVocab(const char *word) {
  const int a = AppendWordToVocab(word);
  IndexNewWord(a);
  return a;
}

}  // namespace tamarisk
