// Warnings: a value or argument that is accepted but probably not meant.
#pragma once

namespace tamarisk {

// Prints "warning: " and the message as one line on standard error, which
// keeps standard output as scripts expect it.
void Warn(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Off in processes that repeat another's work (the MPI ranks other than 0
// read the same files): the warnings are said once. Process-wide, as
// standard error is; set at a program's start, before any run.
extern bool warnings_enabled;

}  // namespace tamarisk
