/*
 * Turns a tool's messages into text and its outcome into an exit status. Rendered alone fixes the
 * form of a message, so what StderrSink writes and what CollectingSink gives back later read the
 * same. ReportStream gathers characters up to a line feed and hands the line on as a report.
 */
#include "tool/sink.h"

#include <cstdio>

namespace tamarisk::tool {

std::string Rendered(const std::string &program, MessageKind kind, const std::string &text) {
  switch (kind) {
    case MessageKind::kNote:
    case MessageKind::kWarning:
    case MessageKind::kError:
      return program + ": " + text + "\n";
    case MessageKind::kReport:
      return text + "\n";
    case MessageKind::kProgress:
      return text;
  }
  return text;
}

void StderrSink::Write(MessageKind kind, const std::string &text) {
  // What went to standard output before goes first, as with a tied stream:
  // when both reach one file, the order is kept.
  fflush(stdout);
  // One call, so that lines of several threads never mix.
  const std::string line = Rendered(program(), kind, text);
  fwrite(line.data(), 1, line.size(), stderr);
  if (kind == MessageKind::kProgress) fflush(stderr);
}

std::string CollectingSink::Text() const {
  std::string text;
  for (const Entry &e : entries_) text += Rendered(program(), e.kind, e.text);
  return text;
}

std::string CollectingSink::ReportText() const {
  std::string text;
  for (const Entry &e : entries_)
    if (e.kind == MessageKind::kReport) text += e.text + "\n";
  return text;
}

// A last line without a line feed still goes out: "a\nb" reports "a" while writing and "b" here.
ReportStream::~ReportStream() { buffer_.Finish(); }

void ReportStream::Buffer::Finish() {
  if (!line_.empty()) sink_.Report(line_);
  line_.clear();
}

// The buffer has no put area, so each character written arrives here. An empty line is reported
// too, unlike in Finish.
ReportStream::Buffer::int_type ReportStream::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  if (traits_type::to_char_type(c) == '\n') {
    sink_.Report(line_);
    line_.clear();
  } else {
    line_ += traits_type::to_char_type(c);
  }
  return c;
}

int ExitStatus(const Status &status, Sink &sink) {
  if (status.ok()) return 0;
  sink.Write(MessageKind::kError, status.message());
  if (!status.hint().empty()) sink.Report(status.hint());
  return 1;
}

}  // namespace tamarisk::tool
