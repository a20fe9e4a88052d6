// Counting the corpus in parallel shares: each share is tokenized straight
// from file blocks into a compact table of its own, then the shares' words
// are merged on all threads, split by hash, into the order of one
// sequential pass.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "base/fatal.h"
#include "base/parallel.h"
#include "vocab/vocab.h"

namespace tamarisk {

namespace {

constexpr unsigned long long kGolden = 0x9E3779B97F4A7C15ULL;

// Byte classes of the tokenizer: bytes that end a token, the line feed
// (which also is a token of its own), the carriage return (dropped
// anywhere) and the NUL byte (which ends a word's text), all else.
enum : unsigned char { kPlain = 0, kBlank = 1, kLineFeed = 2, kReturn = 3, kNul = 4 };
struct ByteClasses {
  unsigned char of[256];
  constexpr ByteClasses() : of() {
    of[static_cast<unsigned char>(' ')] = kBlank;
    of[static_cast<unsigned char>('\t')] = kBlank;
    of[static_cast<unsigned char>('\n')] = kLineFeed;
    of[static_cast<unsigned char>('\r')] = kReturn;
    of[0] = kNul;
  }
};
constexpr ByteClasses kClasses;

// Open addressing from words to a share's local ids: 8 bytes a slot, the
// texts in the share's own block. At most three quarters full.
struct CompactSlot {
  uint32_t tag;  // high half of the word hash
  int32_t id;    // -1: empty
};
struct CompactTable {
  std::vector<CompactSlot> slots;
  int shift = 64;
  long long used = 0;
  void Allocate(unsigned long long capacity) {
    shift = 64 - __builtin_ctzll(capacity);
    slots.assign(capacity, CompactSlot{0, -1});
  }
  unsigned long long Home(unsigned long long hash) const { return (hash * kGolden) >> shift; }
};

// A token of a batch: its bytes in the block (not NUL-terminated) or a text
// elsewhere, its length and hash.
struct Token {
  const char *text;
  unsigned length;
  unsigned long long hash;
};

// Whether the stored word `text` is the token's `length` bytes (which hold
// no NUL). Byte by byte, stopping at the first difference: a stored word
// shorter than the token (the same tag) ends at its NUL, which differs from
// the token's byte there, and nothing may be read past that NUL, the last
// byte of the texts. Words are short: a loop beats a call.
inline bool SameWord(const char *text, const char *token, unsigned length) {
  for (unsigned i = 0; i < length; i++) {
    if (text[i] != token[i]) return false;
  }
  return text[length] == 0;
}

// strcmp(a, b) == 0 for the short texts of words, without a call.
inline bool SameText(const char *a, const char *b) {
  while (*a != 0 && *a == *b) {
    a++;
    b++;
  }
  return *a == *b;
}

// An array of plain values grown by a quarter at a time (a doubling
// vector would leave up to half of a large share's table unused).
template <class T>
class GrowingArray {
 public:
  T *data() { return data_.data(); }
  const T *data() const { return data_.data(); }
  size_t size() const { return data_.size(); }
  T &operator[](size_t i) { return data_[i]; }
  const T &operator[](size_t i) const { return data_[i]; }
  void push_back(T value) {
    if (data_.size() == data_.capacity()) Reserve(data_.size() + 1);
    data_.push_back(value);
  }
  void append(const T *values, size_t n) {
    if (data_.size() + n > data_.capacity()) Reserve(data_.size() + n);
    data_.insert(data_.end(), values, values + n);
  }
  void Release() { std::vector<T>().swap(data_); }

