// Standard output as every program's main leaves it: a write that failed
// (a full disk, a closed descriptor, /dev/full) is reported and turns the
// exit status into 1, instead of a result that never arrived passing as
// success.
#pragma once

namespace tamarisk {

// Puts /dev/null, opened read-only, on any of descriptors 0, 1 and 2 that is
// closed: no file the program opens then takes such a place (a result file
// would receive what is printed), and a write to a closed standard output
// still fails, with EBADF.
void ReserveStandardDescriptors();

// Flushes standard output (the C stream and std::cout) and tells whether
// every write to it so far succeeded; on failure *error holds the errno
// value, 0 when the cause is no longer known.
bool StandardOutputWritten(int *error);

// `status`, or 1 after "PROGRAM: cannot write to standard output: REASON"
// on standard error when a write to standard output failed and `status`
// was 0 (a failed program has said why already).
int FinishStandardOutput(const char *program, int status);

// The main of every program: ReserveStandardDescriptors, `body`, then
// FinishStandardOutput. An allocation failure that escapes `body` ends the
// program with "PROGRAM: out of memory" and status 1, never an abort.
int RunChecked(const char *program, int (*body)(int, char **), int argc, char **argv);

}  // namespace tamarisk
