// The training run driver.
#pragma once

#include <ctime>

#include "globals.h"

namespace tamarisk {

extern real starting_alpha;
extern clock_t start;
extern int flag_triplet;
extern int flag_synonym;
extern int flag_antonym;

// Carries one run from the settings to the closed output files.
void TrainModel();

// Refuses settings under which training cannot run (a window, pass count or
// vector size below 1, a negative class count, an output name too long for
// its theta file), with a message and exit status 1.
void CheckTrainingSettings();

// Puts every global of the program back to its state before main ran:
// settings to their defaults, tables freed, maps emptied. For tests.
void ResetGlobalState();

}  // namespace tamarisk
