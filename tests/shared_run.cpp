#include "shared_run.h"

#include "base/fatal.h"

namespace tamarisk {

namespace detail {
Settings settings;
Vocabulary vocabulary;
Model model;
Knowledge knowledge;
}  // namespace detail

Schedule schedule;

void ResetSettings() { EditSettings() = DefaultSettings(); }

namespace {
// The defaults hold before the first test changes them.
const bool kDefaultsSet = (ResetSettings(), true);
}  // namespace

void ResetGlobalState() {
  ResetSettings();
  ResetVocab(EditVocabulary());
  ResetKnowledge(EditKnowledge());
  ResetModel(EditModel());
  ResetTraining(schedule);
  SetOpenLine(false);
}

}  // namespace tamarisk
