// Training over several processes (ranks) that talk through MPI. Every rank
// holds a replica of all parameters and trains its own share of the corpus
// with its worker threads; every few words the ranks average the replicas.
#pragma once

#include "globals.h"
#include "mpi/comm.h"

namespace tamarisk {

class TrainingRun;

// Words a rank trains between two averagings (-sync-words).
constexpr long long kDefaultSyncWords = 5000;

// How a round combines the ranks' changes to a row since its last round
// (-combine): weighted, by how often the row moves (the sum for rows that
// move rarely, the mean for rows that move all the time, between the two
// in between); or the plain mean, with the starting rate scaled by the
// number of ranks. Unless chosen, CBOW runs take the weighting and
// skip-gram runs the mean: the weighting is derived from CBOW's steps and
// fell short of one process with skip-gram, where the mean did not.
enum class Combine { kByMode, kWeighted, kMean };

// The options of this program beyond the trainer's, read with them.
struct RankOptions {
  long long sync_words = kDefaultSyncWords;
  Combine combine = Combine::kByMode;
  double peer_timeout = kDefaultPeerTimeout;
};
inline void ResolveCombine(RankOptions &options, bool cbow_mode) {
  if (options.combine == Combine::kByMode) options.combine = cbow_mode ? Combine::kWeighted : Combine::kMean;
}

// The factor on the starting learning rate with `ranks` ranks. The mean of
// R replicas' changes counts each rank's steps 1/R, which a rate R times
// as large makes up for, up to a limit beyond which training diverged in
// measurements. The weighted combination counts rarely moved rows' steps
// once, as one process would, and needs no scaling.
constexpr int kMaxRateScale = 4;
inline int RateScale(Combine combine, int ranks) {
  if (combine == Combine::kWeighted) return 1;
  return ranks < kMaxRateScale ? ranks : kMaxRateScale;
}

// The vocabulary, counted in shares by all ranks or read by rank 0, the
// same on every rank; sets this rank's share of the corpus for training.
void ObtainVocabulary(TrainingRun &run);

// Runs the workers of this rank while the main thread averages the
// parameters with the other ranks; returns once every rank is done and the
// replicas are equal, with its wall-clock seconds: all of it, averaging
// while the workers train, waiting for slower ranks, the last averaging.
struct TrainingReport {
  double seconds, averaging, waiting, final_averaging;
  long long rounds;
  double before_final;  // from the workers' start to the final round
};
TrainingReport TrainAcrossRanks(TrainingRun &run, const RankOptions &options);

// Ends the job, before anything is counted, when this rank's settings or
// inputs (each file's size and content hash) differ from rank 0's, with a
// message naming the first rank that differs and how.
void AgreeWithRankZero(const Settings &st, const RankOptions &options);

// The whole program: usage text, or settings and one run over all ranks.
int DistMain(int argc, char **argv);

}  // namespace tamarisk
