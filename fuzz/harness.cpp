#include "harness.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/fatal.h"
#include "run/run.h"
#include "vocab/vocab.h"

// The fuzz targets link with --wrap=fopen,--wrap=fclose, so every stream the
// library opens by name passes here and can be closed after a fatal path.
namespace {
std::vector<FILE *> open_files;
}

extern "C" {
FILE *__real_fopen(const char *name, const char *mode);
int __real_fclose(FILE *f);

FILE *__wrap_fopen(const char *name, const char *mode) {
  FILE *f = __real_fopen(name, mode);
  if (f != nullptr) open_files.push_back(f);
  return f;
}

int __wrap_fclose(FILE *f) {
  auto it = std::find(open_files.begin(), open_files.end(), f);
  if (it != open_files.end()) open_files.erase(it);
  return __real_fclose(f);
}
}

namespace fuzz {

namespace {

// Standard error as it was at start: with -close_fd_mask=2 libFuzzer closes
// it for the target, and a failed check must still be told.
int report_fd = STDERR_FILENO;
int memory_fd = -1;
char memory_name[64];

}  // namespace

void Init() {
  report_fd = dup(STDERR_FILENO);
  int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0) Failed(__FILE__, __LINE__, "cannot silence standard output");
  close(null);
  tamarisk::copy_errors_to_stderr = false;
}

const char *MemoryFile(const uint8_t *data, size_t size) {
  if (memory_fd < 0) {
    memory_fd = memfd_create("fuzz-input", 0);
    if (memory_fd < 0) Failed(__FILE__, __LINE__, "memfd_create failed");
    snprintf(memory_name, sizeof memory_name, "/proc/self/fd/%d", memory_fd);
  }
  if (ftruncate(memory_fd, 0) != 0) Failed(__FILE__, __LINE__, "ftruncate failed");
  size_t done = 0;
  while (done < size) {
    ssize_t n = pwrite(memory_fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) Failed(__FILE__, __LINE__, "pwrite failed");
    done += static_cast<size_t>(n);
  }
  return memory_name;
}

bool Survives(void (*body)(void *), void *arg) {
  const size_t before = open_files.size();
  try {
    body(arg);
    return true;
  } catch (const tamarisk::Error &) {
    while (open_files.size() > before) __wrap_fclose(open_files.back());
    return false;
  }
}

void Failed(const char *file, int line, const char *what) {
  dprintf(report_fd, "%s:%d: check failed: %s\n", file, line, what);
  abort();
}

}  // namespace fuzz
