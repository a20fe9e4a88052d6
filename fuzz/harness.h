// Shared by the fuzz targets: program state between inputs, inputs as files,
// fatal conditions that end an input instead of the process, and checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Once per process, from LLVMFuzzerInitialize: standard output (statistics
// lines) goes to /dev/null.
void Init();


// A file name whose content is the input: one memory file, reached through
// /proc/self/fd, rewritten for every input. Readers open it like any file.
const char *MemoryFile(const uint8_t *data, size_t size);

// Runs `body`; false when it ended in a fatal condition. Files it opened with
// fopen and left open are closed then, so that a fatal path leaks nothing.
bool Survives(void (*body)(void *), void *arg);

template <typename F>
bool Survives(F &&f) {
  return Survives([](void *p) { (*static_cast<F *>(p))(); }, &f);
}

[[noreturn]] void Failed(const char *file, int line, const char *what);

}  // namespace fuzz

// A property of the code under test: a failure aborts, and the fuzzer keeps
// the input that caused it.
#define FUZZ_CHECK(cond) \
  do {                   \
    if (!(cond)) ::fuzz::Failed(__FILE__, __LINE__, #cond); \
  } while (0)
