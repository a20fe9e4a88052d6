// Vocabulary: word table and hash index, tokenizer, counting and vocabulary
// files, Huffman tree, negative-sampling table.
#pragma once

#include <atomic>
#include <sys/types.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "base/memory.h"
#include "globals.h"

namespace tamarisk {

struct Vocabulary;

// Makes room for the initial word table, with an empty index (start-up).
void AllocateVocab(Vocabulary &voc);
// Empties the vocabulary: the word table, its index, codes and sampling
// table are freed and the counts are back at their start-up values.
void ResetVocab(Vocabulary &voc);

// --- table and hash index ---
// The index of `word`, or -1; of a text added twice, the first entry.
int SearchVocab(const Vocabulary &voc, const char *word);
// Appends `word` and indexes it; refuses a 30,000,000th word.
int AddWordToVocab(Vocabulary &voc, const char *word);
// The same without indexing it, for a table whose index is rebuilt later.
int AppendWordToVocab(Vocabulary &voc, const char *word);
// Room for the entries up to `size`, as appending them one by one leaves the
// table: the same capacity, or the same refusal when one would be refused.
// The entries stay unset.
void ReserveVocab(Vocabulary &voc, long long size);
// Sets reserved entry `a` to a copy of `word` (cut as appending cuts it)
// with `count`; entries may be set on several threads at once. A null
// `word` leaves the entry without text, for a word SortVocab drops.
void SetVocabEntry(Vocabulary &voc, long long a, const char *word, long long count);

// An open-addressing table from word texts to ids, the texts kept in one
// block. It serves as the compact word index and as the counting threads'
// private tables.
struct WordSlot {
  unsigned long long hash;  // FullWordHash of the text
  int id;                   // -1 when the slot is empty
  unsigned offset;          // of the text in `texts`
};
struct WordTable {
  std::vector<WordSlot> slots;  // a power of two, at most half full
  std::vector<char> texts;
  long long used = 0;
  int shift = 64;
};
// The word hash before its modulo.
unsigned long long FullWordHash(const char *word);
void WordTableInit(WordTable &t, long long expected);
// The slot where probing for a word of this hash starts.
unsigned long long WordTableHome(const WordTable &t, unsigned long long hash);
// The id of `word` (whose hash is `hash`), or -1.
int WordTableFind(const WordTable &t, const char *word, unsigned long long hash);
// Adds an absent word; returns the offset of its text.
unsigned WordTableAdd(WordTable &t, const char *word, unsigned long long hash, int id);

// The hash index over the vocabulary: open addressing sized to the words
// it holds, so that it stays small enough for the cache (every token of
// every pass is looked up). SortVocab rebuilds it; AddWordToVocab adds to it.
// `threads` build it in parallel.
void BuildWordIndex(Vocabulary &voc, int threads);
void IndexNewWord(Vocabulary &voc, long long a);
// Leaves the index empty.
void ClearWordIndex(Vocabulary &voc);
// SearchVocab for a word whose FullWordHash is known.
int FindWordHashed(const Vocabulary &voc, const char *word, unsigned long long hash);
// Starts fetching the index slot where a word of this hash is looked up.
void PrefetchWord(const Vocabulary &voc, unsigned long long hash);

// --- tokenizer ---
// Reads the next token into `word` (at least kMaxString bytes). The caller
// tests feof(fin) afterwards: when set, no token was delivered.
void ReadWord(char *word, FILE *fin);

// --- building ---
int VocabCompare(const void *a, const void *b);
// Keeps the words of at least st.min_count occurrences, at most
// st.max_vocab entries (the most frequent; 0: no limit); sorts and indexes
// on st.num_threads threads.
void SortVocab(Vocabulary &voc, const Settings &st);
// Counts the corpus st.train_file into `voc`. `chunks` > 1 counts that many shares in parallel
// (same result as one pass); 0 decides by the corpus size and -threads.
// With `counter`, a regular corpus file is counted by it instead. When
// `stop` is raised the count ends within a block of the corpus, leaving the
// table unsorted: the caller gives the run up.
class CorpusCounter;
void LearnVocabFromTrainFile(Vocabulary &voc, const Settings &st, int chunks = 0, CorpusCounter *counter = nullptr,
                             const std::atomic<bool> *stop = nullptr);
// Reads st.read_vocab_file (ReadVocabFrom), then measures st.train_file
// (MeasureCorpus).
void ReadVocab(Vocabulary &voc, const Settings &st);
// Reads and sorts the vocabulary of an open stream, which it closes; its
// messages name st.read_vocab_file.
void ReadVocabFrom(Vocabulary &voc, const Settings &st, FILE *fin);
// Sets file_size and corpus_start from the corpus file, refusing a
// compressed one: the size the workers' shares of a read vocabulary's run
// are taken from.
void MeasureCorpus(Vocabulary &voc, const std::string &corpus);
// Writes st.save_vocab_file.
void SaveVocab(const Vocabulary &voc, const Settings &st);
// The UTF-8 byte-order mark, which editors on some systems put at the start
// of a text file.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
// Warns that the file `name` (a `kind` file) starts with a byte-order mark
// that is skipped.
void WarnByteOrderMark(const char *kind, const std::string &name);
// The fixed message for a corpus that cannot be opened; the name and the
// cause (errno) go to the copy on standard error.
[[noreturn]] void CorpusNotFound(const std::string &corpus);

// Counting in shares. A share's words in the order they first appear in it.
struct ShareCounts {
  std::vector<char> texts;        // the words' texts, each NUL-terminated
  std::vector<unsigned> offsets;  // text of local id j
  std::vector<long long> counts;  // count of local id j
  long long tokens = 0;
  std::exception_ptr failure;  // the error that ended the count, if any
  const char *Text(size_t j) const { return texts.data() + offsets[j]; }
};
// Counts the tokens of bytes [begin, end) of the file `fd`. Runs on a
// thread of its own: an error is kept in `share->failure`. A raised `stop`
// ends it at the next block.
void CountShare(ShareCounts *share, int fd, off_t begin, off_t end, const std::atomic<bool> *stop = nullptr);
// Throws the first failure kept by CountShare.
void ThrowShareFailure(const std::vector<ShareCounts> &shares);
// Adds the shares' words, in file order, to the table (which holds just
// "</s>"), on one thread per share, and their tokens to train_words; returns
// the number of new words. A word counted fewer than st.min_count times gets
// no text: the SortVocab that follows drops it. Frees the shares.
int MergeShares(Vocabulary &voc, const Settings &st, std::vector<ShareCounts> &shares);
// `shares` + 1 bounds from `begin` to `end`; each inner bound follows a line
// feed, so that every share starts where a sequential reader would start a
// fresh token after "</s>". Shares may be empty.
std::vector<off_t> LineAlignedBounds(int fd, off_t begin, off_t end, int shares);
// Adds `count` occurrences of `word`, appending it to the table when it is
// new (the return value). Merging shares in file order with it gives the
// table of one sequential pass.
bool AddCount(Vocabulary &voc, const char *word, long long count);
// Adds a share's tokens to train_words, printing the counting figures they
// pass (at st.debug_mode 2, unless st.quiet).
void AddTokens(Vocabulary &voc, const Settings &st, long long tokens);
// A way of counting a regular corpus file other than this process alone
// (a program that counts its shares elsewhere): it fills the table with
// AddCount and AddTokens and returns the number of new words.
class CorpusCounter {
 public:
  virtual ~CorpusCounter() = default;
  virtual int Count(Vocabulary &voc, int fd, off_t size) = 0;
};

// --- Huffman tree and sampling table ---
void CreateBinaryTree(Vocabulary &voc);

// The negative-sampling table of kTableSize slots, kept as its runs of
// equal words: a few megabytes instead of 400, and every slot holds the
// word the full table would hold. Runs are in slot order and the last one
// ends at slot kTableSize - 1.
struct TableRun {
  int last;  // last slot of the run
  int word;
};
// The vocabulary of a run: written by its build stages (counting, reading,
// sorting, the tree and the sampling table) and by tests through
// EditVocabulary(), read-only while the workers run. It owns all its
// memory: a default one is a valid empty vocabulary, and a destroyed or
// moved-over one frees everything. It is never copied (a large one is
// gigabytes).
struct Vocabulary {
  Vocabulary() = default;
  Vocabulary(const Vocabulary &) = delete;
  Vocabulary &operator=(const Vocabulary &) = delete;
  Vocabulary(Vocabulary &&) = default;
  Vocabulary &operator=(Vocabulary &&) = default;

