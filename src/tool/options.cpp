/*
 * Keeps a table of options, each tied to a variable of the caller, and derives from it the parsing
 * of a command line, the usage text and a tab-separated listing. The registering methods fill
 * options_, while entries_ records the order of options and headings for the usage. Parse and Set
 * both store through SetValue, which returns an empty string on success and the refusal otherwise.
 * Defaults are captured at registration, so the variables must hold them by then and must outlive
 * the table.
 */
#include "tool/options.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdio>

#include "base/names.h"
#include "base/number.h"

namespace tamarisk::tool {

const char *Version() { return TAMARISK_VERSION; }

namespace {

// Six significant digits at most, for people to read: 0.025 stays "0.025", and 0.00001 becomes
// "1e-05".
std::string Shortest(double v) {
  char text[32];
  snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string Exact(double v) {
  char text[40];
  snprintf(text, sizeof text, "%.17g", v);
  return text;
}

void ReplaceAll(std::string &text, const std::string &from, const std::string &to) {
  // The search resumes after the inserted text, so a replacement that itself contains `from` is
  // not replaced again without end.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Gives at least one line even for empty text, which lets Describe use lines.back() unchecked. A
// final newline yields a last empty line: "a\n" becomes "a" and "".
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
    lines.push_back(text.substr(from, at - from));
    from = at + 1;
  }
  lines.push_back(text.substr(from));
  return lines;
}

// The usage's column of descriptions is set by its longest "-name ARG";
// past this width a description starts on the next line.
constexpr size_t kWidestTag = 24;

}  // namespace

// Returns the stored option so that the caller can add its limits or choices; use the reference
// before another option is added, as growth of the table may move it.
CommandLine::Option &CommandLine::Add(Option o, const Help &help) {
  o.arg = help.arg;
  o.text = help.text;
  if (help.shown_default != nullptr) {
    o.shown_default = help.shown_default;
    // The phrase takes the place of the value in the usage, and Definitions then lists an empty
    // default.
    o.default_value.clear();
  }
  o.hidden = help.hidden;
  // The index is taken before the option is pushed, so it is the place the option is about to get.
  // Section stores -1 instead, which marks a heading.
  entries_.push_back({static_cast<int>(options_.size()), ""});
  options_.push_back(std::move(o));
  return options_.back();
}

CommandLine &CommandLine::Text(const char *name, std::string *value, Help help) {
  Add(Option(name, Kind::kText, value, *value), help);
  return *this;
}

CommandLine &CommandLine::List(const char *name, std::vector<std::string> *values, Help help) {
  Add(Option(name, Kind::kList, values, ""), help);
  return *this;
}

CommandLine &CommandLine::Choice(const char *name, std::string *value, std::vector<std::string> choices, Help help) {
  Option &o = Add(Option(name, Kind::kChoice, value, *value), help);
  o.choices = std::move(choices);
  return *this;
}

CommandLine &CommandLine::Integer(const char *name, long long *value, long long lo, long long hi, Help help) {
  Option &o = Add(Option(name, Kind::kInteger, value, std::to_string(*value)), help);
  o.ilo = lo;
  o.ihi = hi;
  return *this;
}

CommandLine &CommandLine::Real(const char *name, double *value, double lo, double hi, Help help, bool below_hi) {
  Option &o = Add(Option(name, Kind::kReal, value, Shortest(*value)), help);
  o.lo = lo;
  o.hi = hi;
  o.below_hi = below_hi;
  return *this;
}

CommandLine &CommandLine::Alias(const char *old_name, const char *name) {
  aliases_.emplace_back(old_name, name);
  return *this;
}

CommandLine &CommandLine::Section(const char *heading) {
  entries_.push_back({-1, heading});
  return *this;
}

CommandLine &CommandLine::Positional(std::vector<std::string> *values) {
  positional_ = values;
  return *this;
}

CommandLine::Option *CommandLine::Find(const std::string &name) {
  for (Option &o : options_)
    if (o.name == name) return &o;
  return nullptr;
}

bool CommandLine::Given(const std::string &name) const {
  for (const Option &o : options_)
    if (o.name == name) return o.given;
  return false;
}

std::string CommandLine::SetValue(Option &o, const std::string &value) {
  switch (o.kind) {
    case Kind::kText:
      *static_cast<std::string *>(o.target) = value;
      return "";
    case Kind::kList:
      static_cast<std::vector<std::string> *>(o.target)->push_back(value);
      return "";
    case Kind::kChoice: {
      if (std::find(o.choices.begin(), o.choices.end(), value) != o.choices.end()) {
        *static_cast<std::string *>(o.target) = value;
        return "";
      }
      std::string names;
      // Joins the choices as a phrase: a, b and c give "a, b or c".
      for (size_t i = 0; i < o.choices.size(); i++)
        names += (i == 0 ? "" : i + 1 == o.choices.size() ? " or " : ", ") + o.choices[i];
      return o.name + " wants " + names + ", not '" + value + "'";
    }
    case Kind::kInteger:
      return ReadWholeNumber(o.name, value, o.ilo, o.ihi, *static_cast<long long *>(o.target));
    case Kind::kReal:
      return ReadRealNumber(o.name, value, o.lo, o.hi, *static_cast<double *>(o.target), o.below_hi);
  }
  return "";
}

// Takes current names only, since aliases are not looked up here, and unlike Parse it accepts an
// option that was already given. The option counts as given even when its value is refused.
std::string CommandLine::Set(const std::string &name, const std::string &value) {
  Option *o = Find(name);
  if (o == nullptr) return "unknown option " + name;
  o->given = true;
  return SetValue(*o, value);
}

// The description as the usage gives it, the default and the old names
// included, as lines; `indent` is where the lines start, so that the note
// of the default goes on a line of its own rather than far past the 80th column.
std::vector<std::string> CommandLine::Describe(const Option &o, size_t indent) const {
  std::string text = o.text;
  const std::string shown = o.shown_default ? *o.shown_default : o.default_value;
  std::string aside;
  // A description that places the default itself gets no note of it at the end, though old names
  // are still noted.
  if (text.find("{default}") != std::string::npos) {
    ReplaceAll(text, "{default}", shown);
  } else if (!shown.empty()) {
    // A value as it is; a phrase after a colon.
    aside = (o.shown_default ? "default: " : "default ") + shown;
  }
  for (const auto &[old_name, current] : aliases_) {
    if (current == o.name) aside += (aside.empty() ? "" : "; ") + old_name + " is its old name";
  }
  std::vector<std::string> lines = Lines(text);
  if (!aside.empty()) {
    aside = "(" + aside + ")";
    // A description ending in a newline asks for the note on a line of its own.
    if (lines.back().empty()) {
      // The 1 is the joining space. At indent 16 a line of 50 and a note of 12 make 79 and stay
      // together; a line of 60 makes 89, so the note moves down.
      lines.back() = aside;
    } else if (indent + lines.back().size() + 1 + aside.size() <= 88) {
      lines.back() += " " + aside;
    } else {
      lines.push_back(aside);
    }
  }
  return lines;
}

std::string CommandLine::Entries() const {
  size_t widest = 0;
  for (const Option &o : options_) {
    const size_t tag = o.name.size() + (o.arg.empty() ? 0 : 1 + o.arg.size());
    // Hidden options and overlong tags do not widen the column for the others.
    if (!o.hidden && tag <= kWidestTag) widest = std::max(widest, tag);
  }
  // Two spaces before the tag and two after the widest one: a widest tag of 7 puts descriptions
  // after 11 columns, and a tag of 5 is padded with 4 spaces to reach them.
  const std::string column(2 + widest + 2, ' ');
  std::string usage;
  for (const Entry &e : entries_) {
    if (e.option < 0) {
      usage += e.heading + "\n";
      continue;
    }
    const Option &o = options_[e.option];
    if (o.hidden) continue;
    const std::string tag = o.name + (o.arg.empty() ? "" : " " + o.arg);
    if (style_ == UsageStyle::kTrainer) {
      usage += "\t" + tag + "\n";
      // A tab is 8 columns.
      for (const std::string &line : Describe(o, 16)) usage += "\t\t" + line + "\n";
      continue;
    }
    const std::vector<std::string> lines = Describe(o, column.size());
    usage += "  " + tag;
    if (tag.size() > widest) {
      usage += "\n" + column;
    } else {
      usage += std::string(widest - tag.size() + 2, ' ');
    }
    for (size_t i = 0; i < lines.size(); i++) usage += (i > 0 ? column : "") + lines[i] + "\n";
  }
  return usage;
}

std::string CommandLine::Usage() const { return head_ + Entries() + tail_; }

std::string CommandLine::Definitions() const {
  std::string text;
  for (const Option &o : options_) {
    // Indexed by the numeric value of Kind, so the names must stay in the order of that enum.
    static const char *const kKinds[] = {"text", "list", "choice", "int", "real"};
    std::string low, high;
    if (o.kind == Kind::kInteger) {
      low = std::to_string(o.ilo);
      // The largest value of the type means no upper limit and is listed as an empty field.
      high = o.ihi == LLONG_MAX ? "" : std::to_string(o.ihi);
    } else if (o.kind == Kind::kReal) {
      low = Exact(o.lo);
      high = o.hi >= DBL_MAX ? "" : Exact(o.hi);
    }
    std::string aliases, choices;
    for (const auto &[old_name, current] : aliases_) {
      if (current == o.name) aliases += (aliases.empty() ? "" : ",") + old_name;
    }
    for (const std::string &c : o.choices) choices += (choices.empty() ? "" : ",") + c;
    text += o.name + "\t" + kKinds[static_cast<int>(o.kind)] + "\t" + o.default_value + "\t" + low + "\t" + high +
            "\t" + (o.hidden ? "hidden" : "shown") + "\t" + aliases + "\t" + choices + "\n";
  }
  return text;
}

// An empty optional means the caller should go on; a Status means it should stop, either because
// the request was answered here or because an argument was refused. Options before a refused one
// have already been stored.
std::optional<Status> CommandLine::Parse(const std::vector<std::string> &args, Sink &sink, ParseMode mode) {
  const bool program = mode == ParseMode::kProgram;
  if (args.empty() && program) {
    fputs(Usage().c_str(), stdout);
    return Status();
  }
  for (size_t a = 0; a < args.size(); a++) {
    std::string name = args[a];
    if (program && (name == "-h" || name == "-help" || name == "--help")) {
      fputs(Usage().c_str(), stdout);
      return Status();
    }
    if (program && name == "--version") {
      printf("%s %s\n", program_.c_str(), Version());
      return Status();
    }
    if (program && name == "--list-options") {
      fputs(Definitions().c_str(), stdout);
      return Status();
    }
    if (positional_ != nullptr && (name == "--" || name.empty() || name[0] != '-' || name == "-")) {
      // The first positional argument ends option parsing: it and everything after it are taken as
      // they stand, even words starting with '-'. A "--" is itself dropped, and a lone "-" is kept
      // as a value.
      positional_->insert(positional_->end(), args.begin() + a + (name == "--" ? 1 : 0), args.end());
      return std::nullopt;
    }
    for (const auto &[old_name, current] : aliases_) {
      if (name == old_name) {
        sink.Warning(name + " is the old name of " + current + ", which it stands for");
        // From here on the current name is used, so giving an option once under each name counts
        // as giving it twice.
        name = current;
        break;
      }
    }
    Option *o = Find(name);
    if (o == nullptr) {
      std::vector<std::string> names;
      for (const Option &known : options_) names.push_back(known.name);
      return Status::Failed("unknown option " + name + DidYouMean(name, names),
                            program ? "Run '" + program_ + " -h' for the usage." : "");
    }
    if (a + 1 >= args.size()) return Status::Failed("Argument missing for " + args[a]);
    if (o->given && o->kind != Kind::kList) return Status::Failed(name + " given twice; it takes one value");
    o->given = true;
    // The value is the next argument whatever it looks like, so negative numbers work: "-x -5"
    // gives -x the value "-5". The increment makes the loop step over it.
    if (std::string refused = SetValue(*o, args[++a]); !refused.empty()) return Status::Failed(refused);
  }
  return std::nullopt;
}

}  // namespace tamarisk::tool
