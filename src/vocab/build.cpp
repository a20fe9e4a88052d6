#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <malloc.h>
#include <new>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/parallel.h"
#include "base/file.h"
#include "base/warn.h"
#include "vocab/vocab.h"

namespace tamarisk {

int VocabCompare(const void *a, const void *b) {
  long long ca = static_cast<const VocabEntry *>(a)->count;
  long long cb = static_cast<const VocabEntry *>(b)->count;
  return (cb > ca) - (cb < ca);
}

namespace {

// A word's place in the sort: its count, then its position, so that equal
// counts keep the order they had (the order of a stable sort by count).
struct SortKey {
  long long count;
  long long index;
};
inline bool SortsBefore(const SortKey &a, const SortKey &b) {
  return a.count != b.count ? a.count > b.count : a.index < b.index;
}

// Fewer keys than this per thread are not worth a thread of their own.
constexpr long long kSortGrain = 1 << 15;

int SortThreads(const Settings &st) { return std::max(1, st.num_threads); }

// Sorts the keys by SortsBefore: stretches sorted on threads of their own,
// then merged pairwise, each round's merges in parallel. The order is total,
// so any number of threads gives the same result.
void SortKeys(std::vector<SortKey> &keys, int threads) {
  const long long n = static_cast<long long>(keys.size());
  const long long parts = std::max(1LL, std::min<long long>(threads, n / kSortGrain));
  std::vector<long long> bounds;
  for (long long k = 0; k <= parts; k++) bounds.push_back(n * k / parts);
  ParallelPieces(static_cast<int>(parts), [&](int k) {
    const size_t i = static_cast<size_t>(k);
    std::sort(keys.begin() + bounds[i], keys.begin() + bounds[i + 1], SortsBefore);
  });
  if (parts == 1) return;
  std::vector<SortKey> other(keys.size());
  while (bounds.size() > 2) {
    const size_t runs = bounds.size() - 1, pairs = (runs + 1) / 2;
    const SortKey *from = keys.data();
    SortKey *to = other.data();
    ParallelPieces(static_cast<int>(pairs), [&](int k) {
      const size_t i = 2 * static_cast<size_t>(k);
      const long long lo = bounds[i], mid = bounds[std::min(i + 1, runs)], hi = bounds[std::min(i + 2, runs)];
      std::merge(from + lo, from + mid, from + mid, from + hi, to + lo, SortsBefore);
    });
    std::vector<long long> merged;
    for (size_t i = 0; i < runs; i += 2) merged.push_back(bounds[i]);
    merged.push_back(bounds[runs]);
    bounds.swap(merged);
    keys.swap(other);
  }
}

}  // namespace

void SortVocab(Vocabulary &voc, const Settings &st) {
  // Index 0 stays where it is; the others by count, highest first, equal
  // counts in the order they have. The words kept (count at least
  // min_count, at most max_vocab entries with index 0) are then the first
  // ones.
  const long long size = voc.vocab_size;
  std::vector<VocabEntry> sorted;
  std::vector<std::unique_ptr<char[]>> texts;
  long long kept = size;
  try {
    std::vector<SortKey> keys(static_cast<size_t>(std::max(0LL, size - 1)));
    ParallelFor(size - 1, SortThreads(st), kSortGrain, [&](long long begin, long long end) {
      for (long long i = begin; i < end; i++) {
        keys[static_cast<size_t>(i)] = SortKey{voc.vocab[i + 1].count, i + 1};
      }
    });
    SortKeys(keys, SortThreads(st));
    if (size > 0) {
      kept = 1 + (std::partition_point(keys.begin(), keys.end(),
                                       [&](const SortKey &k) { return k.count >= static_cast<long long>(st.min_count); }) -
                  keys.begin());
      if (st.max_vocab > 0) kept = std::min(kept, st.max_vocab);
    }
    // One spare record behind the last entry, as the table always has.
    sorted.resize(static_cast<size_t>(kept + 1), VocabEntry{});
    texts.resize(static_cast<size_t>(kept + 1));
    if (size > 0) {
      sorted[0] = voc.vocab[0];
      texts[0] = std::move(voc.texts[0]);
      ParallelFor(kept - 1, SortThreads(st), kSortGrain, [&](long long begin, long long end) {
        for (long long i = begin; i < end; i++) {
          const long long from = keys[static_cast<size_t>(i)].index;
          sorted[i + 1] = voc.vocab[from];
          texts[i + 1] = std::move(voc.texts[from]);
        }
      });
    }
  } catch (const std::bad_alloc &) {
    Fatal("Memory allocation failed");
  }
  // The dropped words' texts go with the old table.
  voc.vocab.swap(sorted);
  voc.texts.swap(texts);
  std::vector<VocabEntry>().swap(sorted);
  std::vector<std::unique_ptr<char[]>>().swap(texts);
  voc.vocab_size = kept;
  // The new table's capacity: a word appended later grows it from here.
  voc.vocab_max_size = kept + 1;
  // Kept counts summed apart by sign: every sum the Huffman tree forms lies
  // between the two, and the tree's marker of an unbuilt node must stay
  // above all of them.
  long long positive = 0, negative_sum = 0;
  bool overflow = false;
  for (long long a = 0; a < kept; a++) {
    VocabEntry &e = voc.vocab[a];
    const long long c = e.count;
    if (c >= 0) {
      overflow |= __builtin_add_overflow(positive, c, &positive);
    } else {
      overflow |= __builtin_add_overflow(negative_sum, c, &negative_sum);
    }
    // The codes and paths come with the Huffman tree.
    e.code = nullptr;
    e.path = nullptr;
    e.code_len = 0;
  }
  if (overflow || positive == LLONG_MAX) {
    Fatal("ERROR: the word counts add up to more than %lld, beyond what 64-bit counters hold", LLONG_MAX - 1);
  }
  voc.train_words = positive + negative_sum;
  std::vector<char>().swap(voc.vocab_codes);
  std::vector<int>().swap(voc.vocab_paths);
  BuildWordIndex(voc, SortThreads(st));
}

void WarnByteOrderMark(const char *kind, const std::string &name) {
  Warn("%s file %s starts with a UTF-8 byte-order mark; it is skipped", kind, name.c_str());
}

namespace {

// Looks at the first bytes of the corpus (a regular file; a stream cannot
// be read twice): sets corpus_start past a byte-order mark, and refuses a
// compressed file, which would count as a few long words of binary junk.
void CheckCorpusStart(Vocabulary &voc, const std::string &corpus, int fd) {
  unsigned char head[10] = {0};
  const ssize_t n = pread(fd, head, sizeof head, 0);
  voc.corpus_start = 0;
  if (n <= 0) return;
  auto starts = [&](const char *magic, size_t length) {
    return static_cast<size_t>(n) >= length && memcmp(head, magic, length) == 0;
  };
  // bzip2: "BZh", the block size digit, then a block's or the end's magic.
  const bool bzip2 = starts("BZh", 3) && n >= 10 && head[3] >= '1' && head[3] <= '9' &&
                     (memcmp(head + 4, "1AY&SY", 6) == 0 || memcmp(head + 4, "\x17\x72\x45\x38\x50\x90", 6) == 0);
  const char *format = starts("\x1f\x8b", 2)             ? "gzip"
                       : starts("\xfd" "7zXZ\x00", 6)     ? "xz"
                       : starts("\x28\xb5\x2f\xfd", 4)    ? "zstd"
                       : bzip2                            ? "bzip2"
                                                          : nullptr;
  if (format != nullptr) {
    Fatal("ERROR: training data file %s is compressed (%s); decompress it, or prepare a corpus from it with "
          "tamarisk-prepare", corpus.c_str(), format);
  }
  if (starts(kByteOrderMark, 3)) {
    voc.corpus_start = 3;
    WarnByteOrderMark("training data", corpus);
  }
}

}  // namespace

void CorpusNotFound(const std::string &corpus) {
  const std::string cause = corpus + ": " + ErrorText(errno);
  FatalWithDetail(cause.c_str(), "ERROR: training data file not found!");
}

void ThrowShareFailure(const std::vector<ShareCounts> &shares) {
  for (const ShareCounts &share : shares) {
    if (share.failure) std::rethrow_exception(share.failure);
  }
}

std::vector<off_t> LineAlignedBounds(int fd, off_t begin, off_t end, int shares) {
  std::vector<off_t> bounds{begin};
  char block[1 << 16];
  const off_t size = end - begin;
  for (int i = 1; i < shares; i++) {
    off_t pos = std::max(bounds.back(), static_cast<off_t>(begin + size / shares * i));
    off_t found = end;
    while (pos < end) {
      ssize_t n = pread(fd, block, static_cast<size_t>(std::min<off_t>(sizeof block, end - pos)), pos);
      if (n <= 0) Fatal("Error reading input: %s", n < 0 ? ErrorText(errno) : "file shrank");
      const char *lf = static_cast<const char *>(memchr(block, '\n', static_cast<size_t>(n)));
      if (lf != nullptr) {
        found = pos + (lf - block) + 1;
        break;
      }
      pos += n;
    }
    bounds.push_back(found);
  }
  bounds.push_back(end);
  return bounds;
}

bool AddCount(Vocabulary &voc, const char *word, long long count) {
  int i = SearchVocab(voc, word);
  if (i != -1) {
    voc.vocab[i].count += count;
    return false;
  }
  int a = AddWordToVocab(voc, word);
  voc.vocab[a].count = count;
  return true;
}

// With -debug 2 the counting shows its progress every this many tokens.
constexpr long long kCountReport = 100000;

void AddTokens(Vocabulary &voc, const Settings &st, long long tokens) {
  if (st.debug_mode > 1) {
    for (long long m = (voc.train_words / kCountReport + 1) * kCountReport; m <= voc.train_words + tokens;
         m += kCountReport) {
      if (!st.quiet) printf("%lldK%c", m / 1000, 13);
    }
    fflush(stdout);
  }
  voc.train_words += tokens;
}

namespace {

// Counts the corpus in `chunks` shares on as many threads, then merges the
// shares in file order. Words enter the table in the order of their first
// appearance in the file and every count is the same, so the result equals
// that of one sequential pass.
int CountInChunks(Vocabulary &voc, const Settings &st, int fd, off_t begin, off_t size, int chunks, const std::atomic<bool> *stop) {
  std::vector<off_t> bounds = LineAlignedBounds(fd, begin, size, chunks);
  std::vector<ShareCounts> parts(chunks);
  // The shares' tables grow to megabytes in the threads' own malloc arenas,
  // which would keep the freed memory resident all through training: blocks
  // of a megabyte or more come straight from the system and go back to it.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  ParallelPieces(chunks, [&](int c) { CountShare(&parts[c], fd, bounds[c], bounds[c + 1], stop); });
  ThrowShareFailure(parts);
  if (stop != nullptr && stop->load(std::memory_order_relaxed)) return 0;
  return MergeShares(voc, st, parts);
}

int CountSequentially(Vocabulary &voc, const Settings &st, FILE *fin, const std::atomic<bool> *stop) {
  char word[kMaxString];
  int new_words = 0;
  while (true) {
    if (stop != nullptr && (voc.train_words & 0xFFFF) == 0 && stop->load(std::memory_order_relaxed)) break;
    ReadWord(word, fin);
    if (feof(fin)) break;
    // A token that starts with a NUL byte has no text: it is not a word.
    if (word[0] == 0) continue;
    voc.train_words++;
    if (st.debug_mode > 1 && voc.train_words % kCountReport == 0) {
      if (!st.quiet) printf("%lldK%c", voc.train_words / 1000, 13);
      fflush(stdout);
    }
    int i = SearchVocab(voc, word);
    if (i == -1) {
      new_words++;
      int a = AddWordToVocab(voc, word);
      voc.vocab[a].count = 1;
    } else {
      voc.vocab[i].count++;
    }
  }
  return new_words;
}

}  // namespace

void LearnVocabFromTrainFile(Vocabulary &voc, const Settings &st, int chunks, CorpusCounter *counter,
                             const std::atomic<bool> *stop) {
  if (!st.quiet) printf("train_file: %s \n", st.train_file.c_str());
  FILE *fin = fopen(st.train_file.c_str(), "rb");
  if (fin == nullptr) CorpusNotFound(st.train_file);
  voc.vocab_size = 0;
  ClearWordIndex(voc);
  AddWordToVocab(voc, "</s>");
  struct stat info;
  const bool regular = fstat(fileno(fin), &info) == 0 && S_ISREG(info.st_mode);
  voc.corpus_start = 0;
  if (regular) {
    CheckCorpusStart(voc, st.train_file, fileno(fin));
    fseeko(fin, voc.corpus_start, SEEK_SET);
  }
  // By default a regular file is counted in shares straight from its
  // blocks, one per worker thread (at least a megabyte each); chunks = 1
  // asks for the plain stream pass.
  const bool by_default = chunks <= 0;
  if (by_default) {
    constexpr off_t kChunkBytes = 1 << 20;
    const off_t by_size = regular ? std::max<off_t>(info.st_size / kChunkBytes, 1) : 1;
    chunks = static_cast<int>(std::min<off_t>(std::max(st.num_threads, 1), by_size));
  }
  int new_words;
  if (counter != nullptr && regular) {
    new_words = counter->Count(voc, fileno(fin), info.st_size);
    fseeko(fin, 0, SEEK_END);
  } else if ((chunks > 1 || by_default) && regular) {
    new_words = CountInChunks(voc, st, fileno(fin), voc.corpus_start, info.st_size, chunks, stop);
    fseeko(fin, 0, SEEK_END);
  } else {
    new_words = CountSequentially(voc, st, fin, stop);
  }
  if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
    // Given up: the partial counts are no vocabulary worth sorting.
    fclose(fin);
    return;
  }
  SortVocab(voc, st);
  if (st.debug_mode > 0) {
    if (!st.quiet) printf("word_num:%d\n", new_words);
    if (!st.quiet) {
      printf("Vocab size: %lld\n", voc.vocab_size);
      printf("Words in train file: %lld\n", voc.train_words);
    }
  }
  voc.file_size = ftello(fin);
  fclose(fin);
}

