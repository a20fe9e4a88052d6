#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "globals.h"
#include "dist/comm.h"
#include "dist/dist.h"
#include "knowledge/knowledge.h"
#include "model/model.h"
#include "run/run.h"
#include "train/train.h"
#include "vocab/vocab.h"

namespace tamarisk {

long long sync_words = kDefaultSyncWords;

namespace {

std::atomic<long long> workers_running{0};

void *RunWorker(void *arg) {
  TrainModelThread(arg);
  workers_running.fetch_sub(1, std::memory_order_release);
  return nullptr;
}

// A matrix (or vector) that the ranks average, as rows. Rows of word-indexed
// matrices are in vocabulary order, most frequent word first; the Huffman
// tree's inner nodes near the root, which every word uses, have the highest
// indices.
struct Block {
  real *data;
  long long rows;
  long long row_size;
  bool hot_last;
};

// Every trained parameter: the matrices in use and the relation vectors.
std::vector<Block> TrainedBlocks() {
  const long long n = layer1_size;
  std::vector<Block> blocks{{syn0, vocab_size, n, false}};
  // syn1 has vocab_size - 1 inner nodes.
  if (syn1 != nullptr) blocks.push_back({syn1, vocab_size > 1 ? vocab_size - 1 : 0, n, true});
  for (real *m : {syn1neg, syn1lex, syn1rel}) {
    if (m != nullptr) blocks.push_back({m, vocab_size, n, false});
  }
  for (std::vector<real> &r : syn2) blocks.push_back({r.data(), 1, static_cast<long long>(r.size()), false});
  return blocks;
}

// Which rows a round averages: the rows of frequent words in every round,
// which move with nearly every word trained, and of the rest one slice in
// turn, so that every row is averaged at least every kColdSlices rounds
// while a round moves only a small part of the model.
constexpr long long kHotShare = 16;    // the most frequent 1/16 of the rows
constexpr long long kColdSlices = 16;  // the other rows in 16 slices
constexpr long long kMinHotRows = 1024;

constexpr double kPauseFactor = 3;

struct Span {
  real *data;
  long long size;
};

// A model this small is averaged whole in every round: it costs little,
// and the replicas' rare rows then never drift apart for long.
constexpr long long kWholeModelBytes = 64 << 20;

std::vector<Span> RoundSpans(const std::vector<Block> &blocks, long long round, bool everything) {
  long long bytes = 0;
  for (const Block &b : blocks) bytes += b.rows * b.row_size * static_cast<long long>(sizeof(real));
  if (bytes <= kWholeModelBytes) everything = true;
  std::vector<Span> spans;
  for (const Block &b : blocks) {
    const long long hot = std::min(b.rows, std::max(kMinHotRows, b.rows / kHotShare));
    if (everything || hot == b.rows) {
      spans.push_back({b.data, b.rows * b.row_size});
      continue;
    }
    const long long cold = b.rows - hot;
    const long long slice = round % kColdSlices;
    const long long first = cold * slice / kColdSlices, last = cold * (slice + 1) / kColdSlices;
    const long long hot_first = b.hot_last ? cold : 0;
    const long long cold_first = b.hot_last ? 0 : hot;
    spans.push_back({b.data + hot_first * b.row_size, hot * b.row_size});
    if (last > first) spans.push_back({b.data + (cold_first + first) * b.row_size, (last - first) * b.row_size});
  }
  return spans;
}

// Averages the spans over all ranks, packed into pieces of the send
// buffer. The workers go on training meanwhile: each piece is copied out,
// summed over the ranks, and the difference between the mean and the copy
// is added back, so the updates this rank's workers make to a piece while
// it is in flight survive. (Writing the mean over them lost so many on a
// loaded machine, where a descheduled round keeps pieces in flight for
// long, that models came out undertrained.)
class Averager {
 public:
  Averager() : send_(1 << 20), sum_(1 << 20) {}

  void Average(const std::vector<Span> &spans) {
    for (const Span &s : spans) {
      for (long long at = 0; at < s.size;) {
        const long long take = std::min(s.size - at, static_cast<long long>(send_.size()) - filled_);
        memcpy(send_.data() + filled_, s.data + at, static_cast<size_t>(take) * sizeof(real));
        pending_.push_back({s.data + at, take});
        filled_ += take;
        at += take;
        if (filled_ == static_cast<long long>(send_.size())) Flush();
      }
    }
    Flush();
  }

