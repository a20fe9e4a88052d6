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
#include <vector>

#include "base/fatal.h"
#include "base/parallel.h"
#include "vocab/vocab.h"

namespace tamarisk {

namespace {
// The stages below build it.
constexpr Vocabulary &vocabulary = detail::vocabulary;
}  // namespace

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

// The counting of one share.
class ShareCounter {
 public:
  ShareCounter(ShareCounts *share, int fd, off_t begin, off_t end)
      : share_(share), fd_(fd), pos_(begin), end_(end), buffer_(new char[kBlock]) {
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
  }

 private:
  static constexpr size_t kBlock = 1 << 20;
  static constexpr int kBatch = 256;
  static constexpr int kAhead = 8;

  // Moves on to the next block; false at the end of the share.
  bool Refill() {
    head_ = tail_ = 0;
    if (pos_ >= end_) return false;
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

  void Flush() {
    for (int k = 0; k < batched_; k++) Count(batch_[k]);
    batched_ = 0;
  }

  void Count(const Token &t) {
    share_->tokens++;
    const unsigned long long mask = table_.slots.size() - 1;
    const uint32_t tag = static_cast<uint32_t>(t.hash >> 32);
    unsigned long long s = table_.Home(t.hash);
    const char *texts = share_->texts.data();
    while (true) {
      const CompactSlot slot = table_.slots[s];
      if (slot.id == -1) break;
      if (slot.tag == tag) {
        const char *text = texts + share_->offsets[static_cast<size_t>(slot.id)];
        // strncmp, not memcmp: a stored word shorter than the token (the
        // same tag) ends before t.length bytes, and nothing may be read past
        // its NUL, the last byte of the texts.
        if (strncmp(text, t.text, t.length) == 0 && text[t.length] == 0) {
          share_->counts[static_cast<size_t>(slot.id)]++;
          return;
        }
      }
      s = (s + 1) & mask;
    }
    const int id = static_cast<int>(share_->offsets.size());
    share_->offsets.push_back(static_cast<unsigned>(share_->texts.size()));
    share_->counts.push_back(1);
    share_->texts.insert(share_->texts.end(), t.text, t.text + t.length);
    share_->texts.push_back(0);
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
      unsigned long long s = table_.Home(FullWordHash(share_->texts.data() + share_->offsets[static_cast<size_t>(slot.id)]));
      while (table_.slots[s].id != -1) s = (s + 1) & mask;
      table_.slots[s] = slot;
    }
  }

  ShareCounts *share_;
  int fd_;
  off_t pos_, end_;
  std::unique_ptr<char[]> buffer_;
  size_t head_ = 0, tail_ = 0;
  CompactTable table_;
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

void CountShare(ShareCounts *share, int fd, off_t begin, off_t end) {
  try {
    ShareCounter counter(share, fd, begin, end);
    counter.Run();
  } catch (const std::bad_alloc &) {
    share->failure = std::make_exception_ptr(Error("Memory allocation failed"));
  } catch (...) {
    // Shares are counted on threads of their own: the caller throws it.
    share->failure = std::current_exception();
  }
}

int MergeShares(std::vector<ShareCounts> &shares) {
  const int parts = static_cast<int>(shares.size());
  const size_t count = shares.size();
  // Per share and partition, the share's local ids in that partition, in
  // order; per share, whether a local id is the word's first appearance in
  // the file (it then carries the word's total count).
  std::vector<std::vector<std::vector<unsigned>>> lists(count);
  std::vector<std::vector<unsigned char>> first(count);
  ParallelPieces(parts, [&](int c) {
    ShareCounts &share = shares[static_cast<size_t>(c)];
    lists[static_cast<size_t>(c)].resize(static_cast<size_t>(parts));
    first[static_cast<size_t>(c)].assign(share.offsets.size(), 0);
    for (size_t j = 0; j < share.offsets.size(); j++) {
      const int p = PartitionOf(FullWordHash(share.Text(j)), parts);
      lists[static_cast<size_t>(c)][static_cast<size_t>(p)].push_back(static_cast<unsigned>(j));
    }
  });
  ParallelPieces(parts, [&](int p) {
    // The partition's distinct words, by first appearance.
    struct Entry {
      unsigned share;
      unsigned id;
      long long count;
    };
    std::vector<Entry> entries;
    CompactTable index;
    index.Allocate(1024);
    for (size_t c = 0; c < count; c++) {
      ShareCounts &share = shares[c];
      for (unsigned j : lists[c][static_cast<size_t>(p)]) {
        const char *word = share.Text(j);
        const unsigned long long hash = FullWordHash(word);
        const uint32_t tag = static_cast<uint32_t>(hash >> 32);
        unsigned long long mask = index.slots.size() - 1;
        unsigned long long s = index.Home(hash);
        bool found = false;
        while (index.slots[s].id != -1) {
          const CompactSlot slot = index.slots[s];
          const Entry &e = entries[static_cast<size_t>(slot.id)];
          if (slot.tag == tag && strcmp(shares[e.share].Text(e.id), word) == 0) {
            entries[static_cast<size_t>(slot.id)].count += share.counts[j];
            found = true;
            break;
          }
          s = (s + 1) & mask;
        }
        if (found) continue;
        index.slots[s] = CompactSlot{tag, static_cast<int32_t>(entries.size())};
        entries.push_back(Entry{static_cast<unsigned>(c), j, share.counts[j]});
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
  lists.clear();
  // File order: share by share, each in its own order of first appearance.
  int new_words = 0;
  for (size_t c = 0; c < count; c++) {
    ShareCounts &share = shares[c];
    for (size_t j = 0; j < share.offsets.size(); j++) {
      if (!first[c][j]) continue;
      const char *word = share.Text(j);
      if (strcmp(word, "</s>") == 0) {
        vocabulary.vocab[0].count += share.counts[j];
      } else {
        // Appending may move the table: index it only afterwards.
        const int a = AppendWordToVocab(word);
        vocabulary.vocab[a].count = share.counts[j];
        new_words++;
      }
    }
    AddTokens(share.tokens);
    share = ShareCounts{};
    first[c] = std::vector<unsigned char>();
  }
  return new_words;
}

}  // namespace tamarisk