 private:
  void Reserve(size_t need) {
    const size_t capacity = data_.capacity();
    data_.reserve(std::max<size_t>({need, capacity + capacity / 4, 4096 / sizeof(T)}));
  }
  std::vector<T> data_;
};

// The counting of one share.
class ShareCounter {
 public:
  ShareCounter(ShareCounts *share, int fd, off_t begin, off_t end, const std::atomic<bool> *stop)
      : share_(share), fd_(fd), pos_(begin), end_(end), stop_(stop), buffer_(new char[kBlock]) {
    // A share of b bytes holds at most b / 2 distinct words.
    unsigned long long capacity = 1024;
    const long long expected = std::min<long long>(1 << 15, (end - begin) / 2 + 1);
    while (capacity * 3 < 4ULL * static_cast<unsigned long long>(expected)) capacity *= 2;
    table_.Allocate(capacity);
    end_of_sentence_hash_ = FullWordHash("</s>");
  }

  void Run() {
    while (true) {
      if (head_ == tail_) {
        Flush();
        if (!Refill()) break;
      }
      const unsigned char c = static_cast<unsigned char>(buffer_[head_]);
      const unsigned char kind = kClasses.of[c];
      if (kind == kBlank || kind == kReturn) {
        head_++;
        continue;
      }
      if (kind == kLineFeed) {
        head_++;
        Queue(Token{"</s>", 4, end_of_sentence_hash_});
        continue;
      }
      // A word starts here. The usual word is a run of plain bytes that
      // ends at a blank or line feed inside the block.
      size_t i = head_;
      unsigned long long hash = 0;
      while (i < tail_ && kClasses.of[static_cast<unsigned char>(buffer_[i])] == kPlain) {
        hash = hash * 257 + static_cast<unsigned long long>(static_cast<long long>(static_cast<signed char>(buffer_[i])));
        i++;
      }
      if (i < tail_ && i - head_ <= static_cast<size_t>(kMaxString - 2) &&
          (kClasses.of[static_cast<unsigned char>(buffer_[i])] == kBlank ||
           kClasses.of[static_cast<unsigned char>(buffer_[i])] == kLineFeed)) {
        Queue(Token{buffer_.get() + head_, static_cast<unsigned>(i - head_), hash});
        head_ = i;
        continue;
      }
      // Anything else (a carriage return or NUL inside, an overlong run, the
      // end of the block) goes byte by byte, as the stream tokenizer reads.
      Flush();
      char word[kMaxString];
      if (!SlowWord(word)) break;  // the corpus ended inside the word
      if (word[0] == 0) continue;  // a token starting with NUL: no word
      Count(Token{word, static_cast<unsigned>(strlen(word)), FullWordHash(word)});
    }
    Flush();
    // The table is done with; the words go to the share, each array at its
    // size, the counts in 64 bits.
    table_.slots = std::vector<CompactSlot>();
    share_->texts.assign(texts_.data(), texts_.data() + texts_.size());
    texts_.Release();
    share_->offsets.assign(offsets_.data(), offsets_.data() + offsets_.size());
    offsets_.Release();
    share_->counts.resize(counts_.size());
    for (size_t j = 0; j < counts_.size(); j++) share_->counts[j] = counts_[j];
    for (const auto &[id, wraps] : wraps_) share_->counts[static_cast<size_t>(id)] += wraps << 32;
    counts_.Release();
  }

 private:
  // A quarter of a megabyte: reading is no faster in larger blocks, and
  // every share holds one while all are counted.
  static constexpr size_t kBlock = 1 << 18;
  static constexpr int kBatch = 256;

