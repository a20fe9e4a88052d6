// The command line of the tools (tamarisk-eval, -neighbours, -plot, -refine,
// -lexicon, -prepare, -explore, -convert): one reader, so that every tool
// answers alike, and one definition of each option, from which the usage
// text and the definitions the manual-page and Python checks read
// (--list-options) both come.
//
//   no arguments, -h, -help, --help   the usage on standard output, status 0
//   --version                         "PROGRAM VERSION" on standard output, status 0
//   --list-options                    the definitions, one line an option, status 0
//   an unknown option                 "PROGRAM: unknown option -x" and a hint,
//                                     status 1
//   a list option given twice         both values, in order
//   any other option given twice      refused, naming the option
//   an old spelling (an alias)        works, with a warning
// Messages go to the sink given; a refusal comes back as a failed status.
// A library caller's command line (ParseMode::kLibrary) has no usage,
// version or definitions: -h and --version are unknown options there.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tool/sink.h"

namespace tamarisk::tool {

// The version of the project, as CMake's project() states it.
const char *Version();

// What the usage says of an option.
struct Help {
  // The value's name in the usage ("FILE", "N"); in the trainer's style
  // ("<int>") with the angle brackets.
  const char *arg = "";
  // The description: its first line, then any further lines ("\n" between).
  // "{default}" stands for the default; without it the default follows the
  // last line in parentheses.
  const char *text = "";
  // The default as the usage and the manual page write it when the value
  // the option starts from does not tell it ("the form of IN"); such a
  // default is no value of its own, so --list-options leaves it empty.
  const char *shown_default = nullptr;
  // Read like every other option, but left out of the usage and the manual
  // page.
  bool hidden = false;
};

// How the usage lays its options out: the tools' "  -name ARG  text", or
// the trainer's "\t-name <arg>\n\t\ttext" (tamarisk-mpi continues the
// trainer's usage).
enum class UsageStyle { kTool, kTrainer };

class CommandLine {
 public:
  // The usage is `head`, the options' entries (in the order declared) and
  // `tail`.
  CommandLine(std::string program, std::string head, std::string tail = "", UsageStyle style = UsageStyle::kTool)
      : program_(std::move(program)), head_(std::move(head)), tail_(std::move(tail)), style_(style) {}

  // Declarations, before Parse. Every option takes one value; the value the
  // target holds when it is declared is the option's default. The help's
  // texts are copied.
  CommandLine &Text(const char *name, std::string *value, Help help = {});
  CommandLine &List(const char *name, std::vector<std::string> *values, Help help = {});
  // One of the names given.
  CommandLine &Choice(const char *name, std::string *value, std::vector<std::string> choices, Help help = {});
  CommandLine &Integer(const char *name, long long *value, long long lo, long long hi, Help help = {});
  // A finite number in [lo, hi] (below hi with `below_hi`); hi = DBL_MAX
  // means no upper bound.
  CommandLine &Real(const char *name, double *value, double lo, double hi, Help help = {}, bool below_hi = false);
  // An old spelling of `name`, kept working.
  CommandLine &Alias(const char *old_name, const char *name);
  // A heading line of the usage before the options declared next.
  CommandLine &Section(const char *heading);
  // Arguments that are not options: from the first one on, every argument
  // is one (so words may start with '-'); "--" also ends the options.
  CommandLine &Positional(std::vector<std::string> *values);

  // Reads the arguments (the program name excluded). Returns nothing when
  // the tool goes on with the values set, or how it ends: done after the
  // usage, the version or the definitions on standard output, or failed.
  std::optional<Status> Parse(const std::vector<std::string> &args, Sink &sink,
                              ParseMode mode = ParseMode::kProgram);
  // Sets one option from its value text as Parse would (for a reader of its
  // own, such as tamarisk-mpi's): empty, or why the value is refused.
  std::string Set(const std::string &name, const std::string &value);

  // Whether the option (by its current name) was on the command line.
  bool Given(const std::string &name) const;

  // The whole usage text.
  std::string Usage() const;
  // The options' entries of the usage alone.
  std::string Entries() const;
  // The definitions, one line an option, fields separated by tabs:
  //   name  kind  default  low  high  shown|hidden  aliases  choices
  // kind is text, list, choice, int or real; the default as the usage
  // writes it, empty when there is none or it depends on something else;
  // low and high are empty when unbounded (or not a number); aliases and
  // choices separated by commas.
  std::string Definitions() const;

  const std::string &program() const { return program_; }

 private:
  enum class Kind { kText, kList, kChoice, kInteger, kReal };
  struct Option {
    Option(std::string name_, Kind kind_, void *target_, std::string default_)
        : name(std::move(name_)), kind(kind_), target(target_), default_value(std::move(default_)) {}
    std::string name;
    Kind kind;
    void *target;
    // The help's texts, copied.
    std::string arg, text;
    std::optional<std::string> shown_default;
    bool hidden = false;
    std::string default_value;  // as the usage writes it; empty: none
    double lo = 0, hi = 0;
    bool below_hi = false;
    long long ilo = 0, ihi = 0;
    std::vector<std::string> choices;
    bool given = false;
  };
  // An entry of the usage: an option or a heading.
  struct Entry {
    int option = -1;  // index into options_, or -1 for the heading
    std::string heading;
  };
  Option &Add(Option o, const Help &help);
  Option *Find(const std::string &name);
  // Empty, or why the value is refused.
  static std::string SetValue(Option &o, const std::string &value);
  std::vector<std::string> Describe(const Option &o, size_t indent) const;

  std::string program_, head_, tail_;
  UsageStyle style_;
  std::vector<Option> options_;
  std::vector<Entry> entries_;
  std::vector<std::pair<std::string, std::string>> aliases_;
  std::vector<std::string> *positional_ = nullptr;
};

}  // namespace tamarisk::tool
