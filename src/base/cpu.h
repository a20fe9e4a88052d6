// Processor set-up every thread of the trainer runs under.
#pragma once

namespace tamarisk {

// Sets the processor to flush denormal results and operands to zero, for
// the calling thread.
void FlushDenormals();

// Whether the processor has PREFETCHW, a prefetch that asks for a line
// with intent to write it.
bool HasWritePrefetch();

}  // namespace tamarisk