  // Moves on to the next block; false at the end of the share.
  bool Refill() {
    head_ = tail_ = 0;
    if (pos_ >= end_) return false;
    if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) return false;
    const size_t want = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(kBlock), end_ - pos_));
    ssize_t n = pread(fd_, buffer_.get(), want, pos_);
    while (n < 0 && errno == EINTR) n = pread(fd_, buffer_.get(), want, pos_);
    if (n < 0) Fatal("Error reading input: %s", ErrorText(errno));
    if (n == 0) return false;  // the file shrank: its end is the share's end
    pos_ += n;
    tail_ = static_cast<size_t>(n);
    return true;
  }

  int Get() {
    if (head_ == tail_ && !Refill()) return -1;
    return static_cast<unsigned char>(buffer_[head_++]);
  }

  // The stream tokenizer's word from the current byte on (which is neither
  // blank nor line feed); false when the share ends before the word does,
  // which delivers no token.
  bool SlowWord(char *word) {
    int a = 0;
    while (true) {
      const int ch = Get();
      if (ch < 0) return false;
      if (ch == '\r') continue;
      if (ch == ' ' || ch == '\t' || ch == '\n') {
        // a > 0 here: the first byte was neither. The line feed is left for
        // the next token; a block boundary cannot lie between the two, as
        // the byte was just read from this block.
        if (ch == '\n') head_--;
        break;
      }
      word[a] = static_cast<char>(ch);
      if (a < kMaxString - 2) a++;
    }
    word[a] = 0;
    return true;
  }

  void Queue(const Token &t) {
    batch_[batched_++] = t;
    __builtin_prefetch(&table_.slots[table_.Home(t.hash)]);
    if (batched_ == kBatch) Flush();
  }

  // Counts the batch. Two passes ahead of it fetch what each lookup will
  // read after its slot (prefetched when queued): the id's text offset and
  // count, then the text, so that a rare word's misses overlap with the
  // others' instead of following one another.
  void Flush() {
    const CompactSlot *slots = table_.slots.data();
    const unsigned *offsets = offsets_.data();
    for (int k = 0; k < batched_; k++) {
      const int32_t id = slots[table_.Home(batch_[k].hash)].id;
      if (id != -1) {
        __builtin_prefetch(offsets + id);
        __builtin_prefetch(counts_.data() + id);
      }
    }
    for (int k = 0; k < batched_; k++) {
      const int32_t id = slots[table_.Home(batch_[k].hash)].id;
      if (id != -1) __builtin_prefetch(texts_.data() + offsets[id]);
    }
    for (int k = 0; k < batched_; k++) Count(batch_[k]);
    batched_ = 0;
  }

  void Count(const Token &t) {
    share_->tokens++;
    const unsigned long long mask = table_.slots.size() - 1;
    const uint32_t tag = static_cast<uint32_t>(t.hash >> 32);
    unsigned long long s = table_.Home(t.hash);
    const char *texts = texts_.data();
    while (true) {
      const CompactSlot slot = table_.slots[s];
      if (slot.id == -1) break;
      if (slot.tag == tag) {
        const char *text = texts + offsets_[static_cast<size_t>(slot.id)];
        if (SameWord(text, t.text, t.length)) {
          if (++counts_[static_cast<size_t>(slot.id)] == 0) wraps_[slot.id]++;
          return;
        }
      }
      s = (s + 1) & mask;
    }
    const int id = static_cast<int>(offsets_.size());
    offsets_.push_back(static_cast<unsigned>(texts_.size()));
    counts_.push_back(1);
    texts_.append(t.text, t.length);
    texts_.push_back(0);
    table_.slots[s] = CompactSlot{tag, id};
    if (4 * ++table_.used > 3 * static_cast<long long>(table_.slots.size())) Grow();
  }

  void Grow() {
    std::vector<CompactSlot> old;
    old.swap(table_.slots);
    table_.Allocate(old.size() * 2);
    const unsigned long long mask = table_.slots.size() - 1;
    for (const CompactSlot &slot : old) {
      if (slot.id == -1) continue;
      unsigned long long s = table_.Home(FullWordHash(texts_.data() + offsets_[static_cast<size_t>(slot.id)]));
      while (table_.slots[s].id != -1) s = (s + 1) & mask;
      table_.slots[s] = slot;
    }
  }

  ShareCounts *share_;
  int fd_;
  off_t pos_, end_;
  const std::atomic<bool> *stop_;
  std::unique_ptr<char[]> buffer_;
  size_t head_ = 0, tail_ = 0;
  CompactTable table_;
  // The share's words while counting: arrays that grow by a quarter in
  // place (large blocks are remapped, not copied), so that little stands
  // empty while all shares' tables are alive; the counts in 32 bits. A
  // count that passes 2^32 - 1 (a share of more than 4G tokens) wraps, and
  // its wraps are kept apart.
  GrowingArray<uint32_t> counts_;
  GrowingArray<char> texts_;
  GrowingArray<unsigned> offsets_;
  std::unordered_map<int32_t, long long> wraps_;
  unsigned long long end_of_sentence_hash_;
  Token batch_[kBatch];
  int batched_ = 0;
};

