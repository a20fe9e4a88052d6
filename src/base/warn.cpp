/*
 * Formats a printf-style message to stderr, adding the newline itself, unless the global flag,
 * checked first, is off.
 */
#include "base/warn.h"

#include <cstdarg>
#include <cstdio>

namespace tamarisk {

bool warnings_enabled = true;

void Warn(const char *fmt, ...) {
  if (!warnings_enabled) return;
  va_list ap;
  va_start(ap, fmt);
  fputs("warning: ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
}

}  // namespace tamarisk
