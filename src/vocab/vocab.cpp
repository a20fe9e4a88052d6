#include "vocab/vocab.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "base/fatal.h"
#include "base/memory.h"

namespace tamarisk {


namespace {

// At least `entries` entries (and texts), the new ones zeroed; vocab_max_size
// stays the capacity the table reports. The arrays grow by a quarter at
// least, so that appending words one by one copies each entry a few times
// only, and never keep more than a quarter unused.
void FitEntries(Vocabulary &voc, long long entries) {
  if (static_cast<long long>(voc.vocab.size()) >= entries) return;
  try {
    const size_t room = std::max(static_cast<size_t>(entries), voc.vocab.size() + voc.vocab.size() / 4);
    voc.vocab.reserve(room);
    voc.texts.reserve(room);
    voc.vocab.resize(static_cast<size_t>(entries), VocabEntry{});
    voc.texts.resize(static_cast<size_t>(entries));
  } catch (const std::bad_alloc &) {
    Fatal("Memory allocation failed");
  }
}

// At most one word fewer than the word hash has values.
[[noreturn]] void VocabularyFull() {
  Fatal("Vocabulary is full: a corpus may hold at most %lld distinct words", kVocabHashSize - 1);
}

}  // namespace

void AllocateVocab(Vocabulary &voc) {
  FitEntries(voc, voc.vocab_max_size);
  ClearWordIndex(voc);
}

void ResetVocab(Vocabulary &voc) { voc = Vocabulary{}; }

void ReserveVocab(Vocabulary &voc, long long size) {
  if (size > voc.vocab_size && size - 1 >= kVocabHashSize - 1) VocabularyFull();
  long long capacity = voc.vocab_max_size;
  while (capacity <= size + 2) capacity += 1000;
  voc.vocab_max_size = capacity;
  FitEntries(voc, capacity);
}

void SetVocabEntry(Vocabulary &voc, long long a, const char *word, long long count) {
  std::unique_ptr<char[]> text;
  if (word != nullptr) {
    size_t length = strlen(word) + 1;
    if (length > static_cast<size_t>(kMaxString)) length = kMaxString;
    try {
      text = std::make_unique<char[]>(length);
    } catch (const std::bad_alloc &) {
      Fatal("Memory allocation failed");
    }
    memcpy(text.get(), word, length - 1);
  }
  VocabEntry &e = voc.vocab[a];
  e.word = text.get();
  e.count = count;
  e.code = nullptr;
  e.path = nullptr;
  e.code_len = 0;
  voc.texts[a] = std::move(text);
}

int AppendWordToVocab(Vocabulary &voc, const char *word) {
  if (voc.vocab_size >= kVocabHashSize - 1) VocabularyFull();
  // Keep two spare records behind the last entry.
  if (voc.vocab_size + 3 >= voc.vocab_max_size) voc.vocab_max_size += 1000;
  FitEntries(voc, voc.vocab_max_size);
  SetVocabEntry(voc, voc.vocab_size, word, 0);
  voc.vocab_size++;
  return static_cast<int>(voc.vocab_size - 1);
}

int AddWordToVocab(Vocabulary &voc, const char *word) {
  const int a = AppendWordToVocab(voc, word);
  IndexNewWord(voc, a);
  return a;
}

}  // namespace tamarisk
