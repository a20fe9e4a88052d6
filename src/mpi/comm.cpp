#include "mpi/comm.h"

#include <mpi.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "base/fatal.h"
#include "base/warn.h"

namespace tamarisk {

int dist_rank = 0;
int dist_ranks = 1;
double peer_timeout = kDefaultPeerTimeout;

namespace {

// Set when a peer did not answer in time; seconds then left to mpirun. The
// job's, so the process's.
bool peer_lost = false;
constexpr double kLostGrace = 30;

}  // namespace

namespace {

// Ranks other than 0 write their standard output here; the descriptor of
// the real one is kept for a fatal message. Standard output is the process's.
int held_output = -1;
int real_output = -1;
bool finished = false;

// The last line a rank other than 0 printed: its fatal message.
void ForwardLastLine() {
  if (held_output < 0) return;
  fflush(stdout);
  const off_t size = lseek(held_output, 0, SEEK_END);
  const off_t from = size > 65536 ? size - 65536 : 0;
  std::string tail(static_cast<size_t>(size - from), '\0');
  if (pread(held_output, tail.data(), tail.size(), from) != static_cast<ssize_t>(tail.size())) return;
  while (!tail.empty() && tail.back() == '\n') tail.pop_back();
  std::string line = tail.substr(tail.find_last_of('\n') + 1) + "\n";
  // Most failures (a missing file, a bad option) happen in every rank at
  // once; rank 0's message is the one to show, so it gets a moment to end
  // the job first.
  usleep(200000);
  if (write(real_output, line.data(), line.size()) < 0) return;
  if (WantsErrorCopy(real_output) && write(2, line.data(), line.size()) < 0) return;
}

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Looks at `requests` until all are complete (true) or the clock passes
// `deadline` (false), sleeping between looks: MPI progresses only inside
// its calls, and a core spinning here is one the workers lack.
bool CompleteBy(int count, MPI_Request *requests, double deadline) {
  while (true) {
    int done = 0;
    MPI_Testall(count, requests, &done, MPI_STATUSES_IGNORE);
    if (done) return true;
    if (Now() >= deadline) return false;
    usleep(100);
  }
}

// The ranks whose request in `receives` (one per rank, this rank's null)
// has not completed, as "rank 2" or "ranks 1, 3".
// A rank with a message of tag `alive` waiting counts as heard from.
std::string Silent(std::vector<MPI_Request> &receives, int alive = -1) {
  std::string names;
  int count = 0;
  for (int r = 0; r < dist_ranks; r++) {
    int done = 1;
    if (receives[r] != MPI_REQUEST_NULL) MPI_Test(&receives[r], &done, MPI_STATUS_IGNORE);
    if (!done && alive >= 0) MPI_Iprobe(r, alive, MPI_COMM_WORLD, &done, MPI_STATUS_IGNORE);
    if (done) continue;
    names += (count++ > 0 ? ", " : " ") + std::to_string(r);
  }
  return (count == 1 ? "rank" : "ranks") + names;
}

// Tags of the point-to-point messages; the collectives have their own
// context and cannot mix with them.
constexpr int kHelloTag = 7001;
constexpr int kHeaderTag = 7002;
constexpr int kProbeTag = 7003;

// One small message from every rank to every other; returns the ranks
// not heard from by `deadline` ("" when all were).
std::string HearFromAll(int tag, long long *send, int count, long long *receive, double deadline) {
  std::vector<MPI_Request> sends, receives(static_cast<size_t>(dist_ranks), MPI_REQUEST_NULL);
  for (int r = 0; r < dist_ranks; r++) {
    if (r == dist_rank) continue;
    MPI_Irecv(receive + r * count, count, MPI_LONG_LONG, r, tag, MPI_COMM_WORLD, &receives[r]);
    sends.emplace_back();
    MPI_Isend(send, count, MPI_LONG_LONG, r, tag, MPI_COMM_WORLD, &sends.back());
  }
  if (CompleteBy(static_cast<int>(receives.size()), receives.data(), deadline)) {
    CompleteBy(static_cast<int>(sends.size()), sends.data(), deadline);
    return "";
  }
  return Silent(receives);
}

// The start of the job: a rank that does not come through MPI's start-up
// within the time would leave the others waiting in it for ever. Once per
// process, as MPI's start-up is.
std::mutex start_lock;
std::condition_variable start_signal;
bool start_done = false;

void WatchStart(double timeout) {
  std::unique_lock<std::mutex> lock(start_lock);
  if (start_signal.wait_for(lock, std::chrono::duration<double>(timeout), [] { return start_done; })) return;
  ReportError("ERROR: the job's start-up did not complete within %g s (-peer-timeout): a rank did not start, or "
              "its host cannot be reached",
              timeout);
  _exit(1);
}

}  // namespace

void AbortRanks() {
  ForwardLastLine();
  // mpirun, asked to abort while one of its daemons is out of reach, waits
  // for that daemon for ever (until a second stop signal); having noticed
  // the lost daemon first (its keep-alive probes), it ends the job itself.
  // So a rank that lost a peer gives it that time before aborting: twice
  // the deadline, at most kLostGrace.
  if (peer_lost) usleep(static_cast<useconds_t>(std::min(kLostGrace, 2 * peer_timeout) * 1e6));
  MPI_Abort(MPI_COMM_WORLD, 1);
  _exit(1);
}

namespace {

// Any exit before the run's end is a failure that must end the other ranks
// too, or they would wait for this one for ever.
void ExitHandler() {
  if (!finished) AbortRanks();
}

}  // namespace

void StartRanks(int *argc, char ***argv, double timeout) {
  int provided = 0;
  const double began = Now();
  std::thread watch(WatchStart, timeout);
  // A worker thread that fails calls MPI_Abort while the main thread may be
  // inside a collective.
  MPI_Init_thread(argc, argv, MPI_THREAD_MULTIPLE, &provided);
  {
    std::lock_guard<std::mutex> lock(start_lock);
    start_done = true;
  }
  start_signal.notify_all();
  watch.join();
  MPI_Comm_rank(MPI_COMM_WORLD, &dist_rank);
  MPI_Comm_size(MPI_COMM_WORLD, &dist_ranks);
  // The first barrier, with names: which ranks never arrived.
  long long hello = dist_rank;
  std::vector<long long> heard(static_cast<size_t>(dist_ranks));
  const std::string silent = HearFromAll(kHelloTag, &hello, 1, heard.data(), began + timeout);
  if (!silent.empty()) {
    // Rank 0's message first, if it has one.
    if (dist_rank > 0) usleep(200000);
    ReportError("ERROR: the job's start-up did not complete within %g s (-peer-timeout): %s did not answer", timeout,
                silent.c_str());
    MPI_Abort(MPI_COMM_WORLD, 1);
    _exit(1);
  }
  // mpirun may die of a stop signal without passing it on: a rank left
  // behind must stop too, and not put its results in place as if the job
  // had ended well.
  const pid_t launcher = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != launcher) raise(SIGTERM);
  atexit(ExitHandler);
  if (provided < MPI_THREAD_MULTIPLE && dist_rank == 0) {
    fprintf(stderr, "tamarisk-mpi: warning: MPI without full thread support; a failing worker may not end the job\n");
  }
  if (dist_rank > 0) {
    copy_errors_to_stderr = false;
    warnings_enabled = false;
    fflush(stdout);
    real_output = dup(1);
    held_output = memfd_create("tamarisk-rank-output", 0);
    if (real_output < 0 || held_output < 0 || dup2(held_output, 1) < 0) Fatal("ERROR: cannot set up rank output");
  }
}

