#include "mpi/comm.h"

#include <mpi.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/fatal.h"
#include "base/warn.h"

namespace tamarisk {

int dist_rank = 0;
int dist_ranks = 1;

namespace {

// Ranks other than 0 write their standard output here; the descriptor of
// the real one is kept for a fatal message.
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

}  // namespace

void AbortRanks() {
  ForwardLastLine();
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

void StartRanks(int *argc, char ***argv) {
  int provided = 0;
  // A worker thread that fails calls MPI_Abort while the main thread may be
  // inside a collective.
  MPI_Init_thread(argc, argv, MPI_THREAD_MULTIPLE, &provided);
  MPI_Comm_rank(MPI_COMM_WORLD, &dist_rank);
  MPI_Comm_size(MPI_COMM_WORLD, &dist_ranks);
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

std::vector<long long> GatherFromRanks(long long value) {
  std::vector<long long> all(static_cast<size_t>(dist_ranks));
  MPI_Allgather(&value, 1, MPI_LONG_LONG, all.data(), 1, MPI_LONG_LONG, MPI_COMM_WORLD);
  return all;
}

}  // namespace tamarisk
