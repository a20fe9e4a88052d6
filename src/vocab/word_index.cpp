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
long long indexed_size = -1;  // vocab_size the index was built for

inline unsigned long long FullHash(const char *word) {
  unsigned long long hash = 0;
  for (const char *p = word; *p; p++) {
    hash = hash * 257 + static_cast<unsigned long long>(static_cast<long long>(static_cast<signed char>(*p)));
  }
  return hash;
}

inline unsigned long long HomeSlot(unsigned long long hash) { return (hash * 0x9E3779B97F4A7C15ULL) >> slot_shift; }

}  // namespace

void BuildWordIndex() {
  unsigned long long capacity = 1024;
  while (capacity < 2ULL * static_cast<unsigned long long>(vocab_size)) capacity *= 2;
  slot_shift = 64 - __builtin_ctzll(capacity);
  slot_mask = capacity - 1;
  try {
    slots.assign(capacity, IndexSlot{0, -1, 0});
    texts.clear();
    // Texts in index order: frequent words share cache lines.
    for (long long a = 0; a < vocab_size; a++) {
      const char *word = vocab[a].word;
      unsigned long long hash = FullHash(word);
      unsigned long long s = HomeSlot(hash);
      bool present = false;
      for (; slots[s].index != -1; s = (s + 1) & slot_mask) {
        if (slots[s].hash == hash && strcmp(texts.data() + slots[s].offset, word) == 0) {
          present = true;  // a repeated text resolves to its first entry, as in the hash index
          break;
        }
      }
      if (present) continue;
      slots[s] = IndexSlot{hash, static_cast<int>(a), static_cast<unsigned>(texts.size())};
      texts.insert(texts.end(), word, word + strlen(word) + 1);
    }
  } catch (const std::bad_alloc &) {
    Fatal("Memory allocation failed");
  }
  indexed_size = vocab_size;
}

void ClearWordIndex() {
  slots.clear();
  texts.clear();
  indexed_size = -1;
}

int FindWord(const char *word) {
  // Falls back to the hash index for a table that changed after sorting.
  if (indexed_size != vocab_size) return SearchVocab(word);
  unsigned long long hash = FullHash(word);
  for (unsigned long long s = HomeSlot(hash);; s = (s + 1) & slot_mask) {
    const IndexSlot &slot = slots[s];
    if (slot.index == -1) return -1;
    if (slot.hash == hash && strcmp(texts.data() + slot.offset, word) == 0) return slot.index;
  }
}

}  // namespace tamarisk
