// The processes of a job and the little they say to each other outside
// the parameter averaging: start and end, broadcasts, failure routing.
#pragma once

#include <memory>
#include <vector>

namespace tamarisk {

// This process's rank and the number of ranks in the job (process-wide: a
// rank is a process).
extern int dist_rank;
extern int dist_ranks;

// Seconds a rank waits for the others in a round, or at start-up, before
// it takes them for lost and ends the job (-peer-timeout); one for the job.
constexpr double kDefaultPeerTimeout = 60;
extern double peer_timeout;

// Starts MPI. From here on a fatal error or an exit with status 1 in any
// rank ends the whole job with status 1, and the standard output of ranks
// other than 0 is kept back, except a fatal message. A start-up that does
// not complete within `timeout` seconds (a rank that never starts, or
// never answers) ends the job with a message.
void StartRanks(int *argc, char ***argv, double timeout);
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

// The exchanges of one averaging round, all in flight at once and none
// waited for longer than peer_timeout: every rank's small header (its words
// and whether its workers are done), sent to every other rank, so that a
// rank that does not answer can be named; and sums of data pieces, of which
// several travel at a time. Waits sleep between looks, leaving the core to
// the workers. A rank that does not answer in time ends the job with a
// message naming the round and the ranks.
class RoundExchange {
 public:
  RoundExchange();
  ~RoundExchange();
  // Sends this rank's header for round `round` and posts the receives of
  // the others'.
  void StartHeader(long long round, long long words, long long done);
  // The header summed over all ranks, once every rank's has arrived.
  void FinishHeader(long long sums[2]);
  // Starts the sum of `count` values of `send` into `receive`. Pieces are
  // finished in the order they started.
  void StartSum(const float *send, float *receive, int count);
  // Waits for the oldest piece in flight.
  void FinishSum();
  // Pieces started and not yet finished.
  int InFlight() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tamarisk
