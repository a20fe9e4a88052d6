/*
 * Finds, for many query rows at once, the rows with the highest cosine. Each piece of work keeps a
 * bounded heap per query over its own range of rows, and these heaps are merged under a lock and
 * sorted at the end. The entry point that takes words turns them into rows first and turns the
 * rows found back into names.
 */
#include "eval/neighbours.h"

#include <Eigen/Core>
#include <algorithm>
#include <mutex>

namespace tamarisk {

namespace {

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using ConstRows = Eigen::Map<const RowMatrix>;

// Equal cosines fall back to the lower row, so the order is total and the result does not depend
// on which thread merges first.
bool Better(const Neighbour &a, const Neighbour &b) {
  return a.cosine > b.cosine || (a.cosine == b.cosine && a.word < b.word);
}

// The best `count` seen so far, kept as a heap whose top is the worst kept.
struct Best {
  size_t count;
  std::vector<Neighbour> heap;
  // `count` must be at least 1, since a full heap is compared with its front. With a count of 2
  // and cosines 0.5, 0.9 and 0.7 offered in turn, 0.7 replaces 0.5.
  void Offer(long long word, double cosine) {
    Neighbour n{word, cosine};
    if (heap.size() < count) {
      heap.push_back(n);
      std::push_heap(heap.begin(), heap.end(), Better);
    } else if (Better(n, heap.front())) {
      std::pop_heap(heap.begin(), heap.end(), Better);
      heap.back() = n;
      std::push_heap(heap.begin(), heap.end(), Better);
    }
  }
};

}  // namespace

std::vector<std::vector<Neighbour>> NearestNeighbours(const Space &space, const std::vector<long long> &queries,
                                                      int count) {
  const long long n = space.words(), d = space.dim();
  std::vector<std::vector<Neighbour>> result(queries.size());
  std::vector<long long> asked;  // indices into `queries` that can be answered
  for (size_t q = 0; q < queries.size(); q++) {
    // Rejected queries keep the empty list already in `result`, so a failed lookup's -1 may be
    // passed in as it is.
    if (queries[q] >= 0 && queries[q] < n && space.usable(queries[q]) && count > 0) asked.push_back(q);
  }
  if (asked.empty()) return result;
  const long long k = static_cast<long long>(asked.size());
  RowMatrix query(k, d);
  for (long long i = 0; i < k; i++) query.row(i) = ConstRows(space.row(queries[asked[i]]), 1, d);
  const ConstRows all(space.data(), n, d);

  std::vector<Best> merged(k, Best{static_cast<size_t>(count), {}});
  std::mutex merge;
  // Blocks of rows small enough that a block's scores stay in cache.
  const long long block = std::max(64LL, std::min(4096LL, (1LL << 20) / k));
  ParallelFor(n, space.threads(), block, [&](long long begin, long long end) {
    std::vector<Best> mine(k, Best{static_cast<size_t>(count), {}});
    Eigen::MatrixXf scores;
    for (long long b = begin; b < end; b += block) {
      const long long len = std::min(block, end - b);
      scores.noalias() = query * all.middleRows(b, len).transpose();  // k x len
      for (long long j = 0; j < len; j++) {
        const long long row = b + j;
        if (!space.usable(row)) continue;
        for (long long i = 0; i < k; i++) {
          if (row != queries[asked[i]]) mine[i].Offer(row, scores(i, j));
        }
      }
    }
    // A row among the overall best is also among the best of the range that holds it, so merging
    // only the kept rows loses nothing.
    std::lock_guard<std::mutex> lock(merge);
    for (long long i = 0; i < k; i++) {
      for (const Neighbour &nb : mine[i].heap) merged[i].Offer(nb.word, nb.cosine);
    }
  });
  for (long long i = 0; i < k; i++) {
    std::vector<Neighbour> &list = result[asked[i]];
    list = std::move(merged[i].heap);
    std::sort(list.begin(), list.end(), Better);
  }
  return result;
}

std::vector<NeighbourList> NeighbourLists(const Space &space, const std::vector<std::string> &words, int count) {
  std::vector<long long> rows;
  // A word not found still adds its -1, which keeps `rows`, `found` and `words` aligned by index.
  for (const std::string &w : words) rows.push_back(space.Lookup(w));
  const std::vector<std::vector<Neighbour>> found = NearestNeighbours(space, rows, count);
  std::vector<NeighbourList> lists;
  for (size_t i = 0; i < words.size(); i++) {
    NeighbourList list{words[i], rows[i] >= 0, {}};
    for (const Neighbour &n : found[i]) list.neighbours.emplace_back(space.name(n.word), n.cosine);
    lists.push_back(std::move(list));
  }
  return lists;
}

}  // namespace tamarisk
