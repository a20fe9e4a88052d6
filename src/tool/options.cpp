#include "tool/options.h"

#include <cstdio>

#include "base/number.h"

namespace tamarisk::tool {

void Message(const std::string &program, const std::string &message) {
  fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
}

const char *Version() { return TAMARISK_VERSION; }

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

bool CommandLine::Given(const std::string &name) const {
  for (const Option &o : options_)
    if (o.name == name) return o.given;
  return false;
}

bool CommandLine::Fail(const std::string &message) const {
  Message(program_, message);
  return false;
}

bool CommandLine::Set(Option &o, const std::string &value) {
  std::string refused;
  switch (o.kind) {
    case Kind::kText:
      *static_cast<std::string *>(o.target) = value;
      return true;
    case Kind::kList:
      static_cast<std::vector<std::string> *>(o.target)->push_back(value);
      return true;
    case Kind::kInteger:
      refused = ReadWholeNumber(o.name, value, o.ilo, o.ihi, *static_cast<long long *>(o.target));
      break;
    case Kind::kReal:
      refused = ReadRealNumber(o.name, value, o.lo, o.hi, *static_cast<double *>(o.target));
      break;
  }
  return refused.empty() || Fail(refused);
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
      positional_->insert(positional_->end(), args.begin() + a + (name == "--" ? 1 : 0), args.end());
      return std::nullopt;
    }
    for (const auto &[old_name, current] : aliases_) {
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
    if (!Set(*o, args[++a])) return 1;
  }
  return std::nullopt;
}

}  // namespace tamarisk::tool
