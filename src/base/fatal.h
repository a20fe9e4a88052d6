// The one way the trainer stops on an error.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace tamarisk {

// A condition that ends a run: its one-line message, without line end.
// The programs' mains catch it, print it with ReportError and end with
// status 1; a library caller may catch it and go on.
class Error : public std::runtime_error {
 public:
  // `reported`: the message lines were printed where the failure happened
  // (several result files that failed each say so); nothing is to be added.
  explicit Error(const std::string &message, bool reported = false, std::string detail = "")
      : std::runtime_error(message), reported_(reported), detail_(std::move(detail)) {}
  bool reported() const { return reported_; }
  // What the copy on standard error adds in parentheses; may be empty.
  const std::string &detail() const { return detail_; }

 private:
  bool reported_;
  std::string detail_;
};

// Throws an Error with the formatted message. All fatal conditions go
// through here. A worker thread's error is carried to the thread that
// started it (see the training driver).
[[noreturn]] void Fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Fatal whose copy on standard error says more than the fixed text on
// standard output: `detail` follows it in parentheses.
[[noreturn]] void FatalWithDetail(const char *detail, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Prints the message of `e` as one line on standard output, after ending
// an open progress line, and flushes the standard streams. When standard
// output is not a terminal (a log file, a pipe) the message is also written
// to standard error, unless that is the same file, so that
// `tamarisk ... > log` still shows why it failed.
void ReportError(const Error &e);
// A one-line error message as ReportError writes it, on standard output and
// its copy, for a failure after which the caller goes on before ending.
void ReportError(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Off in processes whose standard output is held back (the MPI ranks other
// than 0) and in harnesses that go on after errors. Process-wide, as the
// standard streams are; set at a program's start, before any run.
extern bool copy_errors_to_stderr;
// Whether a message written to descriptor `fd` should also go to standard
// error: `fd` is not a terminal and not the file standard error is.
bool WantsErrorCopy(int fd);

// The body of a program's main: runs `body`, and turns an Error into its
// message and the end of the process with status 1, after removing every
// temporary file not yet in place. `on_error`, when given, runs after the
// message (a program whose failure must also end other processes).
int RunProgram(const std::function<int(int, char **)> &body, int argc, char **argv, void (*on_error)() = nullptr);

// The text of an errno value; unlike strerror safe in any thread.
const char *ErrorText(int error);

// Whether standard output was left inside a line without a line end (the
// progress line); set with standard output locked (flockfile). EndOpenLine
// ends such a line, so that a message printed next starts a line of its own.
void SetOpenLine(bool open);
void EndOpenLine();

}  // namespace tamarisk
