#include "base/memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace tamarisk {

void AlignedFree::operator()(void *p) const { free(p); }

void *AllocAligned(size_t bytes) {
  constexpr size_t kHugePage = 2 << 20;
  const bool large = bytes >= kHugePage;
  const size_t alignment = large ? kHugePage : 128;
  // A zero-sized request still gets a valid, aligned block.
  if (bytes == 0) bytes = alignment;
  if (large) {
    if (bytes > SIZE_MAX - kHugePage) return nullptr;  // rounding up would wrap
    bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  }
  void *p = nullptr;
  if (posix_memalign(&p, alignment, bytes) != 0) return nullptr;
  if (large) madvise(p, bytes, MADV_HUGEPAGE);
  return p;
}

}  // namespace tamarisk
