#include "base/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/fatal.h"

namespace tamarisk {
namespace {

// The lowest failing piece's error reaches the caller, and only after every
// piece ran exactly once (a slow piece included).
TEST(ParallelPieces, FirstErrorArrivesAfterAllPiecesRan) {
  for (int pieces : {1, 2, 7}) {
    std::vector<std::atomic<int>> runs(static_cast<size_t>(pieces));
    std::string message;
    try {
      ParallelPieces(pieces, [&](int k) {
        if (k == pieces - 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        runs[static_cast<size_t>(k)]++;
        if (k == pieces - 1) throw Error("last " + std::to_string(k));
        if (k >= 3) throw Error("piece " + std::to_string(k));
        if (k == 2) throw std::bad_alloc();
      });
    } catch (const Error &e) {
      message = e.what();
    }
    for (int k = 0; k < pieces; k++) EXPECT_EQ(runs[static_cast<size_t>(k)].load(), 1) << pieces << " pieces, " << k;
    const std::string expected = pieces == 1 ? "last 0" : pieces == 2 ? "last 1" : "Memory allocation failed";
    EXPECT_EQ(message, expected) << pieces << " pieces";
  }
}

// Every item of [0, n) is visited once, for splits finer and coarser than n.
TEST(ParallelFor, CoversTheRangeOnce) {
  for (long long n : {0LL, 1LL, 5LL, 1000LL}) {
    for (int threads : {1, 3, 16}) {
      std::vector<std::atomic<int>> seen(static_cast<size_t>(n));
      ParallelFor(n, threads, 2, [&](long long begin, long long end) {
        for (long long i = begin; i < end; i++) seen[static_cast<size_t>(i)]++;
      });
      for (long long i = 0; i < n; i++) ASSERT_EQ(seen[static_cast<size_t>(i)].load(), 1) << n << " " << threads;
    }
  }
}

}  // namespace
}  // namespace tamarisk
