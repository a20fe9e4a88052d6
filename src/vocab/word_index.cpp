#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "cli/cli.h"
#include "vocab/vocab.h"

namespace tamarisk {

namespace {

struct IndexSlot {
  unsigned long long hash;  // full 64-bit word hash, before the modulo
  int index;                // word index, -1 when the slot is empty
  unsigned offset;          // of the word's text in `texts`
};

std::vector<IndexSlot> slots;
std::vector<char> texts;
unsigned long long slot_mask = 0;
int slot_shift = 64;
long long slots_used = 0;
long long indexed_size = -1;  // vocab_size the index describes

inline unsigned long long FullHash(const char *word) {
  unsigned long long hash = 0;
  for (const char *p = word; *p; p++) {
    hash = hash * 257 + static_cast<unsigned long long>(static_cast<long long>(static_cast<signed char>(*p)));
  }
  return hash;
}

inline unsigned long long HomeSlot(unsigned long long hash) { return (hash * 0x9E3779B97F4A7C15ULL) >> slot_shift; }

void Allocate(unsigned long long capacity) {
  slot_shift = 64 - __builtin_ctzll(capacity);
  slot_mask = capacity - 1;
  slots.assign(capacity, IndexSlot{0, -1, 0});
}

// Slot holding `word`, or the empty slot where it would go.
inline unsigned long long Probe(const char *word, unsigned long long hash) {
  unsigned long long s = HomeSlot(hash);
  while (slots[s].index != -1 && !(slots[s].hash == hash && strcmp(texts.data() + slots[s].offset, word) == 0)) {
    s = (s + 1) & slot_mask;
  }
  return s;
}

void Insert(long long a) {
  const char *word = vocab[a].word;
  unsigned long long hash = FullHash(word);
  unsigned long long s = Probe(word, hash);
  // A repeated text resolves to its first entry, as in the hash index.
  if (slots[s].index != -1) return;
  slots[s] = IndexSlot{hash, static_cast<int>(a), static_cast<unsigned>(texts.size())};
  texts.insert(texts.end(), word, word + strlen(word) + 1);
  slots_used++;
}

void Grow() {
  std::vector<IndexSlot> old;
  old.swap(slots);
  Allocate(old.size() * 2);
  for (const IndexSlot &slot : old) {
    if (slot.index == -1) continue;
    unsigned long long s = HomeSlot(slot.hash);
    while (slots[s].index != -1) s = (s + 1) & slot_mask;
    slots[s] = slot;
  }
}

}  // namespace

void BuildWordIndex() {
  unsigned long long capacity = 1024;
  while (capacity < 2ULL * static_cast<unsigned long long>(vocab_size)) capacity *= 2;
  try {
    Allocate(capacity);
    texts.clear();
    slots_used = 0;
    // Texts in index order: frequent words share cache lines.
    for (long long a = 0; a < vocab_size; a++) Insert(a);
  } catch (const std::bad_alloc &) {
    Fatal("Memory allocation failed");
  }
  indexed_size = vocab_size;
}

void IndexNewWord(long long a) {
  if (indexed_size != a) {
    BuildWordIndex();
    return;
  }
  try {
    if (2 * (slots_used + 1) > static_cast<long long>(slots.size())) Grow();
    Insert(a);
  } catch (const std::bad_alloc &) {
    Fatal("Memory allocation failed");
  }
  indexed_size = a + 1;
}

void ClearWordIndex() {
  slots.clear();
  texts.clear();
  slots_used = 0;
  indexed_size = -1;
}

int FindWord(const char *word) {
  // Falls back to the hash index for a table that changed behind its back.
  if (indexed_size != vocab_size) return SearchVocab(word);
  return slots[Probe(word, FullHash(word))].index;
}

}  // namespace tamarisk
