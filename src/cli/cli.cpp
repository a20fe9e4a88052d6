#include "cli/cli.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/cpu.h"
#include "base/fatal.h"
#include "base/names.h"
#include "base/number.h"
#include "base/file.h"
#include "base/warn.h"
#include "corpus/input.h"
#include "globals.h"
#include "model/model.h"
#include "run/run.h"
#include "vocab/vocab.h"

namespace tamarisk {

int ArgPos(const char *str, int argc, char **argv) {
  for (int a = 1; a < argc; a++) {
    if (strcmp(str, argv[a]) == 0) {
      if (a == argc - 1) Fatal("Argument missing for %s", str);
      return a;
    }
  }
  return -1;
}

namespace {

// Decimal integer read like atoi (leading white space, optional sign, digits
// up to the first non-digit, no digits gives 0). A value outside the 32-bit
// range is refused rather than wrapped: a silently different -size or -iter
// would waste a whole run.
int ReadInt(const char *option, const char *text) {
  const NumberScan s = ScanNumber(text, true);
  if (!s.digits) return 0;
  if (s.overflow || s.whole < INT_MIN || s.whole > INT_MAX) {
    Fatal("Value out of range for %s: %s (must fit in a 32-bit integer)", option, text);
  }
  return static_cast<int>(s.whole);
}

real ReadReal(const char *text) { return static_cast<real>(ScanNumber(text, false).real); }

// The options whose values have been read leniently since the first
// release (scripts rely on it): the number the text starts with, with a
// warning about the rest. Every other number option, the ones added since
// included, is read strictly, as the tools read theirs.
bool ReadLeniently(const OptionSpec &o) {
  static constexpr const char *kLenient[] = {
      "-size",  "-window",    "-sample",    "-hs",        "-negative",  "-threads",   "-iter",
      "-min-count", "-alpha", "-classes",   "-debug",     "-binary",    "-cbow",      "-alpha-syn",
      "-alpha-ant", "-alpha-rel", "-belta-syn", "-belta-ant", "-belta-rel"};
  for (const char *name : kLenient) {
    if (strcmp(o.name, name) == 0) return true;
  }
  return false;
}

// A strictly read option's value: a number within the option's range, or
// the run is refused with the message every program gives.
template <typename T>
T ReadStrictly(const OptionSpec &o, const char *text) {
  std::string refused;
  if constexpr (std::is_integral_v<T>) {
    const long long lowest = std::numeric_limits<T>::min(), highest = std::numeric_limits<T>::max();
    const long long low = std::isinf(o.low) ? lowest : static_cast<long long>(o.low) + (o.low_open ? 1 : 0);
    const long long high = std::isinf(o.high) ? highest : static_cast<long long>(o.high);
    long long value = 0;
    refused = ReadWholeNumber(o.name, text, low, high, value);
    if (refused.empty()) return static_cast<T>(value);
  } else {
    const double low = std::isinf(o.low) ? -DBL_MAX : o.low;
    const double high = std::isinf(o.high) ? DBL_MAX : o.high;
    double value = 0;
    refused = ReadRealNumber(o.name, text, low, high, value);
    if (refused.empty()) return static_cast<T>(value);
  }
  Fatal("ERROR: %s", refused.c_str());
}

bool IsInteger(const OptionSpec &o) {
  return std::holds_alternative<int Settings::*>(o.setting) || std::holds_alternative<long long Settings::*>(o.setting);
}

// Stores the text of option `o` in its setting.
void Store(Settings &st, const OptionSpec &o, const char *text) {
  std::visit(
      [&](auto member) {
        auto &setting = st.*member;
        using T = std::remove_reference_t<decltype(setting)>;
        if constexpr (std::is_same_v<T, std::string>) {
          setting = text;
        } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
          setting.push_back(text);
        } else if (!ReadLeniently(o)) {
          setting = ReadStrictly<T>(o, text);
        } else if constexpr (std::is_same_v<T, real>) {
          setting = ReadReal(text);
        } else {
          setting = ReadInt(o.name, text);
        }
      },
      o.setting);
}

// The value of a number setting, widened to double.
double Value(const Settings &st, const OptionSpec &o) {
  return std::visit(
      [&](auto member) -> double {
        const auto &setting = st.*member;
        using T = std::remove_cvref_t<decltype(setting)>;
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<std::string>>) {
          return 0;
        } else {
          return static_cast<double>(setting);
        }
      },
      o.setting);
}

const OptionSpec *FindOption(const char *arg) {
  for (const OptionSpec &o : Options()) {
    if (strcmp(o.name, arg) == 0) return &o;
  }
  return nullptr;
}

bool IsHelp(const char *arg) { return strcmp(arg, "-h") == 0 || strcmp(arg, "-help") == 0 || strcmp(arg, "--help") == 0; }

