#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "globals.h"
#include "mpi/comm.h"
#include "mpi/dist.h"
#include "knowledge/knowledge.h"
#include "model/model.h"
#include "run/run.h"
#include "train/train.h"
#include "vocab/vocab.h"

namespace tamarisk {

namespace {

// A worker thread's number and the count of this rank's workers still
// running, which it lowers when it ends.
struct WorkerStart {
  TrainingRun *run;
  long long id;
  std::atomic<long long> *running;
};

void *RunWorker(void *arg) {
  const WorkerStart *start = static_cast<const WorkerStart *>(arg);
  // The main thread may wait in a collective call for ranks that wait for
  // this one: a failure ends the job from here.
  try {
    TrainWorker(start->run->Parts(), start->id);
  } catch (const Error &e) {
    ReportError(e);
    AbortRanks();
  } catch (const std::bad_alloc &) {
    ReportError(Error("Memory allocation failed"));
    AbortRanks();
  }
  start->running->fetch_sub(1, std::memory_order_release);
  return nullptr;
}

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A matrix (or vector) that the ranks average, as rows. Rows of word-indexed
// matrices are in vocabulary order, most frequent word first; the Huffman
// tree's inner nodes near the root, which every word uses, have the highest
// indices.
struct Block {
  real *data;
  real *base;
  long long rows;
  long long row_size;
  bool hot_last;
  std::vector<double> moves;  // expected updates of each row per word a rank reads
};

// Every trained parameter: the matrices in use and the relation vectors.
std::vector<Block> TrainedBlocks(TrainingRun &run) {
  const long long n = run.settings.layer1_size;
  std::vector<Block> blocks;
  for (const ModelMatrix &m : ModelMatrices()) {
    real *data = m.data(run.model);
    if (data == nullptr) continue;
    if (m.rows == MatrixRows::kRelations) {
      // Each relation vector a block of its own: they move with nearly
      // every word, unlike the rows of any one word.
      const long long rows = RowsInUse(m, run.vocabulary, run.knowledge);
      for (long long r = 0; r < rows; r++) blocks.push_back({data + r * n, nullptr, 1, n, false, {}});
    } else {
      blocks.push_back({data, nullptr, RowsInUse(m, run.vocabulary, run.knowledge), n, m.rows == MatrixRows::kInnerNodes, {}});
    }
  }
  return blocks;
}

// How often training moves each row, per word a rank reads: from the
// vocabulary counts, the subsampling and the window, as the workers draw
// them. Rows of other matrices (the relation vectors) move with nearly
// every word.
void ExpectMoves(const TrainingRun &run, std::vector<Block> &blocks) {
  const double total = static_cast<double>(run.vocabulary.train_words > 0 ? run.vocabulary.train_words : 1);
  std::vector<double> kept(static_cast<size_t>(run.vocabulary.vocab_size));
  double centres = 0;
  for (long long w = 0; w < run.vocabulary.vocab_size; w++) {
    const double n = static_cast<double>(run.vocabulary.vocab[w].count);
    double keep = 1;
    if (run.settings.sample > 0 && n > 0) keep = std::min(1.0, (sqrt(n / (run.settings.sample * total)) + 1) * (run.settings.sample * total) / n);
    kept[w] = keep * n / total;
    centres += kept[w];
  }
  // A centre word's context holds window + 1 words on average (the window
  // shrinks by 0 to window - 1).
  const double context = run.settings.window + 1;
  const double pairs = run.settings.cbow ? 1 : context;  // output steps per centre word
  for (Block &b : blocks) {
    b.moves.assign(static_cast<size_t>(b.rows), 0);
    if (b.data == run.model.syn0) {
      for (long long w = 0; w < b.rows; w++) b.moves[w] = kept[w] * context;
    } else if (b.data == run.model.syn1) {
      for (long long w = 0; w < run.vocabulary.vocab_size; w++) {
        for (int d = 0; d < run.vocabulary.vocab[w].code_len; d++) b.moves[run.vocabulary.vocab[w].path[d]] += kept[w] * pairs;
      }
    } else if (b.rows == run.vocabulary.vocab_size) {
      // Only as the word predicted: as a negative sample a row mostly
      // takes steps too small to count (its score is already near 0).
      for (long long w = 0; w < b.rows; w++) b.moves[w] = kept[w] * pairs;
    } else {
      for (double &m : b.moves) m = centres;
    }
  }
}

// Which rows a round averages: the rows of frequent words in every round,
// which move with nearly every word trained, and of the rest one slice in
// turn, so that every row is averaged at least every kColdSlices rounds
// while a round moves only a small part of the model. Small models too:
// a round that moves a quarter of the model comes several times as often,
// and how often the frequent rows meet is what keeps the replicas together
// (rounds of the whole model, fewer of them, scored lower).
constexpr long long kHotShare = 16;    // the most frequent 1/16 of the rows
constexpr long long kColdSlices = 16;  // the other rows in 16 slices
constexpr long long kMinHotRows = 1024;

// Averaging takes a core and memory bandwidth from the workers: on a large
// model or a slow network rounds would follow each other without a break,
// so a round is followed by a pause as long as the processor time it took,
// which keeps that share at half a core. Its wall time would also count
// the time the thread waited for the processor: on a busy machine one slow
// round then held back the next ones for long. Three times as long, a
// quarter of a core, left the bundled corpus a third as many rounds and
// lost 0.01-0.02 of MEN rho.
constexpr double kPauseFactor = 1;

struct Span {
  real *data;
  real *base;  // the value all ranks agreed on at the span's last round
  long long rows;
  long long row_size;
  const double *moves;
  long long since;  // the ranks' words summed at the span's last round
};

// The ranks' words summed, at the last round of the hot rows and of each
// cold slice.
struct SyncedAt {
  long long hot = 0;
  long long cold[kColdSlices] = {};
};

std::vector<Span> RoundSpans(const std::vector<Block> &blocks, long long round, bool everything,
                             const SyncedAt &at) {
  std::vector<Span> spans;
  for (const Block &b : blocks) {
    const long long hot = std::min(b.rows, std::max(kMinHotRows, b.rows / kHotShare));
    auto span = [&](long long first, long long rows, long long since) {
      if (rows > 0) {
        spans.push_back({b.data + first * b.row_size, b.base + first * b.row_size, rows, b.row_size,
                         b.moves.data() + first, since});
      }
    };
    if (everything || hot == b.rows) {
      span(0, b.rows, at.hot);
      continue;
    }
    const long long cold = b.rows - hot;
    const long long slice = round % kColdSlices;
    const long long first = cold * slice / kColdSlices, last = cold * (slice + 1) / kColdSlices;
    const long long hot_first = b.hot_last ? cold : 0;
    const long long cold_first = b.hot_last ? 0 : hot;
    span(hot_first, hot, at.hot);
    span(cold_first + first, last - first, at.cold[slice]);
  }
  return spans;
}

// The rows RoundSpans gave for `round` are now agreed as of `total` words.
void MarkSynced(SyncedAt &at, long long round, bool everything, long long total) {
  at.hot = total;
  if (everything) {
    for (long long &c : at.cold) c = total;
  } else {
    at.cold[round % kColdSlices] = total;
  }
}

// The weight on the sum of the ranks' changes to a row. A rank that moved
// a row k times since its last round took k steps where one process with
// the ranks' threads would have taken R k. A row that moves rarely takes
// steps that simply add up: the sum is what one process would have done.
// A row that moves all the time heads for the same place in every replica
// (its target changes slowly), so each rank's change is already most of the
// way there and the sum would overshoot R times: the mean is right. With
// each step closing a fraction c of the distance, R k steps go
// 1 - (1 - c)^(R k) of the way and k steps 1 - (1 - c)^k, so the sum is
// weighted by the ratio of the two over R: 1 for k near 0, 1/R for large k.
// c falls with the learning rate, from kClosePerStep at the start.
constexpr double kClosePerStep = 0.01;

real ChangeWeight(Combine combine, double steps, double log_stay) {
  const double q = steps * log_stay;
  if (combine == Combine::kMean) return static_cast<real>(1.0 / dist_ranks);
  if (q > -1e-12) return 1;
  return static_cast<real>(expm1(dist_ranks * q) / expm1(q) / dist_ranks);
}

// Combines the ranks' changes to the spans since their last round, packed
// into pieces of whole rows. The workers go on training meanwhile: each
// piece is copied out, the ranks' changes from the agreed value are summed,
// and the new agreed value plus what the workers added since the copy goes
// back, so the updates this rank's workers make to a piece while it is in
// flight survive. (Writing the new value over them lost so many on a loaded
// machine, where a descheduled round keeps pieces in flight for long, that
// models came out undertrained.) Several pieces travel at once, and the
// round's header with them: on a slow link a round costs about one round
// trip and the bytes, not a round trip per piece.
class Averager {
 public:
  // Pieces hold at least one row of `row_size` values.
  Averager(const Schedule &schedule, Combine combine, long long row_size)
      : schedule_(schedule), combine_(combine), piece_(std::max(kPiece, row_size)), slots_(kInFlight) {
    for (Slot &s : slots_) {
      s.copy.resize(static_cast<size_t>(piece_));
      s.change.resize(static_cast<size_t>(piece_));
      s.sum.resize(static_cast<size_t>(piece_));
    }
  }

