// Memory for the large arrays.
#pragma once

#include <cstddef>
#include <memory>

namespace tamarisk {

// At least 128-byte aligned. Blocks of 2 MB or more are aligned to 2 MB and
// marked for transparent huge pages: training reads rows and table slots at
// random, and small pages would make most of those reads miss the TLB.
// Returns nullptr when memory runs out.
void *AllocAligned(size_t bytes);

// An AllocAligned block, owned.
struct AlignedFree {
  void operator()(void *p) const;
};
template <typename T>
using AlignedArray = std::unique_ptr<T[], AlignedFree>;
// `count` values of T (left unset), or nullptr when memory runs out.
template <typename T>
AlignedArray<T> AllocAlignedArray(size_t count) {
  return AlignedArray<T>(static_cast<T *>(AllocAligned(count * sizeof(T))));
}

}  // namespace tamarisk
