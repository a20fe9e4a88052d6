#include "base/cpu.h"

#include <xmmintrin.h>

namespace tamarisk {

void FlushDenormals() {
  // FTZ (bit 15) and DAZ (bit 6) of MXCSR.
  _mm_setcsr(_mm_getcsr() | 0x8040);
}

}  // namespace tamarisk
