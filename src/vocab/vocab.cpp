#include "vocab/vocab.h"

#include <cstdlib>
#include <cstring>

#include "base/fatal.h"
#include "base/memory.h"

namespace tamarisk {

namespace detail {
Vocabulary vocabulary;
}  // namespace detail

void AllocateVocab(Vocabulary &voc) {
  voc.vocab = static_cast<VocabEntry *>(calloc(voc.vocab_max_size, sizeof(VocabEntry)));
  if (voc.vocab == nullptr) Fatal("Memory allocation failed");
  ClearWordIndex(voc);
}

void ResetVocab(Vocabulary &voc) {
  if (voc.vocab != nullptr) {
    for (long long a = 0; a < voc.vocab_size; a++) free(voc.vocab[a].word);
  }
  free(voc.vocab_codes);
  free(voc.vocab_paths);
  free(voc.vocab);
  ResetUnigramTable(voc);
  voc = Vocabulary{};
}

namespace {

// At most one word fewer than the word hash has values.
[[noreturn]] void VocabularyFull() {
  Fatal("Vocabulary is full: a corpus may hold at most %lld distinct words", kVocabHashSize - 1);
}

}  // namespace

void ReserveVocab(Vocabulary &voc, long long size) {
  if (size > voc.vocab_size && size - 1 >= kVocabHashSize - 1) VocabularyFull();
  long long capacity = voc.vocab_max_size;
  while (capacity <= size + 2) capacity += 1000;
  if (capacity == voc.vocab_max_size) return;
  VocabEntry *grown = static_cast<VocabEntry *>(realloc(voc.vocab, capacity * sizeof(VocabEntry)));
  if (grown == nullptr) Fatal("Memory allocation failed");
  voc.vocab = grown;
  voc.vocab_max_size = capacity;
}

void SetVocabEntry(Vocabulary &voc, long long a, const char *word, long long count) {
  char *text = nullptr;
  if (word != nullptr) {
    size_t length = strlen(word) + 1;
    if (length > static_cast<size_t>(kMaxString)) length = kMaxString;
    text = static_cast<char *>(calloc(length, 1));
    if (text == nullptr) Fatal("Memory allocation failed");
    memcpy(text, word, length - 1);
  }
  VocabEntry &e = voc.vocab[a];
  e.word = text;
  e.count = count;
  e.code = nullptr;
  e.path = nullptr;
  e.code_len = 0;
}

int AppendWordToVocab(Vocabulary &voc, const char *word) {
  if (voc.vocab_size >= kVocabHashSize - 1) VocabularyFull();
  SetVocabEntry(voc, voc.vocab_size, word, 0);
  voc.vocab_size++;
  // Keep two spare records behind the last entry.
  if (voc.vocab_size + 2 >= voc.vocab_max_size) {
    voc.vocab_max_size += 1000;
    VocabEntry *grown = static_cast<VocabEntry *>(realloc(voc.vocab, voc.vocab_max_size * sizeof(VocabEntry)));
    if (grown == nullptr) Fatal("Memory allocation failed");
    voc.vocab = grown;
  }
  return static_cast<int>(voc.vocab_size - 1);
}

int AddWordToVocab(Vocabulary &voc, const char *word) {
  const int a = AppendWordToVocab(voc, word);
  IndexNewWord(voc, a);
  return a;
}

}  // namespace tamarisk