void FinishRanks() {
  fflush(stdout);
  finished = true;
  MPI_Finalize();
}

void WaitForAllRanks() { MPI_Barrier(MPI_COMM_WORLD); }

void BroadcastBytes(std::vector<char> &bytes, int root) {
  long long size = static_cast<long long>(bytes.size());
  MPI_Bcast(&size, 1, MPI_LONG_LONG, root, MPI_COMM_WORLD);
  bytes.resize(static_cast<size_t>(size));
  // MPI counts are ints.
  constexpr long long kPiece = 1 << 30;
  for (long long at = 0; at < size; at += kPiece) {
    const int n = static_cast<int>(size - at < kPiece ? size - at : kPiece);
    MPI_Bcast(bytes.data() + at, n, MPI_BYTE, root, MPI_COMM_WORLD);
  }
}

void SumOverRanks(long long *values, int count) {
  MPI_Allreduce(MPI_IN_PLACE, values, count, MPI_LONG_LONG, MPI_SUM, MPI_COMM_WORLD);
}

void SumOverRanksPatiently(long long *values, int count) {
  MPI_Request request;
  MPI_Iallreduce(MPI_IN_PLACE, values, count, MPI_LONG_LONG, MPI_SUM, MPI_COMM_WORLD, &request);
  int done = 0;
  while (MPI_Test(&request, &done, MPI_STATUS_IGNORE), !done) usleep(100);
}

void SumOverRanks(const float *send, float *receive, int count) {
  MPI_Allreduce(send, receive, count, MPI_FLOAT, MPI_SUM, MPI_COMM_WORLD);
}

struct RoundExchange::State {
  long long round = 0;
  double started = 0;    // when this round's header went out
  double all_heard = 0;  // when the last rank's header arrived
  long long out[3] = {};
  std::vector<long long> in;
  std::vector<MPI_Request> sends, receives;
  std::deque<MPI_Request> pieces;
  std::deque<double> piece_started;
};

RoundExchange::RoundExchange() : state_(new State) {
  state_->in.resize(static_cast<size_t>(dist_ranks) * 3);
  state_->receives.assign(static_cast<size_t>(dist_ranks), MPI_REQUEST_NULL);
}

RoundExchange::~RoundExchange() = default;

namespace {

// Ends the job for a round in which `silent` did not answer.
[[noreturn]] void LostInRound(long long round, const std::string &silent) {
  peer_lost = true;
  Fatal("ERROR: round %lld: %s did not answer within %g s (-peer-timeout); a host or its link may be lost", round,
        silent.c_str(), peer_timeout);
}

}  // namespace

