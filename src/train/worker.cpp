#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <vector>
#include <memory>

#include "base/cpu.h"
#include "base/fatal.h"
#include "base/memory.h"
#include "knowledge/knowledge.h"
#include "model/model.h"
#include "train/objective.h"
#include "train/train.h"
#include "train/vecmath.h"
#include "vocab/vocab.h"

namespace tamarisk {

Schedule schedule;
constinit thread_local bool write_prefetch = false;

void ResetTraining() {
  SetAlpha(0);
  schedule.word_count_actual.store(0, std::memory_order_relaxed);
  schedule.stopped.store(false, std::memory_order_relaxed);
  write_prefetch = false;  // the calling thread's
  schedule.starting_alpha = 0;
  schedule.start = 0;
  schedule.speed_threads = 0;
  schedule.wall_start = 0;
  schedule.corpus_begin = 0;
  schedule.corpus_bytes = schedule.corpus_words = -1;
}

namespace {

struct FileCloser {
  void operator()(FILE *f) const { fclose(f); }
};

AlignedArray<real> AllocScratch() {
  AlignedArray<real> row = AllocAlignedArray<real>(static_cast<size_t>(layer1_size));
  if (row == nullptr) Fatal("Memory allocation failed");
  memset(row.get(), 0, static_cast<size_t>(layer1_size) * sizeof(real));
  return row;
}

// The corpus as the worker reads it: ReadWord's tokens and their word
// indices, read a few ahead so that their index lookups are fetched from
// memory before they are needed. `ended` is set when a read found no more
// token, just as the stream's end-of-file indicator would be.
constexpr int kAhead = 8;
struct TokenStream {
  FILE *file;
  char words[kAhead][kMaxString];
  unsigned long long hashes[kAhead];
  int head, count;
  bool file_done;  // the file has no more tokens (some may still be queued)
  bool ended;      // a read asked for a token past the last one
};

void ResetTokens(TokenStream &t) {
  t.head = t.count = 0;
  t.file_done = t.ended = false;
}

// The next token's word index (-1 when not in the vocabulary); false at the
// end of the stream.
bool NextToken(TokenStream &t, int &index) {
  while (!t.file_done && t.count < kAhead) {
    int slot = (t.head + t.count) % kAhead;
    ReadWord(t.words[slot], t.file);
    if (feof(t.file)) {
      t.file_done = true;
      break;
    }
    t.hashes[slot] = FullWordHash(t.words[slot]);
    PrefetchWord(t.hashes[slot]);
    t.count++;
  }
  if (t.count == 0) {
    t.ended = true;
    return false;
  }
  index = FindWordHashed(t.words[t.head], t.hashes[t.head]);
  t.head = (t.head + 1) % kAhead;
  t.count--;
  return true;
}

// A worker reports its words, lowers the rate and checks for divergence
// once it has read more than this many since its last report.
constexpr long long kProgressWords = 10000;
// The rate never falls below this fraction of the starting rate.
constexpr double kRateFloor = 0.0001;

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// `word` is the centre word trained last: its rows are among those checked.
void ProgressUpdate(long long words, long long word) {
  long long total = schedule.word_count_actual.fetch_add(words, std::memory_order_relaxed) + words;
  const real planned = static_cast<real>(iter * train_words + 1);
  if (debug_mode > 1 && !quiet) {
    clock_t now = clock();
    double speed = static_cast<double>(total / (static_cast<real>(now - schedule.start + 1) * static_cast<real>(0.001)));
    if (schedule.speed_threads > 0) {
      const double wall = SteadySeconds() - schedule.wall_start;
      speed = wall > 0 ? static_cast<double>(total) / wall / static_cast<double>(schedule.speed_threads) / 1000 : 0;
    }
    flockfile(stdout);
    printf("%cAlpha: %f  Progress: %.2f%%  Words/thread/sec: %.2fk  ", 13, static_cast<double>(Alpha()),
           static_cast<double>(total / planned * 100), speed);
    SetOpenLine(true);
    fflush(stdout);
    funlockfile(stdout);
  }
  real a = schedule.starting_alpha * (1 - total / planned);
  if (schedule.starting_alpha * kRateFloor > a) a = static_cast<real>(schedule.starting_alpha * kRateFloor);
  SetAlpha(a);
  // Values that overflowed or turned NaN would otherwise be trained on and
  // written out as if they were vectors.
  if (!SampleRowsUsable(word)) {
    Fatal("ERROR: training diverged: vector values became infinite or NaN (at %.2f%% of the passes); "
          "use a smaller -alpha or knowledge rate",
          static_cast<double>(total / planned * 100));
  }
}

// Where worker `index` of `threads` starts reading, and how many words its
// share holds: thread i of N starts at byte i/N of the part of the corpus
// this process trains.
long long ShareBegin(long long index, long long threads) {
  const long long bytes = schedule.corpus_bytes < 0 ? file_size : schedule.corpus_bytes;
  return schedule.corpus_begin + bytes / threads * index;
}
long long ShareWords(long long threads) {
  return (schedule.corpus_words < 0 ? train_words : schedule.corpus_words) / threads;
}

// Several workers share the passes. Each has its fixed share, as the words
// from an offset on, a word count long (the words one worker alone trains
// are all of them), and a worker whose passes are done takes work from the
// others instead of waiting for the slowest: one of another's later passes
// over its share if there is one, else the second half of what another has
// left of its current range. The words trained are those of the fixed
// shares, only sooner: a pass lasts as long as its slowest share otherwise,
// and on a busy machine that left a third of the threads idle for a quarter
// of the pass.
struct alignas(64) WorkerRange {
  // Published at each sentence: the words read in the current range, and
  // the byte position of the stream then.
  std::atomic<long long> read{0}, pos{0};
  // The current range ends after this many words; others lower it to take
  // the rest.
  std::atomic<long long> budget{0};
  // Passes over its own share still to train, the current one included;
  // 0 once it is on a taken range or done.
  std::atomic<long long> passes{0};
  long long share_begin = 0;
};
// What is left of a range is split only when each half has this many words:
// the split costs a read through the first half to find where the second
// one starts.
constexpr long long kSmallestHalf = 32768;

// Puts `r` on the range of `budget` words from byte `begin`, so that no one
// splits it half-way.
void StartRange(WorkerRange &r, long long begin, long long budget) {
  r.budget.store(0);
  r.read.store(0);
  r.pos.store(begin);
  r.budget.store(budget);
}

// The next range of worker `self` once its current one is done: true with
// its first byte and word budget set, false when no work is left. `fi` is
// the worker's stream; it may be moved.
bool NextRange(WorkerRange *ranges, long long count, long long self, long long share, FILE *fi, long long &begin,
               long long &budget) {
  WorkerRange &mine = ranges[self];
  long long p = mine.passes.load();
  while (p > 0 && !mine.passes.compare_exchange_weak(p, p - 1)) {
  }
  if (p > 1) {  // another pass over its own share
    begin = mine.share_begin;
    budget = share;
    StartRange(mine, begin, budget);
    return true;
  }
  char word[kMaxString];
  // Workers whose range the file ends before its budget: nothing to take there.
  std::vector<char> ends_early(static_cast<size_t>(count), 0);
  while (!schedule.stopped.load(std::memory_order_relaxed)) {
    // A later pass of another worker, taken whole.
    for (long long v = 0; v < count; v++) {
      if (v == self) continue;
      long long q = ranges[v].passes.load();
      while (q > 1 && !ranges[v].passes.compare_exchange_weak(q, q - 1)) {
      }
      if (q > 1) {
        begin = ranges[v].share_begin;
        budget = share;
        StartRange(mine, begin, budget);
        return true;
      }
    }
    // Else the second half of the most that another has left.
    long long victim = -1, most = 2 * kSmallestHalf - 1;
    for (long long v = 0; v < count; v++) {
      if (v == self || ends_early[static_cast<size_t>(v)]) continue;
      const long long left = ranges[v].budget.load() - ranges[v].read.load();
      if (left > most) {
        most = left;
        victim = v;
      }
    }
    if (victim < 0) return false;
    WorkerRange &other = ranges[victim];
    long long b = other.budget.load();
    const long long at = other.pos.load(), read = other.read.load();
    if (b - read < 2 * kSmallestHalf) continue;  // it moved on meanwhile
    // Where the second half starts: half the words left past `at`. The
    // published count lags the stream by the words read ahead (at most
    // kAhead), so the taken half starts that many words early: a few words
    // may be read twice, none is left out.
    const long long half = (b - read) / 2;
    fseeko(fi, at, SEEK_SET);
    long long seen = 0;
    while (seen < half - kAhead) {
      ReadWord(word, fi);
      if (feof(fi)) break;
      if (SearchVocab(word) != -1) seen++;
    }
    if (seen < half - kAhead) {
      ends_early[static_cast<size_t>(victim)] = 1;
      continue;
    }
    const long long from = ftello(fi);
    if (!other.budget.compare_exchange_strong(b, read + half)) continue;
    begin = from;
    budget = b - (read + half) + kAhead;
    StartRange(mine, begin, budget);
    return true;
  }
  return false;
}

void TrainWorker(long long thread_index, WorkerRange *ranges);

}  // namespace

void TrainWorker(long long thread_index) { TrainWorker(thread_index, nullptr); }

namespace {

// Reads the next sentence into `sentence`: the vocabulary words up to the
// next sentence end or kMaxSentenceLength of them, each frequent word kept
// with its subsampling chance. Every word read counts in `words_read`.
TAMARISK_INLINE long long ReadSentence(TokenStream &tokens, long long *sentence, real threshold,
                                       unsigned long long &random_state, long long &words_read) {
  long long size = 0;
  int word;
  while (NextToken(tokens, word)) {
    if (word == -1) continue;
    words_read++;
    if (word == 0) break;
    if (sample > 0) {
      real cn = static_cast<real>(vocab[word].count);
      real keep = (sqrtf(cn / threshold) + 1) * threshold / cn;
      NextRandom(random_state);
      if (UniformFromState(random_state) > keep) continue;
    }
    sentence[size++] = word;
    if (size >= kMaxSentenceLength) break;
  }
  return size;
}

// At the end of a range (the words it holds read, or the file's end): the
// first byte and word budget of the next one, or false when the worker is
// done.
TAMARISK_INLINE bool NextPass(WorkerRange *ranges, long long thread_index, long long share, long long offset,
                              FILE *fi, long long &passes_left, long long &begin, long long &budget) {
  begin = offset;
  budget = share;
  if (ranges != nullptr) return NextRange(ranges, num_threads, thread_index, share, fi, begin, budget);
  return --passes_left != 0;
}

// The end of the file before the length it had when it was counted: it was
// cut short while training, and the passes would quietly train on a
// fraction of it.
void CheckNotShrunk(FILE *fi) {
  if (ftello(fi) < file_size) {
    Fatal("ERROR: training data file %s shrank during training (%lld bytes left of %lld)", train_file.c_str(),
          static_cast<long long>(ftello(fi)), file_size);
  }
}

// With `ranges` (one per worker) the workers share the passes as above;
// without, each trains its fixed share `iter` times.
void TrainWorker(long long thread_index, WorkerRange *ranges) {
  FlushDenormals();
  write_prefetch = num_threads > 1 && HasWritePrefetch();
  // Owned, so that a fatal error thrown in this thread frees them.
  AlignedArray<real> hidden_rel_buffer = AllocScratch(), hidden_buffer = AllocScratch(),
                     hidden_grad_buffer = AllocScratch();
  std::unique_ptr<FILE, FileCloser> corpus(fopen(train_file.c_str(), "rb"));
  FILE *fi = corpus.get();
  if (fi == nullptr) {
    Fatal("ERROR: training data file %s cannot be opened again: %s", train_file.c_str(), ErrorText(errno));
  }
  const long long offset = ShareBegin(thread_index, num_threads);
  fseeko(fi, offset, SEEK_SET);
  auto tokens = std::make_unique<TokenStream>();
  tokens->file = fi;
  ResetTokens(*tokens);
  unsigned long long random_state = static_cast<unsigned long long>(thread_index);
  WorkerScratch scratch{hidden_buffer.get(), hidden_grad_buffer.get(), hidden_rel_buffer.get(), random_state};
  const ObjectiveList objectives = ActiveObjectives(num_threads > 1);
  std::vector<Objective *> active;
  for (const auto &o : objectives) active.push_back(o.get());
  Objective *const *const first_objective = active.data();
  const size_t objective_count = active.size();
  long long passes_left = iter;
  long long words_read = 0, words_reported = 0;
  long long sentence[kMaxSentenceLength];
  CentreWord centre{0, sentence, 0, 0, 0};
  long long last_word = 0;
  const long long share = ShareWords(num_threads);
  const real threshold = sample * static_cast<real>(train_words);

  while (true) {
    if (centre.sentence_size == 0) {
      if (ranges != nullptr) {
        ranges[thread_index].read.store(words_read, std::memory_order_relaxed);
        ranges[thread_index].pos.store(ftello(fi), std::memory_order_relaxed);
      }
      centre.sentence_size = ReadSentence(*tokens, sentence, threshold, random_state, words_read);
      centre.cursor = 0;
    }
    if (tokens->ended ||
        words_read > (ranges != nullptr ? ranges[thread_index].budget.load(std::memory_order_relaxed) : share)) {
      if (tokens->ended) CheckNotShrunk(fi);
      schedule.word_count_actual.fetch_add(words_read - words_reported, std::memory_order_relaxed);
      long long begin, budget;
      if (!NextPass(ranges, thread_index, share, offset, fi, passes_left, begin, budget)) break;
      fseeko(fi, begin, SEEK_SET);
      ResetTokens(*tokens);
      words_read = words_reported = 0;
      centre.sentence_size = 0;
      continue;
    }
    if (centre.sentence_size > 0) {
      centre.word = last_word = sentence[centre.cursor];
      centre.window_shrink = static_cast<long long>(NextRandom(random_state) % window);
      for (size_t o = 0; o < objective_count && first_objective[o]->Train(centre, scratch); o++) {
      }
    }
    if (++centre.cursor >= centre.sentence_size) centre.sentence_size = 0;
    if (words_read - words_reported > kProgressWords) {
      ProgressUpdate(words_read - words_reported, last_word);
      words_reported = words_read;
      // Another worker failed: the run ends with its error.
      if (schedule.stopped.load(std::memory_order_relaxed)) break;
    }
  }
}

}  // namespace

namespace {

struct WorkerFailure {
  std::mutex lock;
  std::exception_ptr first;
  void Record(std::exception_ptr e) {
    std::lock_guard<std::mutex> hold(lock);
    if (!first) first = e;
    schedule.stopped.store(true, std::memory_order_relaxed);
  }
};

struct WorkerStart {
  long long index;
  WorkerFailure *failure;
  WorkerRange *ranges;
};

void *CatchingWorker(void *arg) {
  const WorkerStart *w = static_cast<const WorkerStart *>(arg);
  try {
    TrainWorker(w->index, w->ranges);
  } catch (...) {
    w->failure->Record(std::current_exception());
  }
  return nullptr;
}

}  // namespace

void RunWorkers(long long threads) {
  WorkerFailure failure;
  // Long-lived workers with their own failure and stop handling, not ParallelPieces.
  std::vector<WorkerStart> starts;
  std::vector<pthread_t> pt;
  starts.reserve(static_cast<size_t>(threads));
  pt.reserve(static_cast<size_t>(threads));
  // One worker alone keeps its single share and its exactly reproducible runs.
  std::unique_ptr<WorkerRange[]> ranges;
  if (threads > 1 && threads == num_threads) {
    ranges.reset(new WorkerRange[static_cast<size_t>(threads)]);
    for (long long a = 0; a < threads; a++) {
      WorkerRange &r = ranges[static_cast<size_t>(a)];
      r.share_begin = ShareBegin(a, threads);
      r.pos.store(r.share_begin);
      r.budget.store(ShareWords(threads));
      r.passes.store(iter);
    }
  }
  for (long long a = 0; a < threads; a++) {
    starts.push_back(WorkerStart{a, &failure, ranges.get()});
    pthread_t t;
    int rc = pthread_create(&t, nullptr, CatchingWorker, &starts.back());
    if (rc != 0) {
      try {
        Fatal("ERROR: cannot start worker thread %lld of %lld: %s (fewer -threads may fit)", a + 1, threads,
              ErrorText(rc));
      } catch (...) {
        failure.Record(std::current_exception());
      }
      break;
    }
    pt.push_back(t);
  }
  for (pthread_t &t : pt) pthread_join(t, nullptr);
  if (failure.first) std::rethrow_exception(failure.first);
}

}  // namespace tamarisk