void ReadVocab(Vocabulary &voc, const Settings &st) {
  FILE *fin = fopen(st.read_vocab_file.c_str(), "rb");
  if (fin == nullptr) Fatal("Vocabulary file not found");
  ReadVocabFrom(voc, st, fin);
  MeasureCorpus(voc, st.train_file);
}

namespace {

// The line of the file that byte `offset` lies on, counted from 1; 0 when
// the file cannot be read again (a pipe). Only for messages.
long long LineAt(FILE *f, off_t offset) {
  if (fseeko(f, 0, SEEK_SET) != 0) return 0;
  long long line = 1;
  for (off_t i = 0; i < offset; i++) {
    int c = getc_unlocked(f);
    if (c == EOF) break;
    line += c == '\n';
  }
  return line;
}

[[noreturn]] void BadVocabularyLine(const std::string &name, FILE *fin, off_t at, const char *what, const char *word) {
  const long long line = LineAt(fin, at);
  if (line > 0) Fatal("ERROR: vocabulary file %s, line %lld: %s%s", name.c_str(), line, what, word);
  Fatal("ERROR: vocabulary file %s: %s%s", name.c_str(), what, word);
}

}  // namespace

void ReadVocabFrom(Vocabulary &voc, const Settings &st, FILE *fin) {
  const std::string &name = st.read_vocab_file;
  char word[kMaxString];
  bool first = true, written_end = false;
  ClearWordIndex(voc);
  voc.vocab_size = 0;
  while (true) {
    // A line feed where a word would start (an empty line, or the LF of a
    // CR LF line end) reads as a sentence end; it is the one token that may
    // repeat. The bytes skipped here are the ones ReadWord skips too.
    int next;
    do {
      next = getc_unlocked(fin);
    } while (next == ' ' || next == '\t' || next == '\r');
    if (next != EOF) ungetc(next, fin);
    const bool line_feed = next == '\n';
    ReadWord(word, fin);
    if (feof(fin)) break;
    if (first && strncmp(word, kByteOrderMark, 3) == 0) {
      first = false;
      WarnByteOrderMark("vocabulary", name);
      memmove(word, word + 3, strlen(word + 3) + 1);
      // A mark followed by white space was a token of its own.
      if (word[0] == 0) continue;
    }
    first = false;
    // A repeated word would become a second entry that training never
    // finds, with a vector of its own that is never trained. Only words
    // written in the file count: a line feed where a word would start (CR LF
    // line ends give one per line) reads as a sentence end too, and must not
    // make the file's own "</s>" line a repeat.
    if (word[0] == 0) BadVocabularyLine(name, fin, ftello(fin), "a word starting with a NUL byte", "");
    if (!line_feed) {
      const bool end = strcmp(word, "</s>") == 0;
      if (end ? written_end : SearchVocab(voc, word) != -1) BadVocabularyLine(name, fin, ftello(fin), "a repeated word: ", word);
      written_end |= end;
    }
    int a = AddWordToVocab(voc, word);
    char c;
    const off_t count_at = ftello(fin);
    // The result is not tested: a line without a count keeps 0.
    if (fscanf(fin, "%lld%c", &voc.vocab[a].count, &c) == EOF && ferror(fin)) {
      Fatal("Error reading vocabulary file %s: %s", name.c_str(), ErrorText(errno));
    }
    // The sampling table raises counts to a power: a negative one gives NaN
    // and the whole table to one word.
    if (voc.vocab[a].count < 0) {
      char text[48];
      snprintf(text, sizeof text, "%lld", voc.vocab[a].count);
      BadVocabularyLine(name, fin, count_at, "a negative count: ", text);
    }
  }
  fclose(fin);
  SortVocab(voc, st);
  if (st.debug_mode > 0) {
    if (!st.quiet) {
      printf("Vocab size: %lld\n", voc.vocab_size);
      printf("Words in train file: %lld\n", voc.train_words);
    }
  }
}

