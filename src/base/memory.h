// Memory for the large arrays.
#pragma once

#include <cstddef>

namespace tamarisk {

// At least 128-byte aligned. Blocks of 2 MB or more are aligned to 2 MB and
// marked for transparent huge pages: training reads rows and table slots at
// random, and small pages would make most of those reads miss the TLB.
// Returns nullptr when memory runs out.
void *AllocAligned(size_t bytes);

}  // namespace tamarisk
