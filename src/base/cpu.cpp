#include "base/cpu.h"

#include <cpuid.h>
#include <xmmintrin.h>

namespace tamarisk {

void FlushDenormals() {
  // FTZ (bit 15) and DAZ (bit 6) of MXCSR.
  _mm_setcsr(_mm_getcsr() | 0x8040);
}

bool HasWritePrefetch() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(0x80000001u, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ecx & (1u << 8)) != 0;  // PRFCHW
}

}  // namespace tamarisk
