// The training run driver.
#pragma once

#include <chrono>

namespace tamarisk {

// Carries one run from the settings to the closed output files.
void TrainModel();

// Stages of TrainModel for drivers of their own. The workers' share of the
// corpus begins after a byte-order mark:
void SkipCorpusMark();
// The knowledge files that
// were named, read and their flags raised:
void ReadKnowledgeFiles();
// The output, theta and relation files (or the class file) from the trained
// parameters, refused when training diverged; a file that cannot be written
// ends the run with status 1. With -debug 2 the run's time since
// `run_start` and the files written follow.
void WriteResults(std::chrono::steady_clock::time_point run_start);

// Refuses settings under which training cannot run (a window, pass count or
// vector size below 1, a negative class count, an output file that cannot
// be written), with a message and exit status 1.
void CheckTrainingSettings();

// Puts every global of the program back to its state before main ran:
// settings to their defaults, tables freed, maps emptied. For tests.
void ResetGlobalState();

}  // namespace tamarisk
