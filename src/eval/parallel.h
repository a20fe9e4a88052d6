// Splitting a range of work over threads.
#pragma once

#include <algorithm>
#include <thread>
#include <vector>

namespace tamarisk {

// Runs body(begin, end) over [0, n) split into at most `threads` ranges of
// at least `grain` items, on that many threads (the calling one included).
template <class Body>
void ParallelRanges(long long n, int threads, long long grain, Body body) {
  if (n <= 0) return;
  const long long parts = std::max(1LL, std::min<long long>(threads, (n + grain - 1) / std::max(1LL, grain)));
  if (parts == 1) {
    body(0LL, n);
    return;
  }
  std::vector<std::thread> pool;
  for (long long k = 1; k < parts; k++) pool.emplace_back(body, n * k / parts, n * (k + 1) / parts);
  body(0LL, n / parts);
  for (auto &t : pool) t.join();
}

}  // namespace tamarisk
