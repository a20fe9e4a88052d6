#include <climits>
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "base/fatal.h"
#include "vocab/vocab.h"

namespace tamarisk {

void CreateBinaryTree(Vocabulary &voc) {
  const long long v = voc.vocab_size;
  if (v <= 0) return;
  // Parents and depths fit in 32 bits: a vocabulary has fewer than 2^30 words.
  std::vector<long long> count;
  std::vector<char> digit;
  std::vector<int> parent, depth;
  // The scratch arrays of a large vocabulary may not fit either; that ends the
  // run like any other failed allocation.
  try {
    count.assign(2 * v + 1, 0);
    digit.assign(2 * v + 1, 0);
    parent.assign(2 * v + 1, 0);
    depth.assign(2 * v - 1, 0);
  } catch (const std::bad_alloc &) {
    Fatal("Memory allocation failed");
  }
  for (long long a = 0; a < v; a++) count[a] = voc.vocab[a].count;
  // Inner nodes not yet built count as more than any sum of counts (the
  // vocabulary refuses totals that reach this), so one is never chosen.
  for (long long a = v; a < 2 * v; a++) count[a] = LLONG_MAX;
  long long pos1 = v - 1, pos2 = v;
  for (long long k = 0; k < v - 1; k++) {
    long long min1, min2;
    // Strict comparison: on equal counts the inner node goes first.
    if (pos1 >= 0 && count[pos1] < count[pos2]) {
      min1 = pos1--;
    } else {
      min1 = pos2++;
    }
    if (pos1 >= 0 && count[pos1] < count[pos2]) {
      min2 = pos1--;
    } else {
      min2 = pos2++;
    }
    count[v + k] = count[min1] + count[min2];
    parent[min1] = static_cast<int>(v + k);
    parent[min2] = static_cast<int>(v + k);
    digit[min2] = 1;
  }
  const long long root = 2 * v - 2;
  // Depths top-down: a parent is always created after its children.
  for (long long n = root - 1; n >= 0; n--) depth[n] = depth[parent[n]] + 1;
  long long max_depth = 1;
  for (long long a = 0; a < v; a++) max_depth = std::max<long long>(max_depth, depth[a]);
  if (max_depth > 127) {
    Fatal("Huffman tree too deep: a word needs a code of %lld digits (at most 127); "
          "raise -min-count to drop words with very small counts", max_depth);
  }
  // Each word's code and path get exactly the slots they fill (a path one
  // more than its code): a large vocabulary's codes are about half the
  // usual 40 slots long, and the longest ones never run past their arrays.
  long long cells = 0;
  for (long long a = 0; a < v; a++) cells += (depth[a] > 0 ? depth[a] : 1) + 1;
  std::vector<char>().swap(voc.vocab_codes);
  std::vector<int>().swap(voc.vocab_paths);
  try {
    voc.vocab_codes.assign(static_cast<size_t>(cells), 0);
    voc.vocab_paths.assign(static_cast<size_t>(cells), 0);
  } catch (const std::bad_alloc &) {
    Fatal("Memory allocation failed");
  }
  for (long long a = 0, at = 0; a < v; a++) {
    voc.vocab[a].code = voc.vocab_codes.data() + at;
    voc.vocab[a].path = voc.vocab_paths.data() + at;
    at += (depth[a] > 0 ? depth[a] : 1) + 1;
  }
  for (long long a = 0; a < v; a++) {
    // The walk collects the leaf itself even when it is the root (one word).
    long long len = depth[a] > 0 ? depth[a] : 1;
    voc.vocab[a].code_len = static_cast<signed char>(len);
    voc.vocab[a].path[0] = static_cast<int>(v - 2);
    long long b = a;
    long long j = 0;
    do {
      voc.vocab[a].code[len - 1 - j] = static_cast<char>(digit[b]);
      voc.vocab[a].path[len - j] = static_cast<int>(b - v);
      j++;
      b = parent[b];
    } while (b != root);
  }
}

}  // namespace tamarisk