void RoundExchange::StartHeader(long long round, long long words, long long done) {
  State &s = *state_;
  // The last round's sends have long gone out (every rank answered them).
  if (!s.sends.empty() && !CompleteBy(static_cast<int>(s.sends.size()), s.sends.data(), Now() + peer_timeout)) {
    LostInRound(s.round, "a rank");
  }
  s.sends.clear();
  s.round = round;
  s.out[0] = round;
  s.out[1] = words;
  s.out[2] = done;
  s.started = Now();
  s.all_heard = 0;
  for (int r = 0; r < dist_ranks; r++) {
    if (r == dist_rank) continue;
    MPI_Irecv(&s.in[static_cast<size_t>(r) * 3], 3, MPI_LONG_LONG, r, kHeaderTag, MPI_COMM_WORLD, &s.receives[r]);
    s.sends.emplace_back();
    MPI_Isend(s.out, 3, MPI_LONG_LONG, r, kHeaderTag, MPI_COMM_WORLD, &s.sends.back());
  }
}

void RoundExchange::FinishHeader(long long sums[2]) {
  State &s = *state_;
  if (!CompleteBy(dist_ranks, s.receives.data(), s.started + peer_timeout)) {
    // A rank still in the last round's sum, which it could not finish,
    // says so with a probe (see FinishSum): it is there, only stuck.
    const std::string silent = Silent(s.receives, kProbeTag);
    LostInRound(s.round, silent == "ranks" ? std::string("a rank") : silent);
  }
  s.all_heard = Now();
  sums[0] = s.out[1];
  sums[1] = s.out[2];
  for (int r = 0; r < dist_ranks; r++) {
    if (r == dist_rank) continue;
    const long long *h = &s.in[static_cast<size_t>(r) * 3];
    if (h[0] != s.round) Fatal("ERROR: rank %d is in round %lld, this rank in round %lld", r, h[0], s.round);
    sums[0] += h[1];
    sums[1] += h[2];
  }
}

void RoundExchange::StartSum(const float *send, float *receive, int count) {
  State &s = *state_;
  s.pieces.emplace_back();
  s.piece_started.push_back(Now());
  MPI_Iallreduce(send, receive, count, MPI_FLOAT, MPI_SUM, MPI_COMM_WORLD, &s.pieces.back());
}

void RoundExchange::FinishSum() {
  State &s = *state_;
  if (s.pieces.empty()) return;
  const double from = std::max(s.all_heard, s.piece_started.front());
  if (!CompleteBy(1, &s.pieces.front(), from + peer_timeout)) {
    // Which ranks are gone: every rank still there is stuck in this round
    // too and reaches its deadline at about the same time; they greet each
    // other, and those not heard from are named.
    // A rank whose part of the sum was done may be in the next round
    // already: its header of that round, waiting here, says it is there.
    long long probe = s.round;
    std::vector<long long> heard(static_cast<size_t>(dist_ranks));
    std::vector<MPI_Request> sends, receives(static_cast<size_t>(dist_ranks), MPI_REQUEST_NULL);
    for (int r = 0; r < dist_ranks; r++) {
      if (r == dist_rank) continue;
      MPI_Irecv(&heard[r], 1, MPI_LONG_LONG, r, kProbeTag, MPI_COMM_WORLD, &receives[r]);
      sends.emplace_back();
      MPI_Isend(&probe, 1, MPI_LONG_LONG, r, kProbeTag, MPI_COMM_WORLD, &sends.back());
    }
    const double until = Now() + std::min(peer_timeout, 3.0);
    while (true) {
      int all = 1;
      for (int r = 0; r < dist_ranks; r++) {
        if (receives[r] == MPI_REQUEST_NULL) continue;
        int done = 0, ahead = 0;
        MPI_Test(&receives[r], &done, MPI_STATUS_IGNORE);
        if (!done) MPI_Iprobe(r, kHeaderTag, MPI_COMM_WORLD, &ahead, MPI_STATUS_IGNORE);
        if (ahead) {
          MPI_Cancel(&receives[r]);
          MPI_Request_free(&receives[r]);
          receives[r] = MPI_REQUEST_NULL;
        }
        if (receives[r] != MPI_REQUEST_NULL) all = 0;
      }
      if (all || Now() >= until) break;
      usleep(1000);
    }
    const std::string silent = Silent(receives);
    LostInRound(s.round, silent == "ranks" ? std::string("a rank") : silent);
  }
  s.pieces.pop_front();
  s.piece_started.pop_front();
}

int RoundExchange::InFlight() const { return static_cast<int>(state_->pieces.size()); }

std::vector<long long> GatherFromRanks(long long value) {
  std::vector<long long> all(static_cast<size_t>(dist_ranks));
  MPI_Allgather(&value, 1, MPI_LONG_LONG, all.data(), 1, MPI_LONG_LONG, MPI_COMM_WORLD);
  return all;
}

}  // namespace tamarisk
