#include "base/stdout.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>

namespace tamarisk {

void ReserveStandardDescriptors() {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

bool StandardOutputWritten(int *error) {
  *error = 0;
  // std::cout writes through the C stream (it is synchronised with it), so
  // one flush covers both; its own state records failures it saw.
  std::cout.flush();
  errno = 0;
  if (fflush(stdout) != 0) {
    *error = errno;
    return false;
  }
  if (ferror(stdout) == 0 && !std::cout.fail()) return true;
  // The failed write was an earlier one; a write of nothing asks the
  // descriptor again, and a device or closed descriptor still says why.
  if (write(1, "", 0) < 0) *error = errno;
  return false;
}

int FinishStandardOutput(const char *program, int status) {
  int error = 0;
  // A program that failed has said why already.
  if (StandardOutputWritten(&error) || status != 0) return status;
  fprintf(stderr, "%s: cannot write to standard output: %s\n", program,
          error != 0 ? strerror(error) : "a write failed");
  return 1;
}

int RunChecked(const char *program, int (*body)(int, char **), int argc, char **argv) {
  ReserveStandardDescriptors();
  int status;
  try {
    status = body(argc, argv);
  } catch (const std::bad_alloc &) {
    fprintf(stderr, "%s: out of memory\n", program);
    status = 1;
  }
  return FinishStandardOutput(program, status);
}

}  // namespace tamarisk
