#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/fatal.h"
#include "vocab/vocab.h"

namespace tamarisk {

namespace {
// The stages below build it.
constexpr Vocabulary &vocabulary = detail::vocabulary;
}  // namespace

unsigned long long FullWordHash(const char *word) {
  unsigned long long hash = 0;
  for (const char *p = word; *p; p++) {
    hash = hash * 257 + static_cast<unsigned long long>(static_cast<long long>(static_cast<signed char>(*p)));
  }
  return hash;
}

namespace {

inline unsigned long long HomeSlot(const WordTable &t, unsigned long long hash) {
  return (hash * 0x9E3779B97F4A7C15ULL) >> t.shift;
}

// Slot holding `word`, or the empty slot where it would go.
inline unsigned long long Probe(const WordTable &t, const char *word, unsigned long long hash) {
  const unsigned long long mask = t.slots.size() - 1;
  unsigned long long s = HomeSlot(t, hash);
  while (t.slots[s].id != -1 && !(t.slots[s].hash == hash && strcmp(t.texts.data() + t.slots[s].offset, word) == 0)) {
    s = (s + 1) & mask;
  }
  return s;
}

void Allocate(WordTable &t, unsigned long long capacity) {
  t.shift = 64 - __builtin_ctzll(capacity);
  t.slots.assign(capacity, WordSlot{0, -1, 0});
}

void Grow(WordTable &t) {
  std::vector<WordSlot> old;
  old.swap(t.slots);
  Allocate(t, old.size() * 2);
  const unsigned long long mask = t.slots.size() - 1;
  for (const WordSlot &slot : old) {
    if (slot.id == -1) continue;
    unsigned long long s = HomeSlot(t, slot.hash);
    while (t.slots[s].id != -1) s = (s + 1) & mask;
    t.slots[s] = slot;
  }
}

// Indexes entry `a`. A repeated text keeps resolving to its first entry.
void IndexEntry(long long a) {
  const char *word = vocabulary.vocab[a].word;
  unsigned long long hash = FullWordHash(word);
  if (WordTableFind(vocabulary.word_index, word, hash) != -1) return;
  WordTableAdd(vocabulary.word_index, word, hash, static_cast<int>(a));
}

}  // namespace

unsigned long long WordTableHome(const WordTable &t, unsigned long long hash) { return HomeSlot(t, hash); }

void WordTableInit(WordTable &t, long long expected) {
  unsigned long long capacity = 1024;
  while (capacity < 2ULL * static_cast<unsigned long long>(expected)) capacity *= 2;
  Allocate(t, capacity);
  t.texts.clear();
  t.used = 0;
}

int WordTableFind(const WordTable &t, const char *word, unsigned long long hash) {
  return t.slots[Probe(t, word, hash)].id;
}

unsigned WordTableAdd(WordTable &t, const char *word, unsigned long long hash, int id) {
  if (2 * (t.used + 1) > static_cast<long long>(t.slots.size())) Grow(t);
  const unsigned offset = static_cast<unsigned>(t.texts.size());
  t.slots[Probe(t, word, hash)] = WordSlot{hash, id, offset};
  t.texts.insert(t.texts.end(), word, word + strlen(word) + 1);
  t.used++;
  return offset;
}

void BuildWordIndex() {
  try {
    WordTableInit(vocabulary.word_index, vocabulary.vocab_size);
    // Texts in index order: frequent words share cache lines.
    for (long long a = 0; a < vocabulary.vocab_size; a++) IndexEntry(a);
  } catch (const std::bad_alloc &) {
    Fatal("Memory allocation failed");
  }
}

void IndexNewWord(long long a) {
  try {
    if (vocabulary.word_index.slots.empty()) WordTableInit(vocabulary.word_index, 0);
    IndexEntry(a);
  } catch (const std::bad_alloc &) {
    Fatal("Memory allocation failed");
  }
}

void ClearWordIndex() { vocabulary.word_index = WordTable{}; }

int SearchVocab(const char *word) { return FindWordHashed(word, FullWordHash(word)); }

int FindWordHashed(const char *word, unsigned long long hash) {
  if (vocabulary.word_index.slots.empty()) return -1;
  return WordTableFind(vocabulary.word_index, word, hash);
}

void PrefetchWord(unsigned long long hash) {
  if (vocabulary.word_index.slots.empty()) return;
  __builtin_prefetch(&vocabulary.word_index.slots[HomeSlot(vocabulary.word_index, hash)]);
}

}  // namespace tamarisk
