/*
 * Binds option names to variables of the caller, then walks the arguments once and writes each
 * value through the bound pointer. The declarations fill a table that Parse searches by name,
 * after replacing an old spelling, and Set converts the text by the kind stored beside the
 * pointer. Values are stored as they are met, so a command line refused halfway may leave earlier
 * variables changed. The bound variables must stay alive until Parse returns.
 */
#include "tool/options.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tamarisk::tool {

void Message(const std::string &program, const std::string &message) {
  fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
}

const char *Version() { return TAMARISK_VERSION; }

// The pointer loses its type in the table and Set casts it back by the kind, so here and in the
// other declarations the two must agree.
CommandLine &CommandLine::Text(const char *name, std::string *value) {
  options_.push_back({name, Kind::kText, value});
  return *this;
}

CommandLine &CommandLine::List(const char *name, std::vector<std::string> *values) {
  options_.push_back({name, Kind::kList, values});
  return *this;
}

CommandLine &CommandLine::Integer(const char *name, long long *value, long long lo, long long hi) {
  Option o{name, Kind::kInteger, value};
  o.ilo = lo;
  o.ihi = hi;
  options_.push_back(o);
  return *this;
}

CommandLine &CommandLine::Real(const char *name, double *value, double lo, double hi) {
  Option o{name, Kind::kReal, value};
  o.lo = lo;
  o.hi = hi;
  options_.push_back(o);
  return *this;
}

CommandLine &CommandLine::Alias(const char *old_name, const char *name) {
  aliases_.emplace_back(old_name, name);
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

// The flag sits on the entry of the current name, so an old spelling gives false here even when it
// was used.
bool CommandLine::Given(const std::string &name) const {
  for (const Option &o : options_)
    if (o.name == name) return o.given;
  return false;
}

bool CommandLine::Fail(const std::string &message) const {
  Message(program_, message);
  return false;
}

namespace {

std::string Number(double v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

bool CommandLine::Set(Option &o, const std::string &value) {
  const char *text = value.c_str();
  char *end = nullptr;
  // strtoll and strtod set errno on overflow but do not clear it on success, so a stale ERANGE
  // would refuse a good value.
  errno = 0;
  switch (o.kind) {
    case Kind::kText:
      *static_cast<std::string *>(o.target) = value;
      return true;
    case Kind::kList:
      static_cast<std::vector<std::string> *>(o.target)->push_back(value);
      return true;
    case Kind::kInteger: {
      const long long v = strtoll(text, &end, 10);
      const std::string wanted =
          o.name + " wants a whole number from " + std::to_string(o.ilo) + " to " + std::to_string(o.ihi);
      // The end pointer must reach the closing zero: '12x' stops at the x and is refused. An empty
      // value would pass that test, so it is caught separately.
      if (value.empty() || *end != 0) return Fail(wanted + ", not '" + value + "'");
      if (errno == ERANGE || v < o.ilo || v > o.ihi) return Fail(wanted + ": '" + value + "' is out of range");
      *static_cast<long long *>(o.target) = v;
      return true;
    }
    case Kind::kReal: {
      const double v = strtod(text, &end);
      const std::string wanted = o.name + " wants a number " +
                                 (o.hi >= DBL_MAX ? "of at least " + Number(o.lo) : "from " + Number(o.lo) + " to " + Number(o.hi));
      if (value.empty() || *end != 0 || std::isnan(v)) return Fail(wanted + ", not '" + value + "'");
      // A written infinity parses without ERANGE, but it is above even DBL_MAX and so is refused
      // here when the option has no upper bound.
      if (errno == ERANGE || !(v >= o.lo && v <= o.hi)) return Fail(wanted + ": '" + value + "' is out of range");
      *static_cast<double *>(o.target) = v;
      return true;
    }
  }
  return false;
}

std::optional<int> CommandLine::Parse(const std::vector<std::string> &args) {
  if (args.empty()) {
    fputs(usage_.c_str(), stdout);
    return 0;
  }
  for (size_t a = 0; a < args.size(); a++) {
    std::string name = args[a];
    if (name == "-h" || name == "-help" || name == "--help") {
      fputs(usage_.c_str(), stdout);
      return 0;
    }
    if (name == "--version") {
      printf("%s %s\n", program_.c_str(), Version());
      return 0;
    }
    if (positional_ != nullptr && (name == "--" || name.empty() || name[0] != '-' || name == "-")) {
      // Copying starts one further on after '--', so the marker itself is dropped, while 'a -b c'
      // is kept as three values.
      positional_->insert(positional_->end(), args.begin() + a + (name == "--" ? 1 : 0), args.end());
      return std::nullopt;
    }
    for (const auto &[old_name, current] : aliases_) {
      // Replacing the name before the lookup makes both spellings share one given flag, so using
      // the old and the current one together counts as given twice.
      if (name == old_name) {
        Message(program_, name + " is the old name of " + current + ", which it stands for");
        name = current;
        break;
      }
    }
    Option *o = Find(name);
    if (o == nullptr) {
      Message(program_, "unknown option " + name);
      fprintf(stderr, "Run '%s -h' for the usage.\n", program_.c_str());
      return 1;
    }
    if (a + 1 >= args.size()) {
      Message(program_, "Argument missing for " + args[a]);
      return 1;
    }
    if (o->given && o->kind != Kind::kList) {
      Message(program_, name + " given twice; it takes one value");
      return 1;
    }
    o->given = true;
    // The next argument is taken as the value whatever it looks like, so '-5' or even '-h' can be
    // one. The increment keeps the loop from reading it again as an option.
    if (!Set(*o, args[++a])) return 1;
  }
  return std::nullopt;
}

}  // namespace tamarisk::tool