  // Seconds the last round waited for the other ranks' headers.
  double waited() const { return waited_; }

  // The first exchange of a full piece sets up MPI's buffers and takes
  // several times as long as later ones.
  void WarmUp(RoundExchange &exchange) {
    for (Slot &s : slots_) exchange.StartSum(s.change.data(), s.sum.data(), static_cast<int>(piece_));
    while (exchange.InFlight() > 0) exchange.FinishSum();
  }

  // One round: the spans' pieces sent while `exchange` carries the round's
  // header, whose sum (the ranks' words, how many are done) ends in
  // `header`.
  void Average(const std::vector<Span> &spans, RoundExchange &exchange, long long header[2]) {
    exchange_ = &exchange;
    header_ = header;
    have_header_ = false;
    for (const Span &s : spans) {
      for (long long row = 0; row < s.rows;) {
        Slot &slot = slots_[next_];
        const long long room = (piece_ - slot.filled) / s.row_size;
        if (room == 0) {
          Send();
          continue;
        }
        const long long take = std::min(s.rows - row, room);
        const long long n = take * s.row_size;
        memcpy(slot.copy.data() + slot.filled, s.data + row * s.row_size, static_cast<size_t>(n) * sizeof(real));
        slot.pending.push_back({s.data + row * s.row_size, s.base + row * s.row_size, take, s.row_size, s.moves + row,
                                s.since});
        slot.filled += n;
        row += take;
      }
    }
    Send();
    while (sent_ > 0) Apply();
    if (!have_header_) ReadHeader();
  }

