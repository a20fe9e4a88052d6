// Token and pair counts keyed by 64-bit hashes of the token bytes: no
// strings are stored, so the counting passes allocate only when a table
// grows, and two tables merge by adding counts.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

namespace tamarisk {

// A 64-bit hash of a token's bytes; never 0 (0 marks an empty slot).
inline uint64_t TokenHash(std::string_view s) {
  const unsigned char *p = reinterpret_cast<const unsigned char *>(s.data());
  size_t n = s.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xff51afd7ed558ccdull);
  while (n >= 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  uint64_t w = 0;
  for (size_t i = 0; i < n; i++) w |= uint64_t(p[i]) << (8 * i);
  h = (h ^ w) * 0x94d049bb133111ebull;
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 32;
  return h == 0 ? 1 : h;
}

// The key of the pair (a, b) in that order.
inline uint64_t PairHash(uint64_t a, uint64_t b) {
  uint64_t h = (a ^ (b * 0x9E3779B97F4A7C15ull)) * 0xbf58476d1ce4e5b9ull;
  h ^= h >> 31;
  return h == 0 ? 1 : h;
}

struct TokenSlot {
  uint64_t key = 0, count = 0;
};
struct PairSlot {
  uint64_t key = 0, count = 0;
  uint64_t a = 0, b = 0;  // the hashes of the two tokens
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAMARISK_COUNTS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAMARISK_COUNTS_SANITIZED 1
#endif
#endif
#ifndef TAMARISK_COUNTS_SANITIZED
#define TAMARISK_COUNTS_SANITIZED 0
#endif

// Large tables come straight from the system and go back to it when
// freed. From the heap, the blocks a table leaves behind as it grows and
// shrinks would stay with the process (one arena per thread that merged
// into it), far beyond the bound set on the tables. Sanitized builds keep
// the heap, whose blocks they check.
template <typename T>
struct SystemAllocator {
  using value_type = T;
  static constexpr size_t kLarge = size_t(1) << 20;
  SystemAllocator() = default;
  template <typename U>
  SystemAllocator(const SystemAllocator<U> &) {}
  T *allocate(size_t n) {
    const size_t bytes = n * sizeof(T);
    if (!kSystem || bytes < kLarge) return static_cast<T *>(::operator new(bytes));
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T *>(p);
  }
  void deallocate(T *p, size_t n) {
    const size_t bytes = n * sizeof(T);
    if (!kSystem || bytes < kLarge)
      ::operator delete(p);
    else
      munmap(p, bytes);
  }
  template <typename U>
  bool operator==(const SystemAllocator<U> &) const {
    return true;
  }
  static constexpr bool kSystem = !TAMARISK_COUNTS_SANITIZED;
};

// Open addressing with linear probing; grows at half load.
template <typename SlotType>
class CountTableOf {
 public:
  using Slot = SlotType;
  using SlotVector = std::vector<Slot, SystemAllocator<Slot>>;

  // `capacity` slots to start with, a power of two; the table never
  // shrinks below it.
  explicit CountTableOf(size_t capacity = 1024) : min_slots_(capacity) { Resize(capacity); }

