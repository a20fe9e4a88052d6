/*
 * Carries a run's position between the live schedule and a model file, and turns the first SIGINT
 * or SIGTERM into a stop at a pass boundary. CurrentSchedule and CheckpointAtPassEnd fill a
 * ModelSchedule for SaveRunModel to write, and ResumeFrom puts one back before the workers start.
 * The signal handler only notes the signal in stop_requested, which CheckpointAtPassEnd reads
 * between passes. That flag and the saved handlers belong to the whole process, so only one
 * PassBoundaryStop may live at a time.
 */
#include "run/long_run.h"

#include <signal.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/fatal.h"

namespace tamarisk {

std::unique_ptr<ModelFile> OpenModelToRead(const Settings &s) {
  if (s.resume != 0 && s.read_model_file.empty()) Fatal("ERROR: -resume 1 needs -read-model, the model to resume");
  if (s.update_vocab != 0 && s.read_model_file.empty()) {
    Fatal("ERROR: -update-vocab 1 needs -read-model, the model whose vocabulary it updates");
  }
  if (s.update_vocab != 0 && s.resume != 0) {
    Fatal("ERROR: -update-vocab 1 and -resume 1 exclude each other: a resumed run keeps its vocabulary");
  }
  if (s.checkpoint > 0 && s.save_model_file.empty()) {
    Fatal("ERROR: -checkpoint %d needs -save-model, the file it writes", s.checkpoint);
  }
  if (s.read_model_file.empty()) return nullptr;
  if (!s.read_vocab_file.empty()) {
    Fatal("ERROR: -read-vocab and -read-model exclude each other: the vocabulary comes from the model file");
  }
  if (!s.init_vectors_file.empty()) {
    Fatal("ERROR: -init-vectors and -read-model exclude each other: the input vectors come from the model file");
  }
  return std::make_unique<ModelFile>(s.read_model_file);
}

// The worker list stays empty, unlike in a checkpoint, so ResumeFrom on such a schedule leaves
// passes.workers empty too.
ModelSchedule CurrentSchedule(const Schedule &sched, long long passes_done) {
  ModelSchedule m;
  m.passes_done = passes_done;
  m.words_done = sched.word_count_actual.load(std::memory_order_relaxed);
  m.alpha = sched.alpha.load(std::memory_order_relaxed);
  m.starting_alpha = sched.starting_alpha;
  return m;
}

void SaveRunModel(const Settings &s, const Vocabulary &v, const Knowledge &k, const Model &m,
                  const ModelSchedule &sched) {
  SaveModel(s.save_model_file, ModelParts{s, v, k, m, sched});
}

void ResumeFrom(const ModelSchedule &from, Schedule &sched, PassOptions &passes) {
  passes.first_pass = from.passes_done;
  passes.workers.clear();
  for (const ModelSchedule::Worker &w : from.workers) passes.workers.push_back(WorkerState{w.random_state, w.words});
  sched.word_count_actual.store(from.words_done, std::memory_order_relaxed);
  SetAlpha(sched, from.alpha);
}

bool CheckpointAtPassEnd(const Settings &s, const Vocabulary &v, const Knowledge &k, const Model &m,
                         const Schedule &sched, const PassEnd &e) {
  // Read once: a signal arriving during the save below must not make this call return false
  // without a checkpoint having been written for it.
  const bool stopping = PassBoundaryStop::Requested() != 0;
  // With -checkpoint 2 and -iter 5, files are written after passes 2 and 4, and after pass 3 if a
  // stop came during it. The checkpoint interval must be above 0 here, as it divides.
  if (e.pass < s.iter && (e.pass % s.checkpoint == 0 || stopping)) {
    ModelSchedule at{e.pass, e.words_done, e.alpha, sched.starting_alpha, {}};
    for (const WorkerState &w : e.workers) at.workers.push_back({w.random_state, w.words});
    SaveRunModel(s, v, k, m, at);
  }
  return !stopping;
}

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};
// Signal dispositions are the process's: so is the stop they note.
std::atomic<int> stop_requested{0};
struct sigaction before_stop[2];

void NoteStop(int sig) {
  int none = 0;
  // Only the first signal finds 0 and is stored. A later one falls through, and its raise takes
  // effect when this handler returns, because a signal is blocked while its own handler runs.
  if (stop_requested.compare_exchange_strong(none, sig)) return;
  // The second: as without the stop at a pass boundary.
  for (size_t i = 0; i < 2; i++) {
    if (kStopSignals[i] == sig) sigaction(sig, &before_stop[i], nullptr);
  }
  raise(sig);
}

}  // namespace

PassBoundaryStop::PassBoundaryStop() {
  // Clears a stop noted during an earlier run in the same process.
  stop_requested.store(0);
  for (size_t i = 0; i < 2; i++) {
    struct sigaction action;
    sigaction(kStopSignals[i], nullptr, &before_stop[i]);
    // A signal ignored by whoever started the program stays ignored.
    if (before_stop[i].sa_handler == SIG_IGN) continue;
    memset(&action, 0, sizeof action);
    action.sa_handler = NoteStop;
    sigemptyset(&action.sa_mask);
    sigaction(kStopSignals[i], &action, nullptr);
  }
}

// Leaves stop_requested as it is: TrainingRun::Run asks Requested() after the object in Train is
// gone.
PassBoundaryStop::~PassBoundaryStop() {
  for (size_t i = 0; i < 2; i++) sigaction(kStopSignals[i], &before_stop[i], nullptr);
}

int PassBoundaryStop::Requested() { return stop_requested.load(std::memory_order_relaxed); }

void PassBoundaryStop::EndBySignal() {
  const int sig = Requested();
  for (size_t i = 0; i < 2; i++) sigaction(kStopSignals[i], &before_stop[i], nullptr);
  // Death by a signal does not flush stdio buffers, so pending output would be lost.
  fflush(stdout);
  raise(sig);
  // Not reached: the handler put back ends the process.
  _exit(128 + sig);
}

}  // namespace tamarisk
