// The training run driver.
#pragma once

namespace tamarisk {

// Carries one run from the settings to the closed output files.
void TrainModel();

// Refuses settings under which training cannot run (a window, pass count or
// vector size below 1, a negative class count, an output file that cannot
// be written), with a message and exit status 1.
void CheckTrainingSettings();

// Puts every global of the program back to its state before main ran:
// settings to their defaults, tables freed, maps emptied. For tests.
void ResetGlobalState();

}  // namespace tamarisk
