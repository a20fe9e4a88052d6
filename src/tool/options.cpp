#include "tool/options.h"

#include <cstdio>

#include "base/names.h"
#include "base/number.h"

namespace tamarisk::tool {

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

std::string CommandLine::Set(Option &o, const std::string &value) {
  std::string refused;
  switch (o.kind) {
    case Kind::kText:
      *static_cast<std::string *>(o.target) = value;
      return "";
    case Kind::kList:
      static_cast<std::vector<std::string> *>(o.target)->push_back(value);
      return "";
    case Kind::kInteger:
      refused = ReadWholeNumber(o.name, value, o.ilo, o.ihi, *static_cast<long long *>(o.target));
      break;
    case Kind::kReal:
      refused = ReadRealNumber(o.name, value, o.lo, o.hi, *static_cast<double *>(o.target));
      break;
  }
  return refused;
}

std::optional<Status> CommandLine::Parse(const std::vector<std::string> &args, Sink &sink, ParseMode mode) {
  const bool program = mode == ParseMode::kProgram;
  if (args.empty() && program) {
    fputs(usage_.c_str(), stdout);
    return Status();
  }
  for (size_t a = 0; a < args.size(); a++) {
    std::string name = args[a];
    if (program && (name == "-h" || name == "-help" || name == "--help")) {
      fputs(usage_.c_str(), stdout);
      return Status();
    }
    if (program && name == "--version") {
      printf("%s %s\n", program_.c_str(), Version());
      return Status();
    }
    if (positional_ != nullptr && (name == "--" || name.empty() || name[0] != '-' || name == "-")) {
      positional_->insert(positional_->end(), args.begin() + a + (name == "--" ? 1 : 0), args.end());
      return std::nullopt;
    }
    for (const auto &[old_name, current] : aliases_) {
      if (name == old_name) {
        sink.Warning(name + " is the old name of " + current + ", which it stands for");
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
    if (std::string refused = Set(*o, args[++a]); !refused.empty()) return Status::Failed(refused);
  }
  return std::nullopt;
}

}  // namespace tamarisk::tool