 private:
  static constexpr long long kPiece = 1 << 15;
  static constexpr int kInFlight = 32;

  struct Slot {
    std::vector<real> copy, change, sum;
    std::vector<Span> pending;
    long long filled = 0;
  };

  void ReadHeader() {
    const double t0 = Seconds();
    exchange_->FinishHeader(header_);
    waited_ = Seconds() - t0;
    have_header_ = true;
  }

  // Starts the sum of the slot being filled; first makes room by applying
  // the oldest piece when all slots are in flight.
  void Send() {
    Slot &slot = slots_[next_];
    if (slot.filled == 0) return;
    const real *copy = slot.copy.data();
    real *change = slot.change.data();
    for (const Span &p : slot.pending) {
      for (long long k = 0; k < p.rows * p.row_size; k++) change[k] = copy[k] - p.base[k];
      copy += p.rows * p.row_size;
      change += p.rows * p.row_size;
    }
    exchange_->StartSum(slot.change.data(), slot.sum.data(), static_cast<int>(slot.filled));
    sent_++;
    next_ = (next_ + 1) % kInFlight;
    if (sent_ == kInFlight) Apply();
  }

  // Finishes the oldest piece in flight and puts the agreed values in place.
  void Apply() {
    if (!have_header_) ReadHeader();
    Slot &slot = slots_[(next_ + kInFlight - sent_) % kInFlight];
    exchange_->FinishSum();
    sent_--;
    const real *copy = slot.copy.data();
    const real *sum = slot.sum.data();
    const double close = schedule_.starting_alpha > 0 ? kClosePerStep * Alpha(schedule_) / schedule_.starting_alpha : 0;
    const double log_stay = log1p(-std::min(close, 0.999));
    for (const Span &p : slot.pending) {
      // Words a rank read, on average, since the span's last round.
      const double words = static_cast<double>(header_[0] - p.since) / dist_ranks;
      for (long long r = 0; r < p.rows; r++) {
        const real scale = ChangeWeight(combine_, p.moves[r] * words, log_stay);
        real *d = p.data + r * p.row_size;
        real *b = p.base + r * p.row_size;
        for (long long k = 0; k < p.row_size; k++) {
          const real agreed = b[k] + sum[k] * scale;
          // What the workers added since the copy stays on top.
          d[k] = agreed + (d[k] - copy[k]);
          b[k] = agreed;
        }
        sum += p.row_size;
        copy += p.row_size;
      }
    }
    slot.pending.clear();
    slot.filled = 0;
  }

