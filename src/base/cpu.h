// Processor set-up every thread of the trainer runs under.
#pragma once

namespace tamarisk {

// Sets the processor to flush denormal results and operands to zero, for
// the calling thread.
void FlushDenormals();

// Whether the processor has PREFETCHW, a prefetch that asks for a line
// with intent to write it.
bool HasWritePrefetch();

// Starts fetching the cache line at `p` for reading. GCC deletes a
// __builtin_prefetch whose address it can also see loaded nearby, or whose
// loop does nothing else, so the noise-table hints of the training loop
// never reached the binary; an asm statement is always kept.
inline void PrefetchLine(const void *p) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char *>(p)));
#else
  __builtin_prefetch(p);
#endif
}

}  // namespace tamarisk
