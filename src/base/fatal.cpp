#include "base/fatal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

bool copy_errors_to_stderr = true;

bool WantsErrorCopy(int fd) {
  // isatty sets errno; callers report a failure by errno after this.
  const int saved = errno;
  struct stat out, err;
  bool copy = !isatty(fd);
  if (copy && fstat(fd, &out) == 0 && fstat(2, &err) == 0) {
    copy = out.st_dev != err.st_dev || out.st_ino != err.st_ino;
  }
  errno = saved;
  return copy;
}

namespace {

// Standard output locked. The copy is written after the line is complete on
// standard output; a harness that goes on after fatal errors wants neither.
void PrintError(const char *detail, const char *fmt, va_list ap) {
  EndOpenLine();
  va_list copy;
  va_copy(copy, ap);
  vprintf(fmt, ap);
  printf("\n");
  if (copy_errors_to_stderr && fatal_handler == nullptr && WantsErrorCopy(1)) {
    vfprintf(stderr, fmt, copy);
    if (detail != nullptr) fprintf(stderr, " (%s)", detail);
    fputc('\n', stderr);
  }
  va_end(copy);
}

[[noreturn]] void FatalV(const char *detail, const char *fmt, va_list ap);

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

void ReportError(const char *fmt, ...) {
  flockfile(stdout);
  va_list ap;
  va_start(ap, fmt);
  PrintError(nullptr, fmt, ap);
  va_end(ap);
  funlockfile(stdout);
}

void Fatal(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  FatalV(nullptr, fmt, ap);
}

void FatalWithDetail(const char *detail, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  FatalV(detail, fmt, ap);
}

namespace {

void FatalV(const char *detail, const char *fmt, va_list ap) {
  // One message, even when several threads fail at once: the later ones
  // wait here until the process is gone. Holding standard output also keeps
  // the workers' progress reports from landing after the message.
  static std::mutex once;
  once.lock();
  flockfile(stdout);
  PrintError(detail, fmt, ap);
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

}  // namespace

}  // namespace tamarisk
