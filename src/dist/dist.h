// Training over several processes (ranks) that talk through MPI. Every rank
// holds a replica of all parameters and trains its own share of the corpus
// with its worker threads; every few words the ranks average the replicas.
#pragma once

namespace tamarisk {

// Words a rank trains between two averagings (-sync-words).
constexpr long long kDefaultSyncWords = 200000;
extern long long sync_words;

// The factor on the starting learning rate with `ranks` ranks. Averaging
// R replicas that each took its own steps moves the model by the mean of
// their steps, not their sum: a rank's updates count 1/R. Scaling the rate
// by R makes up for it, up to a limit beyond which training diverged in
// measurements.
constexpr int kMaxRateScale = 4;
inline int RateScale(int ranks) { return ranks < kMaxRateScale ? ranks : kMaxRateScale; }

// The vocabulary, counted in shares by all ranks or read by rank 0, the
// same on every rank; sets this rank's share of the corpus for training.
void ObtainVocabulary();

// Runs the workers of this rank while the main thread averages the
// parameters with the other ranks; returns once every rank is done and the
// replicas are equal, with its wall-clock seconds: all of it, averaging
// while the workers train, waiting for slower ranks, the last averaging.
struct TrainingReport {
  double seconds, averaging, waiting, final_averaging;
  long long rounds;
};
TrainingReport TrainAcrossRanks();

// The whole program: usage text, or settings and one run over all ranks.
int DistMain(int argc, char **argv);

}  // namespace tamarisk