std::string RangeText(const OptionSpec &o) {
  char text[96];
  if (std::isinf(o.high)) {
    snprintf(text, sizeof text, o.low_open ? "above %g" : "%g or more", o.low);
  } else if (IsInteger(o) && o.high == o.low + 1) {
    snprintf(text, sizeof text, "%g or %g", o.low, o.high);
  } else {
    snprintf(text, sizeof text, "%g to %g", o.low, o.high);
  }
  return text;
}

// Warns about a number that the reading rules accept but that was probably
// not meant: text that is no number or has more after it, and values
// outside the option's sensible range.
// (A strictly read value got here only as a number within its range.)
void CheckNumber(const Settings &st, const OptionSpec &o, const char *text) {
  if (!ReadLeniently(o)) return;
  const NumberScan s = ScanNumber(text, IsInteger(o));
  if (!s.digits) {
    Warn("%s '%s' is not a number; read as 0", o.name, text);
    return;
  }
  if (s.rest) Warn("%s '%s': the text after the number is ignored; read as %g", o.name, text, Value(st, o));
  const double v = Value(st, o);
  // A rate or weight that is not finite is refused by training itself,
  // with its own message; "used as given" would be false.
  if (!std::isfinite(v) && !IsInteger(o) && strcmp(o.name, "-sample") != 0) return;
  const bool above_low = o.low_open ? v > o.low : v >= o.low;
  if (!(above_low && v <= o.high)) {
    Warn("%s %s is outside the sensible range (%s); it is used as given", o.name, text, RangeText(o).c_str());
  }
}

}  // namespace

namespace {

bool Repeatable(const OptionSpec &o) { return std::holds_alternative<std::vector<std::string> Settings::*>(o.setting); }

}  // namespace

void ReadSettings(Settings &st, int argc, char **argv) {
  for (const OptionSpec &o : Options()) {
    int i = ArgPos(o.name, argc, argv);
    if (i > 0) Store(st, o, argv[i + 1]);
    // The value after an occurrence is not itself looked at for the option.
    for (int a = i + 2; i > 0 && Repeatable(o) && a < argc; a++) {
      if (strcmp(argv[a], o.name) != 0) continue;
      if (a == argc - 1) Fatal("Argument missing for %s", o.name);
      Store(st, o, argv[++a]);
    }
    // CBOW has its own default rate; an explicit -alpha, read next, still wins.
    if (strcmp(o.name, "-cbow") == 0 && st.cbow) st.alpha = kCbowAlpha;
  }
}

std::vector<std::string> IgnoredArguments(int argc, char **argv) {
  // An argument is accounted for when it is an option name or follows one
  // (option names are matched wherever they stand, values included).
  std::vector<bool> known(static_cast<size_t>(argc > 0 ? argc : 0), false);
  for (int a = 1; a < argc; a++) {
    if (FindOption(argv[a]) == nullptr) continue;
    known[a] = true;
    if (a + 1 < argc) known[a + 1] = true;
  }
  std::vector<std::string> ignored;
  for (int a = 1; a < argc; a++) {
    if (known[a]) continue;
    // A mistyped option is most likely followed by its value.
    if (argv[a][0] == '-' && a + 1 < argc && !known[a + 1] && argv[a + 1][0] != '-') {
      ignored.push_back(std::string(argv[a]) + " " + argv[a + 1]);
      a++;
    } else {
      ignored.push_back(argv[a]);
    }
  }
  return ignored;
}

void WarnAboutArguments(const Settings &st, int argc, char **argv) {
  std::vector<std::string> names;
  for (const OptionSpec &o : Options()) names.push_back(o.name);
  for (const std::string &arg : IgnoredArguments(argc, argv)) {
    const size_t space = arg.find(' ');
    const std::string word = arg.substr(0, space);
    const std::string hint = word[0] == '-' ? DidYouMean(word, names) : "";
    if (space != std::string::npos) {
      Warn("ignoring '%s': %s matches no option%s", arg.c_str(), word.c_str(), hint.c_str());
    } else {
      Warn("ignoring '%s': it matches no option%s", arg.c_str(), hint.c_str());
    }
  }
  for (const OptionSpec &o : Options()) {
    int first = ArgPos(o.name, argc, argv);
    if (first < 0) continue;
    for (int a = first + 2; a < argc && !Repeatable(o); a++) {
      if (strcmp(argv[a], o.name) == 0) {
        Warn("%s is given more than once; the first value, '%s', is used", o.name, argv[first + 1]);
        break;
      }
    }
    if (!TakesFileNames(o)) CheckNumber(st, o, argv[first + 1]);
  }
  // Legal, but the vectors written would be the initial random draw (moved
  // only by knowledge objectives, if any).
  if (st.negative <= 0 && st.hs == 0 && !st.output_file.empty()) {
    Warn("-negative %d with -hs 0: no output objective trains the input vectors; they stay as initialised%s", st.negative,
         (st.cbow != 0 || st.knowledge_sg != 0) && (!st.triplet_file.empty() || !st.synonym_file.empty() || !st.antonym_file.empty())
             ? " but for the knowledge objectives' moves"
             : "");
  }
  if (st.cbow == 0 && st.knowledge_sg == 0 && (!st.triplet_file.empty() || !st.synonym_file.empty() || !st.antonym_file.empty())) {
    Warn("knowledge files do nothing with -cbow 0: the synonym, antonym and relation objectives run only with CBOW "
         "unless -knowledge-sg 1 is given");
  }
  if (!st.relation_output_file.empty() && st.triplet_file.empty()) {
    Warn("-save-relation-output writes nothing without -triplet: relation output rows exist only with triplets");
  } else if (!st.relation_output_file.empty() && st.classes != 0) {
    Warn("-save-relation-output writes nothing with -classes: the relation output rows are written only with vectors");
  }
}