// Which of `parts` merge partitions a word hash belongs to. Its own
// multiplier: the tables' home slots take the top bits of the golden one,
// and a partition's words must spread over its whole table.
inline int PartitionOf(unsigned long long hash, int parts) {
  const unsigned long long mixed = hash * 0xD6E8FEB86659FD93ULL;
  return static_cast<int>(((mixed >> 32) * static_cast<unsigned long long>(parts)) >> 32);
}

}  // namespace

void CountShare(ShareCounts *share, int fd, off_t begin, off_t end, const std::atomic<bool> *stop) {
  try {
    ShareCounter counter(share, fd, begin, end, stop);
    counter.Run();
  } catch (const std::bad_alloc &) {
    share->failure = std::make_exception_ptr(Error("Memory allocation failed"));
  } catch (...) {
    // Shares are counted on threads of their own: the caller throws it.
    share->failure = std::current_exception();
  }
}

int MergeShares(Vocabulary &voc, const Settings &st, std::vector<ShareCounts> &shares) {
  const int parts = static_cast<int>(shares.size());
  const size_t count = shares.size();
  // The words are merged in partitions by hash, one thread each. Per share,
  // the partition of each local id (one byte: at most 256 partitions), and
  // whether the id is the word's first appearance in the file (it then
  // carries the word's total count).
  const int partitions = std::min(parts, 256);
  std::vector<std::vector<unsigned char>> where(count), first(count);
  // The first share's words per partition, to size the partitions' tables.
  std::vector<unsigned long long> first_share(static_cast<size_t>(partitions), 0);
  ParallelPieces(parts, [&](int c) {
    ShareCounts &share = shares[static_cast<size_t>(c)];
    if (count == 1) {
      // A single share holds each word once, with its total.
      first[0].assign(share.offsets.size(), 1);
      return;
    }
    where[static_cast<size_t>(c)].resize(share.offsets.size());
    first[static_cast<size_t>(c)].assign(share.offsets.size(), 0);
    for (size_t j = 0; j < share.offsets.size(); j++) {
      const int p = PartitionOf(FullWordHash(share.Text(j)), partitions);
      where[static_cast<size_t>(c)][j] = static_cast<unsigned char>(p);
      if (c == 0) first_share[static_cast<size_t>(p)]++;
    }
  });
  if (count > 1) ParallelPieces(partitions, [&](int p) {
    // The partition's distinct words, by first appearance, with their
    // first 8 bytes: most words are shorter, and are told apart without
    // reaching for the text in another share.
    struct Entry {
      unsigned long long prefix;
      unsigned share;
      unsigned id;
      long long count;
    };
    std::vector<Entry> entries;
    CompactTable index;
    {
      // Room for one and a half times the first share's words here: a
      // share of a large corpus holds most of its words.
      const unsigned long long expected = first_share[static_cast<size_t>(p)] * 3 / 2;
      unsigned long long capacity = 1024;
      while (capacity * 3 < 4 * expected) capacity *= 2;
      index.Allocate(capacity);
      entries.reserve(expected);
    }
    for (size_t c = 0; c < count; c++) {
      ShareCounts &share = shares[c];
      const unsigned char *in = where[c].data();
      const unsigned words = static_cast<unsigned>(share.offsets.size());
      for (unsigned j = 0; j < words; j++) {
        if (in[j] != p) continue;
        const char *word = share.Text(j);
        unsigned long long hash = 0, prefix = 0;
        size_t length = 0;
        for (const char *q = word; *q != 0; q++, length++) {
          hash = hash * 257 + static_cast<unsigned long long>(static_cast<long long>(static_cast<signed char>(*q)));
          if (length < 8) prefix |= static_cast<unsigned long long>(static_cast<unsigned char>(*q)) << (8 * length);
        }
        const uint32_t tag = static_cast<uint32_t>(hash >> 32);
        unsigned long long mask = index.slots.size() - 1;
        unsigned long long s = index.Home(hash);
        bool found = false;
        while (index.slots[s].id != -1) {
          const CompactSlot slot = index.slots[s];
          Entry &e = entries[static_cast<size_t>(slot.id)];
          // Equal prefixes: both words are shorter than 8 bytes, or both
          // are not.
          if (slot.tag == tag && e.prefix == prefix &&
              (length < 8 || SameText(shares[e.share].Text(e.id) + 8, word + 8))) {
            e.count += share.counts[j];
            found = true;
            break;
          }
          s = (s + 1) & mask;
        }
        if (found) continue;
        index.slots[s] = CompactSlot{tag, static_cast<int32_t>(entries.size())};
        entries.push_back(Entry{prefix, static_cast<unsigned>(c), j, share.counts[j]});
        if (4 * ++index.used > 3 * static_cast<long long>(index.slots.size())) {
          std::vector<CompactSlot> old;
          old.swap(index.slots);
          index.Allocate(old.size() * 2);
          mask = index.slots.size() - 1;
          for (const CompactSlot &o : old) {
            if (o.id == -1) continue;
            const Entry &e = entries[static_cast<size_t>(o.id)];
            unsigned long long t = index.Home(FullWordHash(shares[e.share].Text(e.id)));
            while (index.slots[t].id != -1) t = (t + 1) & mask;
            index.slots[t] = o;
          }
        }
      }
    }
    // Distinct local ids of the shares: no two partitions write the
    // same element.
    for (const Entry &e : entries) {
      shares[e.share].counts[e.id] = e.count;
      first[e.share][e.id] = 1;
    }
  });
  where.clear();
  // File order: share by share, each in its own order of first appearance.
  // Each share's new words go to their places from its own thread; the
  // sentence end is entry 0 already.
  std::vector<long long> news(count, 0), ends(count, 0);
  ParallelPieces(parts, [&](int c) {
    const ShareCounts &share = shares[static_cast<size_t>(c)];
    for (size_t j = 0; j < share.offsets.size(); j++) {
      if (!first[static_cast<size_t>(c)][j]) continue;
      if (strcmp(share.Text(j), "</s>") == 0) {
        ends[static_cast<size_t>(c)] = share.counts[j];
      } else {
        news[static_cast<size_t>(c)]++;
      }
    }
  });
  // As appending word by word: a share's figures are shown once its words
  // are in, and a table that cannot take them is refused before the share's
  // figures.
  std::vector<long long> base(count + 1, voc.vocab_size);
  for (size_t c = 0; c < count; c++) {
    base[c + 1] = base[c] + news[c];
    ReserveVocab(voc, base[c + 1]);
    AddTokens(voc, st, shares[c].tokens);
  }
  ParallelPieces(parts, [&](int c) {
    ShareCounts &share = shares[static_cast<size_t>(c)];
    long long a = base[static_cast<size_t>(c)];
    for (size_t j = 0; j < share.offsets.size(); j++) {
      if (!first[static_cast<size_t>(c)][j]) continue;
      const char *word = share.Text(j);
      if (strcmp(word, "</s>") == 0) continue;
      const long long n = share.counts[j];
      SetVocabEntry(voc, a++, n >= static_cast<long long>(st.min_count) ? word : nullptr, n);
    }
    share = ShareCounts{};
    first[static_cast<size_t>(c)] = std::vector<unsigned char>();
  });
  for (size_t c = 0; c < count; c++) voc.vocab[0].count += ends[c];
  voc.vocab_size = base[count];
  const int new_words = static_cast<int>(base[count] - base[0]);
  return new_words;
}

}  // namespace tamarisk
