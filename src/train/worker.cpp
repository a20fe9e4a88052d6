#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
#include "train/train.h"
#include "vocab/vocab.h"

namespace tamarisk {

Schedule schedule;
thread_local bool write_prefetch = false;

void ResetTraining() {
  SetAlpha(0);
  schedule.word_count_actual.store(0, std::memory_order_relaxed);
  schedule.stopped.store(false, std::memory_order_relaxed);
  write_prefetch = false;  // the calling thread's
  schedule.starting_alpha = 0;
  schedule.start = 0;
  schedule.corpus_begin = 0;
  schedule.corpus_bytes = schedule.corpus_words = -1;
}

namespace {

struct FreeDeleter {
  void operator()(void *p) const { free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;
struct FileCloser {
  void operator()(FILE *f) const { fclose(f); }
};

// Several workers take the corpus in pieces, the next one free at a time,
// instead of each a fixed share: a worker that runs slower (its core is
// busy with something else, its words take longer) then trains fewer
// pieces instead of holding up the end of the run, and every word is
// trained once per pass. Pieces start at a line where one is near, so
// sentences stay whole. Empty: the fixed shares (one worker, or workers
// started elsewhere).
std::vector<long long> piece_bounds;
// The order in which a pass hands the pieces out: the corpus cut into one
// stretch per worker, and the stretches' pieces taken in turn, first ones
// first, so that at any time the workers train as many different parts of
// the corpus as fixed shares would (all of them on one part, say the last
// source of a corpus made of several, would tilt the vectors towards it).
std::vector<long long> piece_order;
// Pieces handed out, counted over all passes: the g-th is piece_order[g % K]
// of pass g / K for K pieces.
std::atomic<long long> next_piece{0};
constexpr long long kPieceBytes = 256 << 10;

// Bounds of the pieces of bytes [begin, end) of the corpus.
std::vector<long long> PieceBounds(long long begin, long long end, long long threads) {
  const long long bytes = end - begin;
  const long long pieces = std::max(threads * 4, bytes / kPieceBytes);
  std::vector<long long> bounds{begin};
  std::unique_ptr<FILE, FileCloser> f(fopen(train_file.c_str(), "rb"));
  char block[1 << 16];
  for (long long i = 1; i < pieces; i++) {
    long long at = begin + static_cast<long long>(static_cast<__int128>(bytes) * i / pieces);
    // The first line that starts in the next 64 kB, if any.
    if (f != nullptr) {
      const ssize_t got = pread(fileno(f.get()), block, sizeof block, static_cast<off_t>(at));
      const void *lf = got > 0 ? memchr(block, '\n', static_cast<size_t>(got)) : nullptr;
      if (lf != nullptr) at += static_cast<const char *>(lf) - block + 1;
    }
    at = std::min(std::max(at, bounds.back()), end);
    bounds.push_back(at);
  }
  bounds.push_back(end);
  return bounds;
}

// The corpus as a stream over one piece, so that the tokenizer meets the
// piece's end as the end of the file.
struct PieceSource {
  int fd;
  off_t pos, end;
  bool shrank;  // the file ended before the piece did
};

ssize_t PieceRead(void *cookie, char *out, size_t size) {
  PieceSource *src = static_cast<PieceSource *>(cookie);
  const size_t left = static_cast<size_t>(src->end - src->pos);
  if (size > left) size = left;
  if (size == 0) return 0;
  ssize_t n = pread(src->fd, out, size, src->pos);
  while (n < 0 && errno == EINTR) n = pread(src->fd, out, size, src->pos);
  if (n > 0) src->pos += n;
  if (n == 0) src->shrank = true;
  return n;
}

int PieceSeek(void *cookie, off64_t *offset, int whence) {
  if (whence != SEEK_SET) return -1;
  static_cast<PieceSource *>(cookie)->pos = static_cast<off_t>(*offset);
  return 0;
}

int PieceClose(void *) { return 0; }

real *AllocScratch() {
  size_t bytes = static_cast<size_t>(layer1_size) * sizeof(real);
  void *p = AllocAligned(bytes);
  if (p == nullptr) Fatal("Memory allocation failed");
  memset(p, 0, bytes);
  return static_cast<real *>(p);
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

// `word` is the centre word trained last: its rows are among those checked.
void ProgressUpdate(long long words, long long word) {
  long long total = schedule.word_count_actual.fetch_add(words, std::memory_order_relaxed) + words;
  const real planned = static_cast<real>(iter * train_words + 1);
  if (debug_mode > 1) {
    clock_t now = clock();
    flockfile(stdout);
    printf("%cAlpha: %f  Progress: %.2f%%  Words/thread/sec: %.2fk  ", 13, static_cast<double>(Alpha()),
           static_cast<double>(total / planned * 100),
           static_cast<double>(total / (static_cast<real>(now - schedule.start + 1) * static_cast<real>(0.001))));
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

}  // namespace

void *TrainModelThread(void *arg) {
  const long long thread_index = static_cast<long long>(reinterpret_cast<intptr_t>(arg));
  FlushDenormals();
  write_prefetch = num_threads > 1 && HasWritePrefetch();
  // Owned, so that a fatal error thrown in this thread frees them.
  Owned<real> hidden_rel_buffer(AllocScratch()), hidden_buffer(AllocScratch()), hidden_grad_buffer(AllocScratch());
  real *hidden_rel = hidden_rel_buffer.get();
  real *hidden = hidden_buffer.get();
  real *hidden_grad = hidden_grad_buffer.get();
  std::unique_ptr<FILE, FileCloser> corpus(fopen(train_file.c_str(), "rb"));
  FILE *fi = corpus.get();
  if (fi == nullptr) {
    Fatal("ERROR: training data file %s cannot be opened again: %s", train_file.c_str(), ErrorText(errno));
  }
  const long long bytes = schedule.corpus_bytes < 0 ? file_size : schedule.corpus_bytes;
  const long long offset = schedule.corpus_begin + bytes / num_threads * thread_index;
  const long long pieces = piece_bounds.empty() ? 0 : static_cast<long long>(piece_bounds.size()) - 1;
  PieceSource piece{fileno(fi), 0, 0, false};
  std::unique_ptr<FILE, FileCloser> piece_stream;
  // Moves the stream to the next piece not yet taken; false when all
  // passes' pieces are taken.
  auto take_piece = [&]() {
    const long long g = next_piece.fetch_add(1, std::memory_order_relaxed);
    if (g >= iter * pieces) return false;
    const size_t k = static_cast<size_t>(piece_order[static_cast<size_t>(g % pieces)]);
    piece.pos = static_cast<off_t>(piece_bounds[k]);
    piece.end = static_cast<off_t>(piece_bounds[k + 1]);
    fseeko(fi, piece.pos, SEEK_SET);
    return true;
  };
  if (pieces > 0) {
    cookie_io_functions_t io = {PieceRead, nullptr, PieceSeek, PieceClose};
    piece_stream.reset(fopencookie(&piece, "r", io));
    if (piece_stream == nullptr) Fatal("Memory allocation failed");
    fi = piece_stream.get();
    setvbuf(fi, nullptr, _IOFBF, 1 << 16);
  }
  if (pieces == 0) {
    fseeko(fi, offset, SEEK_SET);
  } else if (!take_piece()) {
    return nullptr;
  }
  Owned<TokenStream> token_buffer(static_cast<TokenStream *>(malloc(sizeof(TokenStream))));
  TokenStream *tokens = token_buffer.get();
  if (tokens == nullptr) Fatal("Memory allocation failed");
  tokens->file = fi;
  ResetTokens(*tokens);
  unsigned long long random_state = static_cast<unsigned long long>(thread_index);
  long long passes_left = iter;
  long long words_read = 0, words_reported = 0;
  long long sentence[kMaxSentenceLength];
  long long sentence_size = 0, sentence_cursor = 0;
  long long last_word = 0;
  const long long share = (schedule.corpus_words < 0 ? train_words : schedule.corpus_words) / num_threads;
  const long long n = layer1_size;
  const real threshold = sample * static_cast<real>(train_words);
  // One worker alone trains every row in place, which keeps its runs
  // exactly reproducible; several share the relation vectors and the most
  // drawn knowledge output rows through their own copies.
  const bool copies = num_threads > 1 && cbow;
  const bool relation_copies = copies && alpha_rel <= kCopiedRelationRateLimit;
  RelationCopy relations;
  RelationCopy *copy = nullptr;
  if (relation_copies && flag_triplet > 0 && relation_num > 0) {
    InitRelationCopy(relations);
    copy = &relations;
  }
  RowCopy lex_rows, rel_rows;
  RowCopy *lex_copy = nullptr, *rel_copy = nullptr;
  if (copies && syn1lex != nullptr) {
    InitRowCopy(lex_rows, syn1lex);
    lex_copy = &lex_rows;
  }
  if (relation_copies && syn1rel != nullptr) {
    InitRowCopy(rel_rows, syn1rel);
    rel_copy = &rel_rows;
  }

  while (true) {
    if (sentence_size == 0) {
      int word;
      while (NextToken(*tokens, word)) {
        if (word == -1) continue;
        words_read++;
        if (word == 0) break;
        if (sample > 0) {
          real cn = static_cast<real>(vocab[word].count);
          real keep = (sqrtf(cn / threshold) + 1) * threshold / cn;
          NextRandom(random_state);
          if (UniformFromState(random_state) > keep) continue;
        }
        sentence[sentence_size++] = word;
        if (sentence_size >= kMaxSentenceLength) break;
      }
      sentence_cursor = 0;
    }
    if (pieces > 0 && tokens->ended) {
      if (piece.shrank) {
        Fatal("ERROR: training data file %s shrank during training (%lld bytes left of %lld)", train_file.c_str(),
              static_cast<long long>(piece.pos), file_size);
      }
      // The words read go on from piece to piece, so that the progress
      // updates (and the learning rate) come every 10,000 words however
      // small the pieces are.
      if (!take_piece()) {
        schedule.word_count_actual.fetch_add(words_read - words_reported, std::memory_order_relaxed);
        break;
      }
      ResetTokens(*tokens);
      sentence_size = 0;
      continue;
    }
    if (pieces == 0 && (tokens->ended || words_read > share)) {
      // The end of the file before the length it had when it was counted:
      // it was cut short while training, and the passes would quietly
      // train on a fraction of it.
      if (tokens->ended && ftello(fi) < file_size) {
        Fatal("ERROR: training data file %s shrank during training (%lld bytes left of %lld)", train_file.c_str(),
              static_cast<long long>(ftello(fi)), file_size);
      }
      schedule.word_count_actual.fetch_add(words_read - words_reported, std::memory_order_relaxed);
      if (--passes_left == 0) break;
      fseeko(fi, offset, SEEK_SET);
      ResetTokens(*tokens);
      words_read = words_reported = 0;
      sentence_size = 0;
      continue;
    }
    if (sentence_size > 0) {
      const long long w = sentence[sentence_cursor];
      last_word = w;
      for (long long k = 0; k < n; k++) hidden[k] = hidden_grad[k] = hidden_rel[k] = 0;
      const long long window_shrink = static_cast<long long>(NextRandom(random_state) % window);
      if (cbow) {
        long long context_count =
            CbowStep(w, sentence, sentence_size, sentence_cursor, window_shrink, hidden, hidden_grad, random_state);
        if (context_count > 0) {
          if (flag_synonym > 0) SynonymObjective(w, random_state, hidden_grad, lex_copy);
          if (flag_antonym > 0) AntonymObjective(w, random_state, hidden_grad, lex_copy);
          if (flag_triplet > 0) RelationObjective(w, random_state, hidden_rel, hidden_grad, copy, rel_copy);
        }
      } else {
        SkipGramStep(w, sentence, sentence_size, sentence_cursor, window_shrink, hidden_grad, random_state);
      }
    }
    sentence_cursor++;
    if (sentence_cursor >= sentence_size) sentence_size = 0;
    if (words_read - words_reported > kProgressWords) {
      ProgressUpdate(words_read - words_reported, last_word);
      words_reported = words_read;
      // Another worker failed: the run ends with its error.
      if (schedule.stopped.load(std::memory_order_relaxed)) break;
    }
  }
  if (copy != nullptr) {
    MergeRelationCopy(relations);
    FreeRelationCopy(relations);
  }
  for (RowCopy *rows : {lex_copy, rel_copy}) {
    if (rows == nullptr) continue;
    MergeRowCopy(*rows);
    FreeRowCopy(*rows);
  }
  return nullptr;
}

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
};

void *CatchingWorker(void *arg) {
  const WorkerStart *w = static_cast<const WorkerStart *>(arg);
  try {
    TrainModelThread(reinterpret_cast<void *>(static_cast<intptr_t>(w->index)));
  } catch (...) {
    w->failure->Record(std::current_exception());
  }
  return nullptr;
}

}  // namespace

void RunWorkers(long long threads) {
  // One worker keeps its fixed share, the whole corpus, so that its runs
  // stay what they always were.
  piece_bounds.clear();
  next_piece.store(0, std::memory_order_relaxed);
  if (threads > 1) {
    const long long bytes = schedule.corpus_bytes < 0 ? file_size : schedule.corpus_bytes;
    piece_bounds = PieceBounds(schedule.corpus_begin, schedule.corpus_begin + bytes, threads);
    const long long pieces = static_cast<long long>(piece_bounds.size()) - 1;
    const long long per_stretch = (pieces + threads - 1) / threads;
    piece_order.clear();
    for (long long j = 0; j < per_stretch; j++) {
      for (long long t = 0; t < threads; t++) {
        if (t * per_stretch + j < pieces) piece_order.push_back(t * per_stretch + j);
      }
    }
  }
  struct ClearPieces {
    ~ClearPieces() { piece_bounds.clear(); }
  } clear_pieces;
  WorkerFailure failure;
  std::vector<WorkerStart> starts;
  std::vector<pthread_t> pt;
  starts.reserve(static_cast<size_t>(threads));
  pt.reserve(static_cast<size_t>(threads));
  for (long long a = 0; a < threads; a++) {
    starts.push_back(WorkerStart{a, &failure});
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
