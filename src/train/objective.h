// The objectives a worker trains on each centre word, as a list built from
// the settings and the knowledge read: the worker runs whatever the list
// holds, so a new objective is a class and a line in ActiveObjectives.
#pragma once

#include <memory>
#include <vector>

#include "globals.h"
#include "knowledge/knowledge.h"
#include "train/train.h"

namespace tamarisk {

// A centre word in its sentence, and what its objectives use: the run's
// arrays as the worker took them, the worker's scratch rows (a vector's
// size each) and its generator.
struct CentreWord {
  long long word;
  const long long *sentence;
  long long sentence_size;
  long long cursor;
  long long window_shrink;
};
struct WorkerScratch {
  const StepParts &parts;
  real *hidden;
  real *hidden_grad;
  real *hidden_rel;
  unsigned long long &random_state;
};

// One objective of one worker. An objective keeps what the worker holds of
// its own for it (copies of shared rows) and merges it when destroyed.
class Objective {
 public:
  virtual ~Objective() = default;
  // Trains centre word c. False when the objectives after it in the list
  // have nothing to build on (a CBOW centre without context words).
  virtual bool Train(const CentreWord &c, WorkerScratch &s) = 0;
  // Merges what the worker holds of its own into the shared parameters.
  virtual void Merge() {}
};

using ObjectiveList = std::vector<std::unique_ptr<Objective>>;

// The objectives of a worker, in the order they train a centre word: the
// context objective (CBOW or skip-gram), then with CBOW (or with skip-gram
// and -knowledge-sg 1) the knowledge objectives of the knowledge files
// read. `shared` tells that several workers train at once, which gives the
// knowledge objectives private copies of their most written rows of `p`.
ObjectiveList ActiveObjectives(const Settings &st, const Knowledge &k, const StepParts &p, bool shared);

}  // namespace tamarisk
