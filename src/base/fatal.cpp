#include "base/fatal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/file.h"

namespace tamarisk {

namespace {

// Whether standard output ends in the progress line, which has no line end:
// process-wide, as standard output is (runs at once share it).
// Changed with standard output locked; atomic so that tools that do not
// know that lock see no race.
std::atomic<bool> line_open{false};

std::string Format(const char *fmt, va_list ap) {
  char small[512];
  va_list again;
  va_copy(again, ap);
  const int length = vsnprintf(small, sizeof small, fmt, ap);
  std::string text;
  if (length >= 0 && static_cast<size_t>(length) < sizeof small) {
    text = small;
  } else if (length >= 0) {
    text.resize(static_cast<size_t>(length) + 1);
    vsnprintf(text.data(), text.size(), fmt, again);
    text.pop_back();
  }
  va_end(again);
  return text;
}

// Standard output locked. The copy is written after the line is complete on
// standard output.
void PrintError(const std::string &message, const std::string &detail) {
  EndOpenLine();
  printf("%s\n", message.c_str());
  if (copy_errors_to_stderr && WantsErrorCopy(1)) {
    fputs(message.c_str(), stderr);
    if (!detail.empty()) fprintf(stderr, " (%s)", detail.c_str());
    fputc('\n', stderr);
  } else if (copy_errors_to_stderr && !detail.empty()) {
    // On a terminal the fixed text alone would hide the cause.
    fprintf(stderr, "  (%s)\n", detail.c_str());
  }
}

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
  va_list ap;
  va_start(ap, fmt);
  std::string message = Format(fmt, ap);
  va_end(ap);
  throw Error(message);
}

void FatalWithDetail(const char *detail, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string message = Format(fmt, ap);
  va_end(ap);
  throw Error(message, false, detail);
}

void ReportError(const Error &e) {
  flockfile(stdout);
  if (!e.reported()) PrintError(e.what(), e.detail());
  EndOpenLine();
  fflush(stdout);
  funlockfile(stdout);
  fflush(stderr);
}

void ReportError(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string message = Format(fmt, ap);
  va_end(ap);
  flockfile(stdout);
  PrintError(message, "");
  funlockfile(stdout);
}

namespace {

[[noreturn]] void Fail(const Error &e, void (*on_error)()) {
  RemoveTemporaries();
  ReportError(e);
  if (on_error != nullptr) on_error();
  // The failed run's tables go with the process; taking them apart would
  // only cost time.
  _exit(1);
}

}  // namespace

int RunProgram(const std::function<int(int, char **)> &body, int argc, char **argv, void (*on_error)()) {
  try {
    return body(argc, argv);
  } catch (const Error &e) {
    Fail(e, on_error);
  } catch (const std::bad_alloc &) {
    Fail(Error("Memory allocation failed"), on_error);
  }
}

}  // namespace tamarisk
