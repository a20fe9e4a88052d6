// Token and pair counts keyed by 64-bit hashes of the token bytes: no
// strings are stored, so the counting passes allocate only when a table
// grows, and two tables merge by adding counts.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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

// Open addressing with linear probing; grows at half load.
template <typename SlotType>
class CountTableOf {
 public:
  using Slot = SlotType;

  CountTableOf() { Resize(1024); }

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
  // Drops every entry counted fewer than `min_count` times.
  void Prune(uint64_t min_count) {
    std::vector<Slot> old;
    old.swap(slots_);
    size_t keep = 0;
    for (const Slot &s : old) keep += s.key != 0 && s.count >= min_count;
    size_t cap = 1024;
    while (cap < 2 * keep + 2) cap *= 2;
    slots_.assign(cap, Slot{});
    used_ = 0;
    for (const Slot &s : old)
      if (s.key != 0 && s.count >= min_count) Insert(s);
  }
  template <typename F>
  void ForEach(F f) const {
    for (const Slot &s : slots_)
      if (s.key != 0) f(s);
  }

 private:
  void Insert(const Slot &from) {
    if (2 * (used_ + 1) > slots_.size()) Resize(slots_.size() * 2);
    Slot &s = Find(from.key);
    if (s.key == 0) {
      s = from;
      ++used_;
    } else {
      s.count += from.count;
    }
  }
  Slot &Find(uint64_t key) {
    size_t mask = slots_.size() - 1;
    for (size_t i = key & mask;; i = (i + 1) & mask)
      if (slots_[i].key == key || slots_[i].key == 0) return slots_[i];
  }
  void Resize(size_t cap) {
    std::vector<Slot> old;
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

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

using CountTable = CountTableOf<TokenSlot>;
using PairTable = CountTableOf<PairSlot>;

}  // namespace tamarisk
