#include "base/fatal.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/file.h"

namespace tamarisk {

namespace {

// Whether standard output ends in the progress line, which has no line end.
// Changed with standard output locked; atomic so that tools that do not
// know that lock see no race.
std::atomic<bool> line_open{false};

}  // namespace

void (*before_fatal_exit)() = nullptr;
void (*fatal_handler)() = nullptr;

void SetOpenLine(bool open) { line_open.store(open, std::memory_order_relaxed); }

void EndOpenLine() {
  flockfile(stdout);
  if (line_open.exchange(false, std::memory_order_relaxed)) putchar('\n');
  funlockfile(stdout);
}

const char *ErrorText(int error) {
  thread_local char text[256];
  return strerror_r(error, text, sizeof text);
}

void Fatal(const char *fmt, ...) {
  // One message, even when several threads fail at once: the later ones
  // wait here until the process is gone. Holding standard output also keeps
  // the workers' progress reports from landing after the message.
  static std::mutex once;
  once.lock();
  flockfile(stdout);
  EndOpenLine();
  va_list ap;
  va_start(ap, fmt);
  vprintf(fmt, ap);
  va_end(ap);
  printf("\n");
  RemoveTemporaries();
  fflush(stdout);
  fflush(stderr);
  if (before_fatal_exit != nullptr) before_fatal_exit();
  if (fatal_handler != nullptr) {
    funlockfile(stdout);
    once.unlock();
    fatal_handler();
  }
  // Workers may still be running: exit() would destroy the word index,
  // maps and tables under them.
  _exit(1);
}

}  // namespace tamarisk
