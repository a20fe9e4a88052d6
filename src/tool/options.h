// The command line of the tools (tamarisk-eval, -neighbours, -plot, -refine,
// -lexicon): one reader, so that every tool answers alike.
//
//   no arguments, -h, -help, --help   the usage on standard output, status 0
//   --version                         "PROGRAM VERSION" on standard output, status 0
//   an unknown option                 "PROGRAM: unknown option -x" and a hint,
//                                     status 1
//   a list option given twice         both values, in order
//   any other option given twice      refused, naming the option
//   an old spelling (an alias)        works, with a warning
// Messages go to the sink given; a refusal comes back as a failed status.
// A library caller's command line (ParseMode::kLibrary) has no usage or
// version: -h and --version are unknown options there.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tool/sink.h"

namespace tamarisk::tool {

// The version of the project, as CMake's project() states it.
const char *Version();

class CommandLine {
 public:
  CommandLine(std::string program, std::string usage) : program_(std::move(program)), usage_(std::move(usage)) {}

  // Declarations, before Parse. Every option takes one value.
  CommandLine &Text(const char *name, std::string *value);
  CommandLine &List(const char *name, std::vector<std::string> *values);
  CommandLine &Integer(const char *name, long long *value, long long lo, long long hi);
  // A finite number in [lo, hi]; hi = DBL_MAX means no upper bound.
  CommandLine &Real(const char *name, double *value, double lo, double hi);
  // An old spelling of `name`, kept working.
  CommandLine &Alias(const char *old_name, const char *name);
  // Arguments that are not options: from the first one on, every argument
  // is one (so words may start with '-'); "--" also ends the options.
  CommandLine &Positional(std::vector<std::string> *values);

  // Reads the arguments (the program name excluded). Returns nothing when
  // the tool goes on with the values set, or how it ends: done after the
  // usage or the version on standard output, or failed.
  std::optional<Status> Parse(const std::vector<std::string> &args, Sink &sink,
                              ParseMode mode = ParseMode::kProgram);

  // Whether the option (by its current name) was on the command line.
  bool Given(const std::string &name) const;

  const std::string &program() const { return program_; }

 private:
  enum class Kind { kText, kList, kInteger, kReal };
  struct Option {
    std::string name;
    Kind kind;
    void *target;
    double lo = 0, hi = 0;
    long long ilo = 0, ihi = 0;
    bool given = false;
  };
  Option *Find(const std::string &name);
  // Empty, or why the value is refused.
  static std::string Set(Option &o, const std::string &value);

  std::string program_, usage_;
  std::vector<Option> options_;
  std::vector<std::pair<std::string, std::string>> aliases_;
  std::vector<std::string> *positional_ = nullptr;
};

}  // namespace tamarisk::tool
