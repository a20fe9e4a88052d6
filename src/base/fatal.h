// The one way the trainer stops on an error.
#pragma once

namespace tamarisk {

// Prints a one-line message on standard output and ends the process with
// status 1. All fatal conditions go through here. Safe to call from any
// thread while others run: the process ends without running destructors,
// after flushing the standard streams.
[[noreturn]] void Fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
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