  void Add(uint64_t key, uint64_t n = 1, uint64_t a = 0, uint64_t b = 0) {
    if (2 * (used_ + 1) > slots_.size()) Resize(slots_.size() * 2);
    Slot &s = Find(key);
    if (s.key == 0) {
      s.key = key;
      if constexpr (sizeof(Slot) > sizeof(TokenSlot)) {
        s.a = a;
        s.b = b;
      }
      ++used_;
    }
    s.count += n;
  }
  uint64_t Get(uint64_t key) const {
    size_t mask = slots_.size() - 1;
    for (size_t i = key & mask;; i = (i + 1) & mask) {
      if (slots_[i].key == key) return slots_[i].count;
      if (slots_[i].key == 0) return 0;
    }
  }
  bool Contains(uint64_t key) const { return Get(key) != 0; }
  size_t size() const { return used_; }
  size_t MemoryBytes() const { return slots_.size() * sizeof(Slot); }
  bool empty() const { return used_ == 0; }
  // Whether one more key would make the table grow (to twice its size).
  bool Grows() const { return 2 * (used_ + 1) > slots_.size(); }
  // The slots a table of at most `bytes` may have: a power of two, at
  // least 16.
  static size_t SlotsWithin(size_t bytes) {
    size_t slots = 16;
    while (slots * 2 * sizeof(Slot) <= bytes) slots *= 2;
    return slots;
  }
  // Empties the table, keeping its capacity.
  void Clear() {
    if (used_ == 0) return;
    std::fill(slots_.begin(), slots_.end(), Slot{});
    used_ = 0;
  }
  void Merge(const CountTableOf &other) {
    for (const Slot &s : other.slots_)
      if (s.key != 0) Insert(s);
  }
  // Adds the counts of `other` without growing past `max_bytes`: when a
  // new key would need more, the rarest entries are dropped first, as many
  // as it takes to free half the room (see PruneToFit).
  void MergeWithin(const CountTableOf &other, size_t max_bytes, uint64_t *floor) {
    for (const Slot &s : other.slots_) {
      if (s.key == 0) continue;
      if (Find(s.key).key == 0 && Grows() && slots_.size() * 2 * sizeof(Slot) > max_bytes)
        PruneToFit(slots_.size() / 4, floor);
      Insert(s);
    }
  }
  // Drops the entries counted fewer than t times, for the smallest t that
  // leaves at most `room` of them; *floor becomes at least t - 1.
  void PruneToFit(size_t room, uint64_t *floor) {
    // Counts up to kExact are told apart; above, t is found by halving.
    constexpr uint64_t kExact = 1024;
    std::vector<uint64_t> histogram(kExact + 1, 0);
    for (const Slot &s : slots_)
      if (s.key != 0) ++histogram[std::min(s.count, kExact)];
    uint64_t t = kExact + 1;
    size_t keep = 0;
    while (t > 1 && keep + histogram[t - 1] <= room) keep += histogram[--t];
    if (t == kExact + 1) {
      // More than `room` entries counted kExact times or more.
      uint64_t lo = kExact, hi = ~uint64_t(0);
      while (hi - lo > 1) {
        const uint64_t mid = lo + (hi - lo) / 2;
        size_t n = 0;
        for (const Slot &s : slots_) n += s.key != 0 && s.count >= mid;
        (n <= room ? hi : lo) = mid;
      }
      t = hi;
    }
    if (t < 2) t = 2;
    *floor = std::max(*floor, t - 1);
    Prune(t);
  }
  // Drops every entry counted fewer than `min_count` times. The entries
  // kept are set aside while the table is rebuilt, so the memory in use
  // stays below one and a half times the table's.
  void Prune(uint64_t min_count) {
    size_t keep = 0;
    for (const Slot &s : slots_) keep += s.key != 0 && s.count >= min_count;
    SlotVector kept;
    kept.reserve(keep);
    for (const Slot &s : slots_)
      if (s.key != 0 && s.count >= min_count) kept.push_back(s);
    size_t cap = min_slots_;
    while (cap < 2 * keep + 2) cap *= 2;
    if (cap == slots_.size()) {
      std::fill(slots_.begin(), slots_.end(), Slot{});
    } else {
      SlotVector().swap(slots_);
      slots_.assign(cap, Slot{});
    }
    used_ = 0;
    for (const Slot &s : kept) Insert(s);
  }
  template <typename F>
  void ForEach(F f) const {
    for (const Slot &s : slots_)
      if (s.key != 0) f(s);
  }

 private:
  // Grows only for a new key: a merge within a bound may add to the
  // counts of a full table.
  void Insert(const Slot &from) {
    Slot *s = &Find(from.key);
    if (s->key == 0 && Grows()) {
      Resize(slots_.size() * 2);
      s = &Find(from.key);
    }
    if (s->key == 0) {
      *s = from;
      ++used_;
    } else {
      s->count += from.count;
    }
  }
  Slot &Find(uint64_t key) {
    size_t mask = slots_.size() - 1;
    for (size_t i = key & mask;; i = (i + 1) & mask)
      if (slots_[i].key == key || slots_[i].key == 0) return slots_[i];
  }
  void Resize(size_t cap) {
    SlotVector old;
    old.swap(slots_);
    slots_.assign(cap, Slot{});
    used_ = 0;
    for (const Slot &s : old)
      if (s.key != 0) {
        Slot &t = Find(s.key);
        t = s;
        ++used_;
      }
  }

  size_t min_slots_;
  SlotVector slots_;
  size_t used_ = 0;
};

using CountTable = CountTableOf<TokenSlot>;
using PairTable = CountTableOf<PairSlot>;

}  // namespace tamarisk
