// Splitting work over threads: the one fan-out the programs use.
#pragma once

#include <algorithm>
#include <thread>
#include <vector>

namespace tamarisk {

// One thread per core the system reports, at least one.
inline int HardwareThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// Runs piece(k) for k = 0 .. pieces-1, each on a thread of its own; the
// calling thread runs piece 0 and waits for the others.
template <class Piece>
void ParallelPieces(int pieces, Piece piece) {
  if (pieces <= 1) {
    if (pieces == 1) piece(0);
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(pieces - 1);
  for (int k = 1; k < pieces; k++) pool.emplace_back(piece, k);
  piece(0);
  for (auto &t : pool) t.join();
}

// Runs body(begin, end) over [0, n) split into at most `threads` ranges of
// at least `grain` items each (fewer ranges when n is small), in order of
// position: range k is [n*k/parts, n*(k+1)/parts).
template <class Body>
void ParallelFor(long long n, int threads, long long grain, Body body) {
  if (n <= 0) return;
  const long long g = std::max(1LL, grain);
  const long long parts = std::max(1LL, std::min<long long>(threads, (n + g - 1) / g));
  ParallelPieces(static_cast<int>(parts), [&](int k) { body(n * k / parts, n * (k + 1) / parts); });
}

}  // namespace tamarisk