  const Schedule &schedule_;
  const Combine combine_;
  const long long piece_;
  std::vector<Slot> slots_;
  double waited_ = 0;
  int next_ = 0;  // the slot being filled
  int sent_ = 0;  // slots in flight, the oldest sent_ before next_
  RoundExchange *exchange_ = nullptr;
  long long *header_ = nullptr;
  bool have_header_ = false;
};


// Processor time of the calling thread.
double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

TrainingReport TrainAcrossRanks(TrainingRun &run, const RankOptions &options) {
  // Every rank takes part in the same sequence of rounds: each sends its
  // words and whether its workers are done to every other, and the rows of
  // the round are summed meanwhile. A rank that is ahead waits for the
  // others' headers while its workers keep training; a rank that is done
  // takes part in every round. After the round whose headers say every
  // rank is done, a last round averages all rows: the replicas are then
  // equal.
  std::vector<Block> blocks = TrainedBlocks(run);
  // The value every rank agreed on at each row's last round, from which
  // each rank's change is taken: a copy of every trained parameter.
  std::vector<std::vector<real>> agreed;
  RoundExchange exchange;
  Averager averager(run.schedule, options.combine, run.settings.layer1_size);
  if (dist_ranks > 1) {
    for (Block &b : blocks) {
      agreed.emplace_back(b.data, b.data + b.rows * b.row_size);
      b.base = agreed.back().data();
    }
    ExpectMoves(run, blocks);
    // Done before the workers start.
    averager.WarmUp(exchange);
  }
  const double began = Seconds();
  const long long threads = run.settings.num_threads > 0 ? run.settings.num_threads : 0;
  if (dist_ranks > 1) {
    run.schedule.speed_threads = std::max(1LL, threads) * dist_ranks;
    run.schedule.wall_start = began;
  }
  // Long-lived workers counted by workers_running for the averager, not ParallelPieces.
  std::vector<pthread_t> pt(static_cast<size_t>(threads));
  std::atomic<long long> workers_running{threads};
  std::vector<WorkerStart> starts(static_cast<size_t>(threads));
  for (long long a = 0; a < threads; a++) {
    starts[a] = {&run, a, &workers_running};
    int rc = pthread_create(&pt[a], nullptr, RunWorker, &starts[a]);
    if (rc != 0) {
      // The started ones use this frame's counter: they stop first.
      run.schedule.stopped.store(true, std::memory_order_relaxed);
      for (long long b = 0; b < a; b++) pthread_join(pt[b], nullptr);
      Fatal("ERROR: cannot start worker thread %lld: %s", a, ErrorText(rc));
    }
  }

  // The workers use this frame's counter: an error here stops them first.
  SyncedAt synced;
  long long rounds = 0;
  double waiting = 0, averaging = 0, last = 0, trained = 0;
  try {
    long long others = 0;  // the other ranks' words, already in run.schedule.word_count_actual
    long long others_known = 0, local_known = 0;  // as of the last round
    long long next = options.sync_words;
    double not_before = 0;
    bool final_round = false;
    while (true) {
      long long local;
      bool done;
      while (true) {
        local = run.schedule.word_count_actual.load(std::memory_order_relaxed) - others;
        done = workers_running.load(std::memory_order_acquire) == 0;
        if (done) local = run.schedule.word_count_actual.load(std::memory_order_relaxed) - others;
        if (done || final_round || (local >= next && Seconds() >= not_before)) break;
        // Between rounds the other ranks are taken to keep this rank's pace,
        // so that the learning rate falls smoothly rather than by steps.
        const long long guess = others_known + (local - local_known) * (dist_ranks - 1);
        run.schedule.word_count_actual.fetch_add(guess - others, std::memory_order_relaxed);
        others = guess;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      const double t0 = Seconds(), cpu0 = ThreadSeconds();
      if (final_round) trained = t0 - began;
      long long header[2];
      exchange.StartHeader(rounds + 1, local, done ? 1 : 0);
      if (dist_ranks > 1) {
        averager.Average(RoundSpans(blocks, rounds, final_round, synced), exchange, header);
        MarkSynced(synced, rounds, final_round, header[0]);
      } else {
        exchange.FinishHeader(header);
      }
      const double t1 = Seconds();
      // The learning rate follows the words of all ranks together.
      run.schedule.word_count_actual.fetch_add(header[0] - local - others, std::memory_order_relaxed);
      others = others_known = header[0] - local;
      local_known = local;
      if (final_round) {
        last = t1 - t0;
        break;
      }
      waiting += averager.waited();
      averaging += t1 - t0 - averager.waited();
      rounds++;
      final_round = header[1] == dist_ranks;
      if (final_round && dist_ranks == 1) {
        trained = t1 - began;
        break;
      }
      next = local + options.sync_words;
      // Pauses as long as the processor time the round took (not the time
      // it waited for the network, asleep).
      not_before = t1 + (ThreadSeconds() - cpu0) * kPauseFactor;
    }
  } catch (...) {
    run.schedule.stopped.store(true, std::memory_order_relaxed);
    for (pthread_t &t : pt) pthread_join(t, nullptr);
    throw;
  }
  for (pthread_t &t : pt) pthread_join(t, nullptr);
  const double training = Seconds() - began;

  return {training, averaging, waiting, last, rounds, trained};
}

}  // namespace tamarisk