  // The entries; at least vocab_size + 1 of them once a word is added, the
  // ones behind the last word zeroed. An entry's `word` points into
  // `texts`, its `code` and `path` into `vocab_codes` and `vocab_paths`:
  // the entries stay the small records the workers read.
  std::vector<VocabEntry> vocab;
  // The entries' texts, index for index (empty for a word without text).
  std::vector<std::unique_ptr<char[]>> texts;
  long long vocab_size = 0;
  long long train_words = 0;
  long long file_size = 0;
  // Where the corpus text starts: 3 when the file begins with a UTF-8
  // byte-order mark, which is no part of its first word, else 0. Set with
  // file_size.
  long long corpus_start = 0;
  // The code and path arrays of all words, one slice per word.
  std::vector<char> vocab_codes;
  std::vector<int> vocab_paths;
  // Capacity of the word table in entries; grows by 1000 as words are added.
  long long vocab_max_size = 1000;
  // The index over the vocabulary: ids are word indices. It is sized to the
  // vocabulary and grows with it.
  WordTable word_index;
  AlignedArray<TableRun> table;  // empty until built
  long long table_runs = 0;
  // One entry per 2^table_shift slots. When the bucket lies in one run, or
  // in two whose words are w and w + 1 (neighbouring words of a sorted
  // vocabulary), it is (w << (table_shift + 1)) | k: the bucket's first k
  // slots hold w, the others w + 1, so a draw costs one load. Else it is
  // -1 - (the run holding the bucket's first slot).
  AlignedArray<int> table_buckets;
  int table_shift = 0;
};


// Slots in proportion to count^power (-noise-power).
void InitUnigramTable(Vocabulary &voc, double power = 0.75);
// Replaces the table with these runs (tests pin words to slots this way).
void SetTableRuns(Vocabulary &voc, const TableRun *runs, long long count);
void ResetUnigramTable(Vocabulary &voc);

// The sampling table as the workers read it: its arrays, taken from the
// Vocabulary once.
struct NoiseTable {
  const int *buckets;
  const TableRun *runs;
  int shift;
};
inline NoiseTable NoiseTableOf(const Vocabulary &v) { return {v.table_buckets.get(), v.table.get(), v.table_shift}; }

// The word of slot `slot` from its bucket entry b >= 0 (buckets of 2^shift slots).
inline int BucketWord(int b, long long slot, int shift) {
  const int k = b & ((2 << shift) - 1);
  return (b >> (shift + 1)) + static_cast<int>((slot & ((1LL << shift) - 1)) >= k);
}
// The word of table slot `slot` (0 .. kTableSize - 1).
inline int TableWord(const NoiseTable &t, long long slot) {
  const int b = t.buckets[slot >> t.shift];
  if (b >= 0) return BucketWord(b, slot, t.shift);
  const TableRun *r = t.runs + (-1 - b);
  while (r->last < slot) r++;
  return r->word;
}
inline void PrefetchTableWord(const NoiseTable &t, long long slot) { PrefetchLine(t.buckets + (slot >> t.shift)); }

}  // namespace tamarisk