void PrintUsageOptions() {
  printf("CORVELLE v 0.1c\n\n");
  printf("Options:\n");
  printf("Parameters for training:\n");
  fputs(PageEntries(OptionPage::kUsage).c_str(), stdout);
}

void PrintUsage() {
  PrintUsageOptions();
  printf("\nExamples:\n");
  printf("./tamarisk -train data.txt -output vec.txt -size 200 -window 5 -sample 1e-4 -negative 5 -hs 0 -binary 0 -cbow 1 -iter 3\n\n");
}

void PrintCorpusUsage() {
  printf("Corpus options of tamarisk (-h lists the rest):\n");
  fputs(PageEntries(OptionPage::kCorpus).c_str(), stdout);
  printf("\n-train and -train-also take a regular file, a directory (its regular files in byte order of\n");
  printf("their names; hidden files and subdirectories are left out), or - for standard input; each plain\n");
  printf("or compressed (this build reads: %s). A single plain regular file is read in place; any\n",
         CompressionFormats().c_str());
  printf("other corpus is first copied once to a temporary file, removed when the run ends.\n");
  printf("See tamarisk(1).\n");
}

void PrintKnowledgeUsage() {
  // Beyond the usage text, whose wording is fixed: the knowledge options
  // and those added since.
  printf("Knowledge options of tamarisk (CBOW unless -knowledge-sg 1), then the others beyond the usage\n");
  printf("text (-h): warm start, seed and model files:\n");
  fputs(PageEntries(OptionPage::kKnowledge).c_str(), stdout);
  printf("\nThe rates stay constant for the whole run. The files are given with -synonym, -antonym\n");
  printf("and -triplet; relation.vec and relation2id are written to the working directory.\n");
  printf("See tamarisk(1) for the file formats.\n");
}

void PrintEcho(const Settings &st) {
  for (const OptionSpec &o : Options()) {
    if (o.echo != nullptr && !st.quiet) printf(o.echo, Value(st, o));
  }
}

// The banner of the usage text names the command line the program keeps.
void PrintVersion(const char *program) { printf("%s %s (CORVELLE 0.1c command line)\n", program, TAMARISK_VERSION); }

int Main(int argc, char **argv) {
  Settings st = DefaultSettings();
  return RunMain(st, argc, argv, "tamarisk", PrintUsage, [&st] { TrainModel(st); }, true);
}

int RunMain(Settings &st, int argc, char **argv, const char *program, void (*usage)(),
            const std::function<void()> &run, bool warn) {
  FlushDenormals();
  InstallSignalCleanup();
  if (argc == 1) {
    usage();
    return 0;
  }
  // Asking for help or the version is an argument in an option's place, not
  // the value of an option before it (a file may be called "-h").
  for (int a = 1; a < argc; a++) {
    if (a > 1 && FindOption(argv[a - 1]) != nullptr) continue;
    if (IsHelp(argv[a])) {
      usage();
      return 0;
    }
    if (strcmp(argv[a], "--version") == 0) {
      PrintVersion(program);
      return 0;
    }
    // The knowledge options stay out of the usage text, whose wording is
    // fixed; this page lists them.
    if (strcmp(argv[a], "--help-knowledge") == 0) {
      PrintKnowledgeUsage();
      return 0;
    }
    if (strcmp(argv[a], "--help-corpus") == 0) {
      PrintCorpusUsage();
      return 0;
    }
  }
  ReadSettings(st, argc, argv);
  if (warn) WarnAboutArguments(st, argc, argv);
  // A run with neither -output nor -save-vocab only reports the vocabulary
  // statistics, which a user may want; but when an argument was ignored as
  // well, a mistyped option name ("-outptu") is the likely cause, and the
  // run would count the corpus and end with success having written nothing.
  if (st.output_file.empty() && st.save_vocab_file.empty() && st.save_model_file.empty()) {
    std::string ignored;
    for (const std::string &arg : IgnoredArguments(argc, argv)) {
      ignored += (ignored.empty() ? "'" : ", '") + arg + "'";
    }
    if (!ignored.empty()) {
      Fatal("ERROR: this run would write no file: neither -output nor -save-vocab is given; ignored: %s",
            ignored.c_str());
    }
  }
  PrintEcho(st);
  fflush(stdout);
  run();
  return 0;
}

}  // namespace tamarisk
