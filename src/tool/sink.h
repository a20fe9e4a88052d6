// How a tool tells its caller what happens: every message goes to a sink the
// caller gives, and the end is a status value. A tool never writes to the
// standard streams itself and never ends the process, so that the Python
// module can run several at once, each with messages of its own.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace tamarisk::tool {

enum class MessageKind {
  kNote,      // "PROGRAM: text": what was read, where the work is
  kWarning,   // "PROGRAM: text": input left out or changed, probably not meant
  kError,     // "PROGRAM: text": why the tool failed (written by the caller)
  kReport,    // the text alone: a line of the tool's statistics
  kProgress,  // the text as given, no line end added: a line redrawn with '\r'
};

class Sink {
 public:
  explicit Sink(std::string program) : program_(std::move(program)) {}
  virtual ~Sink() = default;
  Sink(const Sink &) = delete;
  Sink &operator=(const Sink &) = delete;

  // The program whose name the messages carry on the command line.
  const std::string &program() const { return program_; }
  // One message, without the program's name or a line end (but kProgress).
  virtual void Write(MessageKind kind, const std::string &text) = 0;

  void Note(const std::string &text) { Write(MessageKind::kNote, text); }
  void Warning(const std::string &text) { Write(MessageKind::kWarning, text); }
  void Report(const std::string &text) { Write(MessageKind::kReport, text); }
  void Progress(const std::string &text) { Write(MessageKind::kProgress, text); }

 private:
  std::string program_;
};

// A message as the programs write it on standard error, line end included.
std::string Rendered(const std::string &program, MessageKind kind, const std::string &text);

// The programs' sink: each message is one write on standard error.
class StderrSink final : public Sink {
 public:
  using Sink::Sink;
  void Write(MessageKind kind, const std::string &text) override;
};

// Keeps the messages in order, for a caller that hands them on later (the
// Python module) and for tests. One per call: it takes no lock.
class CollectingSink final : public Sink {
 public:
  struct Entry {
    MessageKind kind;
    std::string text;
  };
  using Sink::Sink;
  void Write(MessageKind kind, const std::string &text) override { entries_.push_back({kind, text}); }
  const std::vector<Entry> &entries() const { return entries_; }
  // What the program would have written on standard error.
  std::string Text() const;
  // The kReport lines, each with its line end.
  std::string ReportText() const;

 private:
  std::vector<Entry> entries_;
};

// An output stream whose complete lines go to the sink as kReport lines, for
// statistics written with <<.
class ReportStream : public std::ostream {
 public:
  explicit ReportStream(Sink &sink) : std::ostream(&buffer_), buffer_(sink) {}
  ~ReportStream() override;

 private:
  class Buffer : public std::streambuf {
   public:
    explicit Buffer(Sink &sink) : sink_(sink) {}
    void Finish();

   protected:
    int_type overflow(int_type c) override;

   private:
    Sink &sink_;
    std::string line_;
  };
  Buffer buffer_;
};

// The outcome of a tool: done, or failed with a one-line message (without
// the program's name).
class Status {
 public:
  Status() = default;
  static Status Failed(std::string message, std::string hint = "") {
    Status s;
    s.failed_ = true;
    s.message_ = std::move(message);
    s.hint_ = std::move(hint);
    return s;
  }
  bool ok() const { return !failed_; }
  const std::string &message() const { return message_; }
  // A further line for the command line only ("Run 'PROG -h' for the usage.").
  const std::string &hint() const { return hint_; }

 private:
  bool failed_ = false;
  std::string message_, hint_;
};

// A program's exit status for `status`: 0, or 1 after its message (as a
// kError) and hint (as a kReport line) went to the sink.
int ExitStatus(const Status &status, Sink &sink);

// Whether the command line is a program's (no arguments, -h, --help and
// --version show the usage or version on standard output) or built by a
// library caller (those are options like any other).
enum class ParseMode { kProgram, kLibrary };

}  // namespace tamarisk::tool
