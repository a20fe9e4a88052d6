// The processes of a job and the little they say to each other outside
// the parameter averaging: start and end, broadcasts, failure routing.
#pragma once

#include <vector>

namespace tamarisk {

// This process's rank and the number of ranks in the job.
extern int dist_rank;
extern int dist_ranks;

// Starts MPI. From here on a fatal error or an exit with status 1 in any
// rank ends the whole job with status 1, and the standard output of ranks
// other than 0 is kept back, except a fatal message.
void StartRanks(int *argc, char ***argv);
// Ends MPI for a run that went well.
void FinishRanks();
// Ends every rank of the job with status 1, after a fatal message of this
// one (the message of a rank other than 0 is passed on to the real
// standard output).
[[noreturn]] void AbortRanks();

// Waits until every rank has arrived.
void WaitForAllRanks();
// Gives every rank the bytes that rank `root` holds.
void BroadcastBytes(std::vector<char> &bytes, int root);
// Element-wise sums over all ranks, in place.
void SumOverRanks(long long *values, int count);
void SumOverRanks(const float *send, float *receive, int count);
// SumOverRanks for a rank that may have to wait long for the others: it
// sleeps between looks instead of spinning on a core its workers need.
void SumOverRanksPatiently(long long *values, int count);
// One value from every rank, in rank order (on every rank).
std::vector<long long> GatherFromRanks(long long value);

}  // namespace tamarisk
