/*
 * Maps a word's text to its index in the vocabulary, using an open-addressing hash table with
 * linear probing. A slot keeps the full 64-bit hash, the word's id (-1 when free) and the offset
 * of its zero-terminated text in one shared byte array. BuildWordIndex fills the table for a whole
 * vocabulary in parallel, and IndexNewWord adds single entries later. Lookups hash the text, or
 * take a hash the caller already has, and probe from the home slot. A table without slots counts
 * as an empty index.
 */
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/fatal.h"
#include "base/parallel.h"
#include "vocab/vocab.h"

namespace tamarisk {

// A polynomial in base 257 that wraps modulo 2^64: "ab" gives 97 * 257 + 98 = 25027, and the empty
// word gives 0.
unsigned long long FullWordHash(const char *word) {
  unsigned long long hash = 0;
  for (const char *p = word; *p; p++) {
    // The signed char cast fixes the result whatever the platform's char sign: byte 0xC3 adds -61,
    // not 195.
    hash = hash * 257 + static_cast<unsigned long long>(static_cast<long long>(static_cast<signed char>(*p)));
  }
  return hash;
}

namespace {

// The multiplication mixes the hash into the high bits, and the shift keeps just enough of them:
// with 1024 slots it is 54, leaving 10 bits.
inline unsigned long long HomeSlot(const WordTable &t, unsigned long long hash) {
  return (hash * 0x9E3779B97F4A7C15ULL) >> t.shift;
}

// Slot holding `word`, or the empty slot where it would go.
inline unsigned long long Probe(const WordTable &t, const char *word, unsigned long long hash) {
  const unsigned long long mask = t.slots.size() - 1;
  unsigned long long s = HomeSlot(t, hash);
  // An empty slot ends the search, so the table must not fill up; it is kept at most half full.
  // The hash comparison comes first to spare most strcmp calls.
  while (t.slots[s].id != -1 && !(t.slots[s].hash == hash && strcmp(t.texts.data() + t.slots[s].offset, word) == 0)) {
    s = (s + 1) & mask;
  }
  return s;
}

// The capacity must be a power of two above 1, since the shift and the probe mask both depend on
// it.
void Allocate(WordTable &t, unsigned long long capacity) {
  t.shift = 64 - __builtin_ctzll(capacity);
  t.slots.assign(capacity, WordSlot{0, -1, 0});
}

// Rehashes from the stored hashes. The texts stay where they are, so offsets remain valid, and no
// strings are compared because the old slots hold distinct words.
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
void IndexEntry(Vocabulary &voc, long long a) {
  const char *word = voc.vocab[a].word;
  unsigned long long hash = FullWordHash(word);
  if (WordTableFind(voc.word_index, word, hash) != -1) return;
  WordTableAdd(voc.word_index, word, hash, static_cast<int>(a));
}

}  // namespace

unsigned long long WordTableHome(const WordTable &t, unsigned long long hash) { return HomeSlot(t, hash); }

// Picks a power of two, at least 1024 and twice the expected count: 1000 words get 2048 slots.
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

// The word must not be in the table yet, or its slot would be overwritten and counted twice. It
// must not point into t.texts either, because the insert may move that array.
unsigned WordTableAdd(WordTable &t, const char *word, unsigned long long hash, int id) {
  // Growing comes before the probe, which needs the final slots. With 1024 slots, the 513th word
  // triggers it.
  if (2 * (t.used + 1) > static_cast<long long>(t.slots.size())) Grow(t);
  const unsigned offset = static_cast<unsigned>(t.texts.size());
  t.slots[Probe(t, word, hash)] = WordSlot{hash, id, offset};
  t.texts.insert(t.texts.end(), word, word + strlen(word) + 1);
  t.used++;
  return offset;
}

void BuildWordIndex(Vocabulary &voc, int threads_asked) {
  // The texts in index order (frequent words share cache lines), then the
  // slots: the table is cut into one range per thread, and each thread
  // places, in index order, the words whose probe starts in its range. A
  // probe that would run past the range's end is left to one pass over
  // those few words afterwards. A text repeated in the table has one home,
  // so its first entry is placed first and the later ones find it.
  WordTable &t = voc.word_index;
  const long long n = voc.vocab_size;
  const int threads = std::max(1, threads_asked);
  constexpr long long kGrain = 1 << 15;
  try {
    WordTableInit(t, n);
    std::vector<unsigned long long> hashes(static_cast<size_t>(n));
    std::vector<unsigned> offsets(static_cast<size_t>(n));
    // A part gets at least 32768 words: 100000 words with 8 threads make 3 parts.
    const long long parts = std::max(1LL, std::min<long long>(threads, n / kGrain));
    std::vector<unsigned long long> bytes(static_cast<size_t>(parts) + 1, 0);
    ParallelPieces(static_cast<int>(parts), [&](int k) {
      unsigned long long sum = 0;
      for (long long a = n * k / parts; a < n * (k + 1) / parts; a++) {
        const char *word = voc.vocab[a].word;
        hashes[static_cast<size_t>(a)] = FullWordHash(word);
        offsets[static_cast<size_t>(a)] = static_cast<unsigned>(sum);
        sum += strlen(word) + 1;
      }
      bytes[static_cast<size_t>(k) + 1] = sum;
    });
    // Turns sizes into start offsets: parts of 5, 7 and 4 bytes start at 0, 5 and 12, and the last
    // entry is the total, 16.
    for (long long k = 0; k < parts; k++) bytes[static_cast<size_t>(k) + 1] += bytes[static_cast<size_t>(k)];
    t.texts.resize(bytes[static_cast<size_t>(parts)]);
    ParallelPieces(static_cast<int>(parts), [&](int k) {
      for (long long a = n * k / parts; a < n * (k + 1) / parts; a++) {
        offsets[static_cast<size_t>(a)] += static_cast<unsigned>(bytes[static_cast<size_t>(k)]);
        const char *word = voc.vocab[a].word;
        memcpy(t.texts.data() + offsets[static_cast<size_t>(a)], word, strlen(word) + 1);
      }
    });
    const unsigned long long capacity = t.slots.size();
    std::vector<std::vector<long long>> late(static_cast<size_t>(parts));
    std::vector<long long> placed(static_cast<size_t>(parts), 0);
    ParallelPieces(static_cast<int>(parts), [&](int k) {
      // A thread reads and writes slots inside its own range, so no locks are needed.
      const unsigned long long first = capacity * k / parts, last = capacity * (k + 1) / parts;
      for (long long a = 0; a < n; a++) {
        const unsigned long long hash = hashes[static_cast<size_t>(a)];
        unsigned long long s = HomeSlot(t, hash);
        if (s < first || s >= last) continue;
        const char *word = t.texts.data() + offsets[static_cast<size_t>(a)];
        while (s < last && t.slots[s].id != -1 &&
               !(t.slots[s].hash == hash && strcmp(t.texts.data() + t.slots[s].offset, word) == 0)) {
          s++;
        }
        if (s == last) {
          late[static_cast<size_t>(k)].push_back(a);
        } else if (t.slots[s].id == -1) {
          t.slots[s] = WordSlot{hash, static_cast<int>(a), offsets[static_cast<size_t>(a)]};
          placed[static_cast<size_t>(k)]++;
        }
      }
    });
    for (long long k = 0; k < parts; k++) {
      t.used += placed[static_cast<size_t>(k)];
      // The threads are done, so Probe may now cross range borders and wrap to slot 0.
      for (long long a : late[static_cast<size_t>(k)]) {
        const unsigned long long hash = hashes[static_cast<size_t>(a)];
        const char *word = t.texts.data() + offsets[static_cast<size_t>(a)];
        const unsigned long long s = Probe(t, word, hash);
        if (t.slots[s].id != -1) continue;
        t.slots[s] = WordSlot{hash, static_cast<int>(a), offsets[static_cast<size_t>(a)]};
        t.used++;
      }
    }
  } catch (const std::bad_alloc &) {
    Fatal("Memory allocation failed");
  }
}

void IndexNewWord(Vocabulary &voc, long long a) {
  try {
    if (voc.word_index.slots.empty()) WordTableInit(voc.word_index, 0);
    IndexEntry(voc, a);
  } catch (const std::bad_alloc &) {
    Fatal("Memory allocation failed");
  }
}

void ClearWordIndex(Vocabulary &voc) { voc.word_index = WordTable{}; }

int SearchVocab(const Vocabulary &voc, const char *word) { return FindWordHashed(voc, word, FullWordHash(word)); }

int FindWordHashed(const Vocabulary &voc, const char *word, unsigned long long hash) {
  // Without slots the probe mask would be meaningless, so this check must come first.
  if (voc.word_index.slots.empty()) return -1;
  return WordTableFind(voc.word_index, word, hash);
}

void PrefetchWord(const Vocabulary &voc, unsigned long long hash) {
  if (voc.word_index.slots.empty()) return;
  __builtin_prefetch(&voc.word_index.slots[HomeSlot(voc.word_index, hash)]);
}

}  // namespace tamarisk
