// The one way the trainer stops on an error.
#pragma once

namespace tamarisk {

// Prints a one-line message on standard output and ends the process with
// status 1. All fatal conditions go through here. Safe to call from any
// thread while others run: the process ends without running destructors,
// after flushing the standard streams.
//
// When standard output is not a terminal (a log file, a pipe) the message
// is also written to standard error, unless that is the same file, so that
// `tamarisk ... > log` still shows why it failed.
[[noreturn]] void Fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Fatal whose copy on standard error says more than the fixed text on
// standard output: `detail` follows it in parentheses.
[[noreturn]] void FatalWithDetail(const char *detail, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// A one-line error message as Fatal writes it, on standard output and its
// copy, for a failure after which the caller goes on before ending.
void ReportError(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Off in processes whose standard output is held back (the MPI ranks other
// than 0): their messages reach the user through another way.
extern bool copy_errors_to_stderr;
// Whether a message written to descriptor `fd` should also go to standard
// error: `fd` is not a terminal and not the file standard error is.
bool WantsErrorCopy(int fd);
// When set, Fatal calls it after its message is out, before the process
// ends: a program whose failure must also end other processes sets it.
extern void (*before_fatal_exit)();
// Null in the programs. A harness that must go on after a fatal condition
// (the fuzz targets) sets it; Fatal calls it last, instead of ending the
// process, and it must not return (it throws).
extern void (*fatal_handler)();

// The text of an errno value; unlike strerror safe in any thread.
const char *ErrorText(int error);

// Whether standard output was left inside a line without a line end (the
// progress line); set with standard output locked (flockfile). EndOpenLine
// ends such a line, so that a message printed next starts a line of its own.
void SetOpenLine(bool open);
void EndOpenLine();

}  // namespace tamarisk
