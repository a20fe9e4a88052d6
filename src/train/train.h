// Training: the worker threads and their objectives.
#pragma once

#include <atomic>
#include <ctime>

#include "globals.h"

namespace tamarisk {

// Words processed by all workers together, over all passes.
extern std::atomic<long long> word_count_actual;
// The rate the schedule decays from (a copy of the settings' alpha) and the
// processor clock when the workers started; both set by the driver.
extern real starting_alpha;
extern clock_t start;

// The word count and the schedule's start back to zero, for tests.
void ResetTraining();

// The part of the corpus that this process trains, shared among its
// workers: bytes from corpus_begin on, corpus_bytes of them (-1: the whole
// file), holding corpus_words vocabulary words (-1: train_words). The
// learning-rate schedule still runs over all train_words.
extern long long corpus_begin;
extern long long corpus_bytes;
extern long long corpus_words;

// Start routine of worker `(long long)arg`.
void *TrainModelThread(void *arg);

// One step of the worker generator.
inline unsigned long long NextRandom(unsigned long long &state) {
  state = state * 25214903917ULL + 11;
  return state;
}

// A noise word for negative sampling, advancing `state` once.
long long DrawNegative(unsigned long long &state);

// Context objectives for centre word w at sentence[cursor]. The context is
// the kept words at distance 1 .. window - window_shrink within the sentence.
long long CbowStep(long long w, const long long *sentence, long long sentence_size, long long cursor,
                   long long window_shrink, real *hidden, real *hidden_grad, unsigned long long &random_state);
void SkipGramStep(long long w, const long long *sentence, long long sentence_size, long long cursor,
                  long long window_shrink, real *hidden_grad, unsigned long long &random_state);

// Knowledge objectives for centre word w (CBOW only, after the CBOW step).
void SynonymObjective(long long w, unsigned long long &random_state, real *hidden_grad);
void AntonymObjective(long long w, unsigned long long &random_state, real *hidden_grad);

// A worker's own copy of the relation vectors, used when several workers
// train: every relation step writes one of these few rows, and shared they
// would move between the cores' caches at almost every step. The worker
// trains its copy and adds what it changed to syn2 (taking the others'
// changes in return) every kRelationMergeSteps relation steps and at its end.
struct RelationCopy {
  real *rows = nullptr;  // relation_num x layer1_size: the worker's values
  real *base = nullptr;  // syn2 as of the last merge
  long long steps = 0;   // relation steps since the last merge
};
constexpr long long kRelationMergeSteps = 2048;
void InitRelationCopy(RelationCopy &copy);
void MergeRelationCopy(RelationCopy &copy);
void FreeRelationCopy(RelationCopy &copy);

// With `copy` the relation rows trained are the copy's, else syn2's.
void RelationObjective(long long w, unsigned long long &random_state, real *hidden_rel, real *hidden_grad,
                       RelationCopy *copy = nullptr);

}  // namespace tamarisk
