// Training: the worker threads and their objectives.
#pragma once

#include <atomic>
#include <ctime>
#include <functional>
#include <vector>

#include "base/memory.h"
#include "globals.h"
#include "knowledge/knowledge.h"
#include "model/model.h"
#include "vocab/vocab.h"

namespace tamarisk {

// The learning-rate schedule and the word counts: besides the parameters,
// the only state that the workers (and the thread that combines several
// processes) write while a run trains. The driver sets it up before the
// workers start.
struct Schedule {
  // The current learning rate: every worker rewrites it while training.
  std::atomic<real> alpha{0};
  // The rate it decays from, and the processor clock when the workers started.
  real starting_alpha = 0;
  clock_t start = 0;
  // When set (several processes, whose words the count holds), the
  // progress line's speed is the words over this many threads and the wall
  // time since wall_start (steady clock, seconds): the processor time of
  // one process says nothing of the others'.
  long long speed_threads = 0;
  double wall_start = 0;
  // Words processed by all workers together, over all passes (with several
  // processes, also the others', estimated between their reports).
  std::atomic<long long> word_count_actual{0};
  // Raised when a worker failed, or by a caller that gives the run up (the
  // Python module on Ctrl-C): the workers stop at their next progress
  // report, within 10,000 words, and the run ends with the first failure if
  // any.
  std::atomic<bool> stopped{false};
  // The part of the corpus that this process trains, shared among its
  // workers: bytes from corpus_begin on, corpus_bytes of them (-1: the
  // whole file), holding corpus_words vocabulary words (-1: train_words).
  // The learning-rate schedule still runs over all train_words.
  long long corpus_begin = 0;
  long long corpus_bytes = -1;
  long long corpus_words = -1;
};

// Relaxed accesses to the current rate: ordering between workers is not
// needed, only freedom from tearing.
inline real Alpha(const Schedule &sc) { return sc.alpha.load(std::memory_order_relaxed); }
inline void SetAlpha(Schedule &sc, real a) { sc.alpha.store(a, std::memory_order_relaxed); }

// The schedule back to its start, for a new run and for tests.
void ResetTraining(Schedule &sc);

// The parts of a run that the workers read (settings, vocabulary,
// knowledge) and write (the parameters and the schedule).
struct RunParts {
  const Settings &settings;
  const Vocabulary &vocabulary;
  const Knowledge &knowledge;
  Model &model;
  Schedule &schedule;
};

// A worker's sums of the losses of its steps, by objective: each score's
// -log sigmoid of its signed label (noise words and tree decisions
// included), and how many scores were summed.
enum LossKind { kContextLoss, kSynonymLoss, kAntonymLoss, kRelationLoss, kLossKinds };
struct LossTally {
  double sum[kLossKinds] = {};
  double terms[kLossKinds] = {};
  void Add(const LossTally &o) {
    for (int k = 0; k < kLossKinds; k++) {
      sum[k] += o.sum[k];
      terms[k] += o.terms[k];
    }
  }
  double Mean(int k) const { return terms[k] > 0 ? sum[k] / terms[k] : 0; }
};
// The loss of one step, summed as it goes.
struct StepLoss {
  real sum = 0;
  int terms = 0;
};

// What the steps read, as flat arrays and values taken from the run's parts
// once per worker: the hot loop then follows no chain of references.
struct StepParts {
  real *syn0, *syn1, *syn1neg, *syn1lex, *syn1rel, *syn2;
  const real *exp_table;
  const VocabEntry *words;
  long long vocab_size;
  long long n;  // the vector size
  long long window;
  int negative;
  bool hs;
  NoiseTable table;
  std::atomic<real> *alpha;  // the schedule's current rate
  // The knowledge lists by word (nullptr: none), over `*_words` words.
  const WordList *const *synonyms;
  const WordList *const *antonyms;
  const TripletList *const *triplets;
  long long synonym_words, antonym_words, triplet_words;
  int relation_num;
  int knowledge_sample;
  real alpha_syn, alpha_ant, alpha_rel, belta_syn, belta_ant, belta_rel;
  // The worker's loss sums; nullptr: no loss is taken.
  LossTally *tally = nullptr;
  const real *loss_table;
  // Relaxed, as Alpha().
  real Rate() const { return alpha->load(std::memory_order_relaxed); }
  void Count(int kind, const StepLoss &l) const {
    tally->sum[kind] += l.sum;
    tally->terms[kind] += l.terms;
  }
};
StepParts MakeStepParts(const RunParts &run);

// What a worker carries from one pass to the next: a run that stops at a
// pass boundary and starts its workers again from these goes on exactly as
// if it had not stopped (with one worker; with several, the order in which
// their updates meet differs anyway).
struct WorkerState {
  unsigned long long random_state = 0;
  long long words = 0;  // the words it read in the passes so far
};
// Where a run stands at the end of a pass, with every worker waiting and
// the parameters consistent (the workers' copies of rows merged).
struct PassEnd {
  long long pass = 0;        // passes finished, from 1
  // The mean loss of each objective over this pass (0 where it took no
  // step, or when the losses are not taken: see -loss and take_loss).
  double loss[kLossKinds] = {};
  long long words_done = 0;  // the schedule's words, all passes together
  real alpha = 0;            // the current learning rate
  std::vector<WorkerState> workers;  // by worker index
};
// Called on one worker thread at the end of each pass, the last one
// included; returns false to end the run after that pass (normally: the
// result files are written as after the last one). An exception it throws
// ends the run as a worker's failure would.
using PassHook = std::function<bool(const PassEnd &)>;
struct PassOptions {
  // Empty: the workers never wait for each other.
  PassHook on_pass;
  // A run resumed after `first_pass` passes trains the rest of `iter`,
  // each worker from its state in `workers` (by index; empty: as a run
  // from the start, worker i from generator state i). The schedule's words
  // and rate are the caller's to set.
  long long first_pass = 0;
  std::vector<WorkerState> workers;
  // Tally the losses for the hook also without -loss 1.
  bool take_loss = false;
};

// Worker `index`: trains its share of the corpus, `iter` passes.
void TrainWorker(const RunParts &run, long long index);
// Runs `threads` workers, each TrainWorker with its index, and waits
// for them. A worker that fails, or one that cannot be started, stops the
// others; its error is thrown here once all have ended. With a pass hook
// each worker keeps to its own share of each pass (no worker takes work
// from another), so that the passes end together.
void RunWorkers(const RunParts &run, long long threads, const PassOptions &passes = {});

// One step of the worker generator.
inline unsigned long long NextRandom(unsigned long long &state) {
  state = state * kRandomMultiplier + kRandomIncrement;
  return state;
}

// A noise word for negative sampling, advancing `state` once.
long long DrawNegative(const StepParts &p, unsigned long long &state);

// Context objectives for centre word w at sentence[cursor]. The context is
// the kept words at distance 1 .. window - window_shrink within the sentence.
long long CbowStep(const StepParts &p, long long w, const long long *sentence, long long sentence_size,
                   long long cursor, long long window_shrink, real *hidden, real *hidden_grad,
                   unsigned long long &random_state);
void SkipGramStep(const StepParts &p, long long w, const long long *sentence, long long sentence_size,
                  long long cursor, long long window_shrink, real *hidden_grad, unsigned long long &random_state);

// A worker's private copy of rows that every worker writes all the time,
// used when several workers train. Shared, such a row moves between the
// cores' caches at almost every write. The worker trains its copy instead
// and now and then merges it: adds what the copy gained since the last merge
// to the shared row and takes the shared value (with the others' gains)
// back. A worker's gains on a copy are taken on a value that lacks the
// others' gains since the last merge; let them pile up and their sum
// overshoots what any of them would have done on the live value, and
// training diverges. So a row is merged as soon as its own updates have
// moved it by a bounded amount, and all rows once the steps since the last
// merge, weighted by their learning rate, reach a bound.
//
// RowCopy holds the first `count` rows of a shared output matrix: the
// vocabulary is sorted by count, so these are the most frequent words'
// rows, the ones negative sampling draws most (the 256 most frequent of a
// real English corpus take about 25 % of the draws, 1,024 about 40 %).
struct RowCopy {
  real *shared = nullptr;  // the shared matrix (its row 0)
  long long n = 0;         // values per row
  AlignedArray<real> rows;   // count x layer1_size: the worker's values
  AlignedArray<real> base;   // the shared rows as of their last merge
  std::vector<real> moved;   // per row: sum of |g * weight| since its last merge
  long long count = 0;     // 0: no copy, every row is shared
  real spent = 0;          // sum of the step rates since the last merge of all rows
};
// More rows take more of the draws off the shared rows, but every merge of
// all rows costs in proportion; 1,024 was the fastest of the sizes tried.
constexpr long long kCopiedRows = 1024;
// A row is merged once the |g * weight| of its updates add up to this.
constexpr real kRowMergeMove = 0.01f;
// All rows are merged once the rates of the steps add up to this: 4,096
// steps at the default relation rate.
constexpr real kRowMergeRate = 40.96f;
// Above this relation rate the relation vectors and rows are trained in
// place even with several threads: the delayed merges let 0.15 diverge on
// 15 threads where training in place did not, and at such rates the steps
// are few enough per row that sharing costs little.
constexpr real kCopiedRelationRateLimit = 0.05f;
// Copies the first min(kCopiedRows, words) rows of `matrix` (n values a row).
void InitRowCopy(RowCopy &copy, real *matrix, long long words, long long n);
void MergeRowCopy(RowCopy &copy);                   // every row
void MergeCopiedRow(RowCopy &copy, long long row);  // one row

// The same for the relation vectors: only a few rows, and every relation
// step writes one of them. Merged every kRelationMergeSteps relation steps:
// cheap for so few rows, and merges 2,048 steps apart let a relation rate
// of 0.05 diverge on 15 threads.
//
// A merge walks only the relations trained since the last one, so that its
// cost does not grow with the number of relations (a file may name 100,000);
// a relation's row is brought up to date with syn2 when it is first trained
// after a merge, as a merge of every row would have done.
struct RelationCopy {
  real *shared = nullptr;   // syn2
  long long n = 0;          // values per row
  AlignedArray<real> rows;  // relation_num x layer1_size: the worker's values
  AlignedArray<real> base;  // syn2 as of the relation's last merge
  long long steps = 0;   // relation steps since the last merge
  std::vector<int> touched;             // relations trained since the last merge
  std::vector<unsigned char> is_touched;  // by relation
};
constexpr long long kRelationMergeSteps = 128;
// Copies the `relations` rows of `syn2` (n values a row).
void InitRelationCopy(RelationCopy &copy, real *syn2_rows, int relations, long long n);
void MergeRelationCopy(RelationCopy &copy);

// The merge of n copied values: shared += rows - base, then rows and base
// take the new shared value.
void MergeRow(real *shared, real *rows, real *base, long long n);

// Knowledge objectives for centre word w (CBOW only, after the CBOW step).
// With `rows` (a copy of syn1lex's or syn1rel's first rows) the copied rows
// are trained there; with `copy` the relation rows trained are the copy's,
// else syn2's.
void SynonymObjective(const StepParts &p, long long w, unsigned long long &random_state, real *hidden_grad,
                      RowCopy *rows = nullptr);
void AntonymObjective(const StepParts &p, long long w, unsigned long long &random_state, real *hidden_grad,
                      RowCopy *rows = nullptr);
void RelationObjective(const StepParts &p, long long w, unsigned long long &random_state, real *hidden_rel,
                       real *hidden_grad, RelationCopy *copy = nullptr, RowCopy *rows = nullptr);

}  // namespace tamarisk
