// Long runs: the driver's use of model files (-save-model, -read-model,
// -resume, -update-vocab, -checkpoint).
#pragma once

#include <memory>

#include "globals.h"
#include "knowledge/knowledge.h"
#include "model/model.h"
#include "modelfile/model_file.h"
#include "train/train.h"
#include "vocab/vocab.h"

namespace tamarisk {

// Refuses combinations of the model-file options that cannot work, and
// opens and checks -read-model (nullptr without it).
std::unique_ptr<ModelFile> OpenModelToRead(const Settings &s);

// Where the run stands now, for its model file: `passes_done` passes done.
ModelSchedule CurrentSchedule(const Schedule &sched, long long passes_done);

// The -save-model file of a run, from its parts.
void SaveRunModel(const Settings &s, const Vocabulary &v, const Knowledge &k, const Model &m,
                  const ModelSchedule &sched);

// A resumed run: the schedule's words and rate as the model file left
// them, and the workers' passes and states.
void ResumeFrom(const ModelSchedule &from, Schedule &sched, PassOptions &passes);

// At the end of pass e.pass: writes the -save-model file every -checkpoint
// passes, and at the pass where a stop signal has asked the run to end
// (before the last pass, whose model the end of the run writes). Returns
// whether training goes on.
bool CheckpointAtPassEnd(const Settings &s, const Vocabulary &v, const Knowledge &k, const Model &m,
                         const Schedule &sched, const PassEnd &e);

// While it lives, SIGINT and SIGTERM no longer end the process at once:
// the first one is noted, for the run to write its checkpoint at the next
// pass boundary and then end by that signal (EndBySignal); a second one
// ends it at once, as without it (temporary files removed, the last
// checkpoint written stays).
class PassBoundaryStop {
 public:
  PassBoundaryStop();
  ~PassBoundaryStop();
  PassBoundaryStop(const PassBoundaryStop &) = delete;
  PassBoundaryStop &operator=(const PassBoundaryStop &) = delete;
  // The signal that asked for a stop, or 0.
  static int Requested();
  // Puts the handlers back and ends the process by the signal noted.
  [[noreturn]] static void EndBySignal();
};

}  // namespace tamarisk