void MeasureCorpus(Vocabulary &voc, const std::string &corpus) {
  FILE *fin = fopen(corpus.c_str(), "rb");
  if (fin == nullptr) CorpusNotFound(corpus);
  struct stat info;
  voc.corpus_start = 0;
  if (fstat(fileno(fin), &info) == 0 && S_ISREG(info.st_mode)) CheckCorpusStart(voc, corpus, fileno(fin));
  fseeko(fin, 0, SEEK_END);
  voc.file_size = ftello(fin);
  fclose(fin);
}

void SaveVocab(const Vocabulary &voc, const Settings &st) {
  const std::string &name = st.save_vocab_file;
  OutputFile out;
  if (!OpenOutput(out, name)) {
    Fatal("Cannot create vocabulary file %s: %s", name.c_str(), ErrorText(errno));
  }
  // "word count" lines, formatted in stretches on the threads and written
  // in order, a round of stretches at a time.
  const long long n = voc.vocab_size;
  constexpr long long kStretch = 1 << 15;
  const int threads = SortThreads(st);
  std::vector<std::string> lines(static_cast<size_t>(threads));
  for (long long round = 0; round < n; round += threads * kStretch) {
    const long long parts = std::min<long long>(threads, (n - round + kStretch - 1) / kStretch);
    ParallelPieces(static_cast<int>(parts), [&](int k) {
      std::string &text = lines[static_cast<size_t>(k)];
      text.clear();
      char number[24];
      const long long begin = round + k * kStretch, end = std::min(n, begin + kStretch);
      for (long long i = begin; i < end; i++) {
        text += voc.vocab[i].word;
        text += ' ';
        text.append(number, std::to_chars(number, number + sizeof number, voc.vocab[i].count).ptr);
        text += '\n';
      }
    });
    for (long long k = 0; k < parts; k++) {
      const std::string &text = lines[static_cast<size_t>(k)];
      fwrite(text.data(), 1, text.size(), out.file);
    }
  }
  // A full disk must not leave a silently truncated vocabulary behind.
  if (!CommitOutput(out)) Fatal("Cannot write vocabulary file %s: %s", name.c_str(), ErrorText(errno));
}

}  // namespace tamarisk
