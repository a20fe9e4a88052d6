// Splitting work over threads: the one fan-out the programs use.
#pragma once

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "base/fatal.h"

namespace tamarisk {

// One thread per core the system reports, at least one.
inline int HardwareThreads() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// Runs piece(k) for k = 0 .. pieces-1, each on a thread of its own; the
// calling thread runs piece 0, and any piece whose thread cannot be started
// (the pieces are independent, so the results are the same). Every piece
// runs once and every thread is joined before the first failing piece's
// error (lowest k) is thrown here; an allocation failure becomes the
// trainer's own "Memory allocation failed".
template <class Piece>
void ParallelPieces(int pieces, Piece piece) {
  if (pieces <= 0) return;
  std::vector<std::exception_ptr> failures(static_cast<size_t>(pieces));
  auto guarded = [&](int k) {
    try {
      piece(k);
    } catch (const std::bad_alloc &) {
      failures[static_cast<size_t>(k)] = std::make_exception_ptr(Error("Memory allocation failed"));
    } catch (...) {
      failures[static_cast<size_t>(k)] = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(static_cast<size_t>(pieces - 1));
  for (int k = 1; k < pieces; k++) {
    try {
      pool.emplace_back(guarded, k);
    } catch (const std::system_error &) {
      guarded(k);  // no thread to spare
    }
  }
  guarded(0);
  for (auto &t : pool) t.join();
  for (const std::exception_ptr &f : failures) {
    if (f) std::rethrow_exception(f);
  }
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
