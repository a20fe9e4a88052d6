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

}  // namespace tamarisk
