// The one way the trainer stops on an error.
#pragma once

namespace tamarisk {

// Prints a one-line message on standard output and ends the process with
// status 1. All fatal conditions go through here.
[[noreturn]] void Fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tamarisk