 private:
  void Flush() {
    if (filled_ == 0) return;
    SumOverRanks(send_.data(), sum_.data(), static_cast<int>(filled_));
    const real scale = static_cast<real>(1.0 / dist_ranks);
    const real *sum = sum_.data();
    const real *sent = send_.data();
    // The mean goes in as a change from what was sent, so that what the
    // workers added since the piece was copied out is kept.
    for (const Span &p : pending_) {
      for (long long k = 0; k < p.size; k++) p.data[k] += sum[k] * scale - sent[k];
      sum += p.size;
      sent += p.size;
    }
    pending_.clear();
    filled_ = 0;
  }

  std::vector<real> send_, sum_;
  std::vector<Span> pending_;
  long long filled_ = 0;
};

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}


}  // namespace

TrainingReport TrainAcrossRanks() {
  // Every rank makes the same sequence of collective calls: one small sum
  // (this rank's words, whether its workers are done) per round, and the
  // averaging unless that sum says every rank is done, after which a last
  // averaging makes the replicas equal. A rank that is ahead waits in the
  // small sum while its workers keep training; a rank that is done takes
  // part in every round until the last.
  const std::vector<Block> blocks = TrainedBlocks();
  const double began = Seconds();
  const long long threads = num_threads > 0 ? num_threads : 0;
  std::vector<pthread_t> pt(static_cast<size_t>(threads));
  workers_running.store(threads);
  for (long long a = 0; a < threads; a++) {
    int rc = pthread_create(&pt[a], nullptr, RunWorker, reinterpret_cast<void *>(static_cast<intptr_t>(a)));
    if (rc != 0) Fatal("ERROR: cannot start worker thread %lld: %s", a, ErrorText(rc));
  }

  Averager averager;
  long long others = 0;  // the other ranks' words, already in word_count_actual
  long long others_known = 0, local_known = 0;  // as of the last round
  long long next = sync_words;
  double not_before = 0;
  long long rounds = 0;
  double waiting = 0, averaging = 0, last = 0;
  while (true) {
    long long local;
    bool done;
    while (true) {
      local = word_count_actual.load(std::memory_order_relaxed) - others;
      done = workers_running.load(std::memory_order_acquire) == 0;
      if (done) local = word_count_actual.load(std::memory_order_relaxed) - others;
      if (done || (local >= next && Seconds() >= not_before)) break;
      // Between rounds the other ranks are taken to keep this rank's pace,
      // so that the learning rate falls smoothly rather than by steps.
      const long long guess = others_known + (local - local_known) * (dist_ranks - 1);
      word_count_actual.fetch_add(guess - others, std::memory_order_relaxed);
      others = guess;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double t0 = Seconds();
    long long header[2] = {local, done ? 1 : 0};
    SumOverRanksPatiently(header, 2);
    const double t1 = Seconds();
    waiting += t1 - t0;
    // The learning rate follows the words of all ranks together.
    word_count_actual.fetch_add(header[0] - local - others, std::memory_order_relaxed);
    others = others_known = header[0] - local;
    local_known = local;
    const bool all_done = header[1] == dist_ranks;
    if (dist_ranks > 1) averager.Average(RoundSpans(blocks, rounds, all_done));
    const double t2 = Seconds();
    if (all_done) {
      last = t2 - t1;
    } else {
      averaging += t2 - t1;
      rounds++;
    }
    if (all_done) break;
    next = local + sync_words;
    // Averaging takes a core and memory bandwidth from the workers: on a
    // large model or a slow network rounds would follow each other without
    // a break, so a round is followed by a pause of kPauseFactor times its
    // length, which keeps that share under a quarter.
    not_before = t2 + (t2 - t1) * kPauseFactor;
  }
  for (pthread_t &t : pt) pthread_join(t, nullptr);
  const double training = Seconds() - began;

  return {training, averaging, waiting, last, rounds};
}

}  // namespace tamarisk
