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
  free(vocabulary.vocab_codes);
  free(vocabulary.vocab_paths);
  free(vocabulary.vocab);
  ResetUnigramTable();
  vocabulary = Vocabulary{};
}

int AppendWordToVocab(const char *word) {
  // At most one word fewer than the word hash has values.
  if (vocabulary.vocab_size >= kVocabHashSize - 1) {
    Fatal("Vocabulary is full: a corpus may hold at most %lld distinct words", kVocabHashSize - 1);
  }
  size_t length = strlen(word) + 1;
  if (length > static_cast<size_t>(kMaxString)) length = kMaxString;
  char *text = static_cast<char *>(calloc(length, 1));
  if (text == nullptr) Fatal("Memory allocation failed");
  memcpy(text, word, length - 1);
  vocabulary.vocab[vocabulary.vocab_size].word = text;
  vocabulary.vocab[vocabulary.vocab_size].count = 0;
  vocabulary.vocab[vocabulary.vocab_size].code = nullptr;
  vocabulary.vocab[vocabulary.vocab_size].path = nullptr;
  vocabulary.vocab[vocabulary.vocab_size].code_len = 0;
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
