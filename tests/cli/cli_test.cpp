// The command line: usage text, option lookup, value conversion, the CBOW
// learning-rate rule, the settings echo and the refused values.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "base/fatal.h"
#include "cli/cli.h"
#include "globals.h"
#include "run/run.h"
#include "test_util.h"

using namespace tamarisk_test;

namespace {

// The settings ReadSettings makes of the defaults and argv = {"tamarisk", args...}.
tamarisk::Settings ReadArgs(const std::vector<std::string> &args) {
  // Starting from fresh defaults keeps one call's options from leaking into the next.
  tamarisk::Settings st = tamarisk::DefaultSettings();
  std::vector<std::string> store = {"tamarisk"};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char *> argv;
  // The pointers refer to the strings inside store, so store must be complete before this loop and
  // must outlive the ReadSettings call.
  for (std::string &s : store) argv.push_back(s.data());
  // Like main's argv, the array ends in a null pointer that the count passed below leaves out.
  argv.push_back(nullptr);
  tamarisk::ReadSettings(st, static_cast<int>(store.size()), argv.data());
  return st;
}

// Compared byte for byte with what the program prints, so a change of wording or spacing there has
// to be made here too. The knowledge page test also searches it for entries of the form tab,
// option name, space, "<", which makes the layout of the entry lines matter.
const char kUsage[] =
    "CORVELLE v 0.1c\n"
    "\n"
    "Options:\n"
    "Parameters for training:\n"
    "\t-train <file>\n"
    "\t\tUse text data from <file> to train the model\n"
    "\t-output <file>\n"
    "\t\tUse <file> to save the resulting word vectors / word clusters\n"
    "\t-triplet <file>\n"
    "\t\tUse triplets data from <file> to train the model\n"
    "\t-synonym <file>\n"
    "\t\tUse synonyms data from <file> to train the model\n"
    "\t-antonym <file>\n"
    "\t\tUse antonyms data from <file> to train the model\n"
    "\t-size <int>\n"
    "\t\tSet size of word vectors; default is 100\n"
    "\t-window <int>\n"
    "\t\tSet max skip length between words; default is 5\n"
    "\t-sample <float>\n"
    "\t\tSet threshold for occurrence of words. Those that appear with higher frequency in the training data\n"
    "\t\twill be randomly down-sampled; default is 1e-3, useful range is (0, 1e-5)\n"
    "\t-hs <int>\n"
    "\t\tUse Hierarchical Softmax; default is 0 (not used)\n"
    "\t-negative <int>\n"
    "\t\tNumber of negative examples; default is 5, common values are 3 - 10 (0 = not used)\n"
    "\t-threads <int>\n"
    "\t\tUse <int> threads (default 12)\n"
    "\t-iter <int>\n"
    "\t\tRun more training iterations (default 5)\n"
    "\t-min-count <int>\n"
    "\t\tThis will discard words that appear less than <int> times; default is 5\n"
    "\t-alpha <float>\n"
    "\t\tSet the starting learning rate; default is 0.025 for skip-gram and 0.05 for CBOW\n"
    "\t-classes <int>\n"
    "\t\tOutput word classes rather than word vectors; default number of classes is 0 (vectors are written)\n"
    "\t-debug <int>\n"
    "\t\tSet the debug mode (default = 2 = more info during training)\n"
    "\t-binary <int>\n"
    "\t\tSave the resulting vectors in binary moded; default is 0 (off)\n"
    "\t-save-vocab <file>\n"
    "\t\tThe vocabulary will be saved to <file>\n"
    "\t-read-vocab <file>\n"
    "\t\tThe vocabulary will be read from <file>, not constructed from the training data\n"
    "\t-cbow <int>\n"
    "\t\tUse the continuous bag of words model; default is 1 (use 0 for skip-gram model)\n"
    "\n"
    "Examples:\n"
    "./tamarisk -train data.txt -output vec.txt -size 200 -window 5 -sample 1e-4 -negative 5 -hs 0 -binary 0 "
    "-cbow 1 -iter 3\n"
    "\n";

// Every setting a case may check, read back as a double (exact for all the
// values used here) so that one table covers ints, 64-bit ints and floats.
double Setting(const tamarisk::Settings &st, const std::string &name) {
  // The names are the option names without their leading dash, not the field names: "size" reads
  // layer1_size and "threads" reads num_threads.
  if (name == "size") return static_cast<double>(st.layer1_size);
  if (name == "window") return st.window;
  if (name == "sample") return st.sample;
  if (name == "hs") return st.hs;
  if (name == "negative") return st.negative;
  if (name == "threads") return st.num_threads;
  if (name == "iter") return static_cast<double>(st.iter);
  if (name == "min-count") return st.min_count;
  if (name == "alpha") return st.alpha;
  if (name == "classes") return static_cast<double>(st.classes);
  if (name == "debug") return st.debug_mode;
  if (name == "binary") return st.binary;
  if (name == "cbow") return st.cbow;
  if (name == "alpha-syn") return st.alpha_syn;
  if (name == "alpha-ant") return st.alpha_ant;
  if (name == "alpha-rel") return st.alpha_rel;
  if (name == "belta-syn") return st.belta_syn;
  if (name == "belta-ant") return st.belta_ant;
  if (name == "belta-rel") return st.belta_rel;
  // ADD_FAILURE marks the test as failed but does not stop it, so a value still has to be
  // returned. A misspelt name in a table therefore shows up as a failure even where 0 is the
  // expected number.
  ADD_FAILURE() << "no setting " << name;
  return 0;
}

// The counterpart of Setting for the options that take file names, with the same handling of an
// unknown name.
std::string Name(const tamarisk::Settings &st, const std::string &name) {
  if (name == "train") return st.train_file;
  if (name == "output") return st.output_file;
  if (name == "triplet") return st.triplet_file;
  if (name == "synonym") return st.synonym_file;
  if (name == "antonym") return st.antonym_file;
  if (name == "save-vocab") return st.save_vocab_file;
  if (name == "read-vocab") return st.read_vocab_file;
  ADD_FAILURE() << "no name " << name;
  return "";
}

// One row of the settings table. A row checks just the settings it lists, so a setting left out of
// both lists may have any value without failing the case.
struct SettingsCase {
  const char *what;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, double>> numbers;  // expected after reading
  std::vector<std::pair<std::string, std::string>> names;
};

}  // namespace

// An empty command line is a request for help, not an error, which is why the status is 0.
TEST(Cli, NoArgumentPrintsExactlyTheUsageText) {
  std::string dir = TempDir();
  RunResult r = RunTamarisk("", dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, kUsage);
  EXPECT_TRUE(DirEntries(dir).empty()) << "the usage text must not touch any file";
}

TEST(Cli, HelpAndVersionAnswerAndExit) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "a b a\n");
  // The last two rows mix help with other arguments. In "-train c.txt -h" the help request wins
  // over a training run, and in "--help -size" it wins over the missing value of -size, which
  // would otherwise end the run with status 1.
  for (const char *args : {"-h", "-help", "--help", "-train c.txt -h", "--help -size"}) {
    SCOPED_TRACE(args);
    RunResult r = RunTamarisk(args, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, kUsage);
    EXPECT_EQ(r.error, "");
  }
  RunResult v = RunTamarisk("--version", dir);
  EXPECT_EQ(v.status, 0);
  // TAMARISK_VERSION is a string literal macro, joined with its neighbours at compile time, so the
  // expected line follows the version of the build.
  EXPECT_EQ(v.output, "tamarisk " TAMARISK_VERSION " (CORVELLE 0.1c command line)\n");
  // As the value of an option it is a file name, not a request.
  RunResult named = RunTamarisk("-train c.txt -min-count 1 -size 2 -iter 1 -threads 1 -debug 0 -output -h", dir);
  EXPECT_EQ(named.status, 0) << named.output;
  EXPECT_TRUE(Exists(dir + "/-h.theta"));
  // The complete listing shows that the run wrote the vectors and their .theta companion and
  // nothing else.
  EXPECT_EQ(DirEntries(dir), (std::vector<std::string>{"-h", "-h.theta", "c.txt"}));
}

// Every option is listed in exactly one of the usage text, the knowledge
// page and the corpus page, and the extra pages give each default the
// settings start from.
TEST(Cli, KnowledgePageListsTheOptionsTheUsageTextLeavesOut) {
  std::string dir = TempDir();
  RunResult k = RunTamarisk("--help-knowledge", dir);
  EXPECT_EQ(k.status, 0);
  EXPECT_EQ(k.error, "");
  RunResult c = RunTamarisk("--help-corpus", dir);
  EXPECT_EQ(c.status, 0);
  EXPECT_EQ(c.error, "");
  EXPECT_TRUE(DirEntries(dir).empty());
  tamarisk::ResetSettings();
  for (const tamarisk::OptionSpec &o : tamarisk::Options()) {
    SCOPED_TRACE(o.name);
    // The tab before the name and the " <" after it make this a whole-name match: the entry for
    // -alpha is not found inside the one for -alpha-syn.
    const std::string entry = std::string("\t") + o.name + " <";
    const bool in_usage = std::string(kUsage).find(entry) != std::string::npos;
    const bool in_corpus = c.output.find(entry) != std::string::npos;
    const size_t at = k.output.find(entry);
    // The three flags are added as integers, so an option listed nowhere gives 0 and one listed on
    // two pages gives 2; both fail.
    EXPECT_EQ(int(in_usage) + int(in_corpus) + int(at != std::string::npos), 1)
        << "in the usage text: " << in_usage << ", on the corpus page: " << in_corpus;
    // Only number options on the knowledge page go on to the default check. File name options have
    // no numeric default, and the other two pages are not examined for theirs here.
    if (at == std::string::npos || tamarisk::TakesFileNames(o)) continue;
    char text[32];
    snprintf(text, sizeof text, "default is %g\n", o.default_value);
    // Compares two positions, both searched from the option's entry: the first "default is" with
    // the expected number, and the first "default is" of any kind. If the entry states a wrong
    // default, the first search runs on to a later entry or finds nothing, and the positions
    // differ.
    EXPECT_EQ(k.output.find(text, at), k.output.find("default is", at)) << "expected " << text;
  }
  // As the value of an option it is a file name.
  WriteFile(dir + "/c.txt", "a b a\n");
  RunResult named = RunTamarisk("-train c.txt -debug 0 -save-vocab --help-knowledge", dir);
  EXPECT_EQ(named.status, 0) << named.output;
  EXPECT_TRUE(Exists(dir + "/--help-knowledge"));
}

// The manual page describes every option of the definitions, each number
// option with the default the definition gives it, and the default as the
// pages write it is the value the settings start from.
TEST(Cli, ManualPageAndPagesGiveTheDefinitionsDefaults) {
  // Reads the page's template from the source tree, so the test needs no installed manual.
  const std::string page = ReadFile(std::string(TAMARISK_SOURCE_DIR) + "/man/tamarisk.1.in");
  for (const tamarisk::OptionSpec &o : tamarisk::Options()) {
    SCOPED_TRACE(o.name);
    std::string tag = ".BI ";
    // The page writes hyphens in roff's escaped form, so -min-count has to be searched for as
    // \-min\-count.
    for (const char *c = o.name; *c != 0; c++) tag += *c == '-' ? std::string("\\-") : std::string(1, *c);
    tag += " \"";
    const size_t at = page.find(tag);
    // This has to be an ASSERT, because the searches and the substr below start at this position.
    ASSERT_NE(at, std::string::npos) << "no paragraph " << tag;
    size_t end = page.size();
    // The paragraph ends at whichever of the three macros comes first after the tag. A macro that
    // does not occur gives npos, the largest size_t, which min discards, and the last paragraph
    // ends with the page.
    for (const char *next : {"\n.TP", "\n.SS", "\n.SH"}) end = std::min(end, page.find(next, at));
    const std::string paragraph = page.substr(at, end - at);
    const std::string text = tamarisk::DefaultText(o);
    // An option without a default text has nothing further to compare; finding its paragraph was
    // enough.
    if (text.empty()) continue;
    // The text has to read back as exactly the same double, so a default rounded for display would
    // fail here.
    EXPECT_EQ(strtod(text.c_str(), nullptr), o.default_value);
    std::string written;
    // Minus signs are escaped like the hyphens of the names: 1e-3 is looked for as 1e\-3.
    for (char c : text) written += c == '-' ? std::string("\\-") : std::string(1, c);
    // The default as a number of its own, not a part of a longer one.
    bool found = false;
    // Goes through the occurrences until one stands free of neighbouring digits. A default of 5 is
    // thus not satisfied by the 5 in "25" or "50", but a later lone 5 in the same paragraph still
    // counts.
    for (size_t p = paragraph.find(written); p != std::string::npos && !found; p = paragraph.find(written, p + 1)) {
      const size_t after = p + written.size();
      // The cast is needed because isdigit is undefined for negative values other than EOF, which
      // a plain char can hold for bytes above 127.
      found = (p == 0 || !isdigit(static_cast<unsigned char>(paragraph[p - 1]))) &&
              (after == paragraph.size() || !isdigit(static_cast<unsigned char>(paragraph[after])));
    }
    EXPECT_TRUE(found && paragraph.find("default") != std::string::npos) << "default " << written << " in:\n"
                                                                         << paragraph;
  }
}

// Runs the program on odd but accepted command lines and checks both streams: the warnings must
// match exactly on standard error, while the run itself goes ahead.
TEST(Cli, DoubtfulArgumentsAreWarnedAboutOnStandardErrorOnly) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "a b a\n");
  WriteFile(dir + "/s.txt", "a b\n");
  // Holds the arguments under test and the complete text expected on standard error, empty when no
  // warning is due.
  struct Case {
    std::string args, warnings;
  };
  // An unknown option takes a following plain value into its warning, as in '-frobnicate 1', but
  // not a following argument that starts with a dash: '-Size' is reported alone although
  // -save-vocab comes next. Out-of-range numbers are reported and still used. Where one row has
  // two doubtful arguments, their warnings come in command line order.
  const Case cases[] = {
      {"", ""},
      // A value that starts with a dash is still a value.
      {"-save-vocab -v.txt", ""},
      {"-cbow 0 -negative 0 -alpha 0.5 -sample 0 -hs 1 -binary 1 -threads 1", ""},
      // A likely typo names the option it was probably meant to be.
      {"-outptu v.txt", "warning: ignoring '-outptu v.txt': -outptu matches no option (did you mean -output?)\n"},
      {"-beta-syn 0.5", "warning: ignoring '-beta-syn 0.5': -beta-syn matches no option (did you mean -belta-syn?)\n"},
      {"stray -Size", "warning: ignoring 'stray': it matches no option\n"
                      "warning: ignoring '-Size': it matches no option (did you mean -size?)\n"},
      {"-frobnicate 1", "warning: ignoring '-frobnicate 1': -frobnicate matches no option\n"},
      {"-negative -4", "warning: -negative -4 is outside the sensible range (0 or more); it is used as given\n"},
      {"-cbow 2", "warning: -cbow 2 is outside the sensible range (0 or 1); it is used as given\n"},
      {"-debug 3", "warning: -debug 3 is outside the sensible range (0 to 2); it is used as given\n"},
      {"-alpha 0", "warning: -alpha 0 is outside the sensible range (above 0); it is used as given\n"},
      {"-threads 0", "warning: -threads 0 is outside the sensible range (1 or more); it is used as given\n"},
      {"-belta-ant -0.5", "warning: -belta-ant -0.5 is outside the sensible range (0 or more); it is used as given\n"},
      {"-sample abc", "warning: -sample 'abc' is not a number; read as 0\n"},
      {"-size 10k", "warning: -size '10k': the text after the number is ignored; read as 10\n"},
      {"-window 5 -window 6", "warning: -window is given more than once; the first value, '5', is used\n"},
      {"-cbow 0 -synonym s.txt", "warning: knowledge files do nothing with -cbow 0: the synonym, antonym and "
                                 "relation objectives run only with CBOW unless -knowledge-sg 1 is given\n"},
      {"-triplet t.txt -classes 2 -save-relation-output r.vec",
       "warning: -save-relation-output writes nothing with -classes: the relation output rows are written only with "
       "vectors\n"},
  };
  // The corpus has just two a's and one b, so the default minimum count of 5 would discard both
  // words.
  const std::string common = "-train c.txt -min-count 1 ";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    // A file to write, or the run is refused.
    const bool saves = c.args.find("-save-vocab") != std::string::npos;
    // A row that already names a vocabulary file must not get a second -save-vocab, since a
    // repeated option brings a warning of its own and would spoil the exact comparison.
    RunResult r = RunTamarisk(common + c.args + (saves ? "" : " -save-vocab /dev/null"), dir);
    EXPECT_EQ(r.status, 0);
    // Equality rather than a search, so that an extra warning fails the case as well as a missing
    // one.
    EXPECT_EQ(r.error, c.warnings);
    EXPECT_EQ(r.output.find("warning"), std::string::npos) << r.output;
    // Reaching this line of output shows that the doubtful argument did not stop the run.
    EXPECT_NE(r.output.find("Starting training using file c.txt\n"), std::string::npos) << r.output;
  }
}

TEST(Cli, ArgPosFindsTheFirstExactMatch) {
  // Positions matter here: index 1 differs from the option in case alone, and the option itself
  // stands at 3 and again at 5.
  std::vector<std::string> store = {"tamarisk", "-Size", "1", "-size", "2", "-size", "3"};
  std::vector<char *> argv;
  for (std::string &s : store) argv.push_back(s.data());
  const int argc = static_cast<int>(store.size());
  // The match at 3 is returned, not the later one at 5, and the differently cased one at 1 is
  // passed over.
  EXPECT_EQ(tamarisk::ArgPos("-size", argc, argv.data()), 3);
  EXPECT_EQ(tamarisk::ArgPos("-Size", argc, argv.data()), 1);
  // A prefix of an option is no match; the answer for a missing text is -1.
  EXPECT_EQ(tamarisk::ArgPos("-siz", argc, argv.data()), -1);
  // Values are compared like options.
  EXPECT_EQ(tamarisk::ArgPos("2", argc, argv.data()), 4);
  // With a count of 1 there is just the program's own name, and it is not found: the search leaves
  // index 0 out.
  EXPECT_EQ(tamarisk::ArgPos("tamarisk", 1, argv.data()), -1);
}

// Calls the settings reader directly, without starting the program, so that conversions can be
// checked on the stored values.
TEST(Cli, SettingsTable) {
  // Expected reals are float literals because the settings are floats: 0.1f widened to double
  // differs from 0.1, and the comparison is exact. Integers stop at the first character that does
  // not fit, so " 42abc" is 42, "3.9" is 3, and "0x10" and "x9" are 0. In the row "-train -size
  // -size 5", the first -size is both the train file's name and the match for the size option,
  // whose value is then the second "-size", read as 0.
  const std::vector<SettingsCase> cases = {
      {"every option",
       {"-size", "7", "-window", "3", "-sample", "1e-4", "-hs", "1", "-negative", "0", "-threads", "0",
        "-iter", "2", "-min-count", "1", "-alpha", "0.2", "-classes", "10", "-debug", "0", "-binary", "1",
        "-cbow", "0", "-alpha-syn", "0.5", "-alpha-ant", "0.25", "-alpha-rel", "0.125", "-belta-syn", "1.5",
        "-belta-ant", "2.5", "-belta-rel", "3.5", "-train", "t", "-output", "o", "-triplet", "tr", "-synonym",
        "sy", "-antonym", "an", "-save-vocab", "sv", "-read-vocab", "rv"},
       {{"size", 7}, {"window", 3}, {"sample", 1e-4f}, {"hs", 1}, {"negative", 0}, {"threads", 0},
        {"iter", 2}, {"min-count", 1}, {"alpha", 0.2f}, {"classes", 10}, {"debug", 0}, {"binary", 1},
        {"cbow", 0}, {"alpha-syn", 0.5f}, {"alpha-ant", 0.25f}, {"alpha-rel", 0.125f}, {"belta-syn", 1.5f},
        {"belta-ant", 2.5f}, {"belta-rel", 3.5f}},
       {{"train", "t"}, {"output", "o"}, {"triplet", "tr"}, {"synonym", "sy"}, {"antonym", "an"},
        {"save-vocab", "sv"}, {"read-vocab", "rv"}}},
      {"integers read like atoi",
       {"-size", " 42abc", "-window", "-3", "-negative", "+7", "-threads", "x9", "-min-count", "", "-hs",
        "\t 5", "-debug", "0x10", "-binary", "3.9", "-cbow", "-0"},
       {{"size", 42}, {"window", -3}, {"negative", 7}, {"threads", 0}, {"min-count", 0}, {"hs", 5},
        {"debug", 0}, {"binary", 3}, {"cbow", 0}},
       {}},
      {"64-bit settings take the 32-bit value widened with its sign",
       {"-size", "2147483647", "-iter", "-1", "-classes", "-2147483648"},
       {{"size", 2147483647.0}, {"iter", -1}, {"classes", -2147483648.0}},
       {}},
      {"reals read like atof and rounded to float",
       {"-alpha", "abc", "-sample", "  2.5e-4xyz", "-alpha-syn", "-1.5", "-alpha-ant", ".5", "-alpha-rel", "0.1",
        "-belta-syn", "7", "-belta-ant", "1e-3e5", "-belta-rel", "+.3."},
       {{"alpha", 0}, {"sample", 2.5e-4f}, {"alpha-syn", -1.5f}, {"alpha-ant", 0.5f}, {"alpha-rel", 0.1f},
        {"belta-syn", 7}, {"belta-ant", 1e-3f}, {"belta-rel", 0.3f}},
       {}},
      {"-cbow 1 alone", {"-cbow", "1"}, {{"alpha", 0.05f}}, {}},
      {"-cbow 0 alone", {"-cbow", "0"}, {{"alpha", 0.025f}}, {}},
      {"-cbow 2 counts as CBOW", {"-cbow", "2"}, {{"alpha", 0.05f}}, {}},
      {"-cbow abc reads 0", {"-cbow", "abc"}, {{"cbow", 0}, {"alpha", 0.025f}}, {}},
      {"-alpha before -cbow 1 wins", {"-alpha", "0.1", "-cbow", "1"}, {{"alpha", 0.1f}}, {}},
      {"-alpha after -cbow 1 wins", {"-cbow", "1", "-alpha", "0.1"}, {{"alpha", 0.1f}}, {}},
      {"-alpha with skip-gram", {"-cbow", "0", "-alpha", "0.3"}, {{"alpha", 0.3f}}, {}},
      {"first occurrence wins", {"-size", "50", "-size", "60", "-train", "a", "-train", "b"}, {{"size", 50}},
       {{"train", "a"}}},
      {"an option name used as a value is still matched as an option",
       {"-train", "-size", "-size", "5"},
       {{"size", 0}},
       {{"train", "-size"}}},
      {"unknown arguments and stray values are ignored",
       {"stray", "-unknown", "5", "-Size", "9", "-size", "8", "--size", "3"},
       {{"size", 8}, {"window", 5}, {"iter", 5}},
       {{"train", ""}}},
      // Last, so that it also shows that the reset undoes every case before.
      {"defaults after a reset (CBOW on, so alpha 0.05)",
       {"-train", "c.txt"},
       {{"size", 100}, {"window", 5}, {"sample", 1e-3f}, {"hs", 0}, {"negative", 5}, {"threads", 12},
        {"iter", 5}, {"min-count", 5}, {"alpha", 0.05f}, {"classes", 0}, {"debug", 2}, {"binary", 0},
        {"cbow", 1}, {"alpha-syn", 0.025f}, {"alpha-ant", 0.001f}, {"alpha-rel", 0.01f}, {"belta-syn", 0.7f},
        {"belta-ant", 0.2f}, {"belta-rel", 0.8f}},
       {{"train", "c.txt"}, {"output", ""}, {"triplet", ""}, {"synonym", ""}, {"antonym", ""},
        {"save-vocab", ""}, {"read-vocab", ""}}},
  };
  for (const SettingsCase &c : cases) {
    SCOPED_TRACE(c.what);
    const tamarisk::Settings st = ReadArgs(c.args);
    // A difference is reported with the setting's name, and the trace adds the row's description;
    // the loop goes on, so one run shows every mismatch.
    for (const auto &[name, value] : c.numbers) EXPECT_EQ(Setting(st, name), value) << name;
    for (const auto &[name, value] : c.names) EXPECT_EQ(Name(st, name), value) << name;
  }
}

// Checks the numbers the program prints at the start, which reveal the values in use after the
// -cbow rule has chosen the learning rate.
TEST(Cli, EchoShowsTheRatesAndWeights) {
  struct Case {
    const char *args;
    const char *echo;
  };
  // Six decimals are printed. A weight of 1e-7 therefore shows as 0.000000 though it is not zero,
  // and 12.3456789 is rounded to 12.345679. The first four rows show that an explicit -alpha beats
  // the default of either model, wherever it stands relative to -cbow.
  const Case cases[] = {
      {"-cbow 1", "alpha:0.050000, alpha_syn:0.025000, alpha_ant:0.001000, alpha_rel:0.010000\n"
                  "belta_syn:0.700000, belta_ant:0.200000, belta_rel:0.800000\n"},
      {"-cbow 0", "alpha:0.025000, alpha_syn:0.025000, alpha_ant:0.001000, alpha_rel:0.010000\n"
                  "belta_syn:0.700000, belta_ant:0.200000, belta_rel:0.800000\n"},
      {"-alpha 0.1 -cbow 1", "alpha:0.100000, alpha_syn:0.025000, alpha_ant:0.001000, alpha_rel:0.010000\n"
                             "belta_syn:0.700000, belta_ant:0.200000, belta_rel:0.800000\n"},
      {"-cbow 1 -alpha 0.1", "alpha:0.100000, alpha_syn:0.025000, alpha_ant:0.001000, alpha_rel:0.010000\n"
                             "belta_syn:0.700000, belta_ant:0.200000, belta_rel:0.800000\n"},
      {"-alpha-syn 0.3333 -alpha-ant 2 -alpha-rel abc -belta-syn 1e-7 -belta-ant -0.5 -belta-rel 12.3456789",
       "alpha:0.050000, alpha_syn:0.333300, alpha_ant:2.000000, alpha_rel:0.000000\n"
       "belta_syn:0.000000, belta_ant:-0.500000, belta_rel:12.345679\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    std::string dir = TempDir();
    // Naming a vocabulary file gives the run something to write; without any output it would be
    // refused before the expected text is complete.
    RunResult r = RunTamarisk(std::string(c.args) + " -save-vocab v", dir);
    // Without -train the run goes on to the vocabulary stage and stops there.
    EXPECT_EQ(r.output, std::string(c.echo) +
                            "Starting training using file \n"
                            "train_file:  \n"
                            "ERROR: training data file not found!\n");
    EXPECT_EQ(r.status, 1);
  }
}

TEST(Cli, OptionInLastPositionIsAMissingArgument) {
  struct Case {
    const char *args;
    const char *option;
  };
  // None of these rows has its c.txt created. The missing value is reported all the same, so the
  // arguments are checked before the corpus is opened.
  const Case cases[] = {
      {"-train c.txt -iter", "-iter"},
      // -size is looked up first and found last, before -output is read.
      {"-train c.txt -output -size", "-size"},
      {"-size", "-size"},
      {"-iter 3 -train", "-train"},
      {"-train c.txt -alpha", "-alpha"},
      {"-train c.txt -cbow 1 -belta-rel", "-belta-rel"},
      {"-train c.txt -classes", "-classes"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    std::string dir = TempDir();
    RunResult r = RunTamarisk(c.args, dir);
    // The whole output is this one line: neither the settings echo nor the usage text may come
    // before it.
    EXPECT_EQ(r.output, std::string("Argument missing for ") + c.option + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(DirEntries(dir).empty());
  }
}

// Uses long paths for the corpus, the vectors and the vocabulary in one run, then reads the
// results back to see that no name was cut short.
TEST(Cli, FileNamesOfAnyLengthWork) {
  // Paths of over 100 and over 255 characters, through nested directories
  // (one name of a path may have at most 255 bytes).
  for (int depth : {1, 3}) {
    SCOPED_TRACE(depth);
    std::string dir = TempDir();
    std::string deep = dir;
    for (int d = 0; d < depth; d++) {
      // A level adds a slash and 90 equal letters, so three levels add 273 characters while each
      // single name stays below the 255-byte limit. The directories are made from the outside in,
      // because mkdir does not create missing parents.
      deep += "/" + std::string(90, static_cast<char>('a' + d));
      ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    // The total also depends on the length of the temporary directory's path, so the premise of
    // the test is checked before it is relied on.
    ASSERT_GT(deep.size(), depth == 1 ? 100u : 255u);
    // Three lines with aa three times, bb twice and cc once; the line ends are counted as the word
    // </s>, which gives the four vocabulary entries expected below.
    const std::string corpus = WriteFile(deep + "/corpus-with-a-long-name.txt", "aa bb cc\naa bb\naa\n");
    RunResult r = RunTamarisk("-train " + corpus + " -output " + deep + "/v.txt -save-vocab " + deep +
                                  "/vocab.txt -min-count 1 -size 4 -iter 1 -threads 1",
                              dir);
    EXPECT_EQ(r.status, 0) << r.output;
    // The echoed path must be complete, followed by the space and newline that the program prints
    // after it.
    EXPECT_NE(r.output.find("train_file: " + corpus + " \n"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(deep + "/vocab.txt"), "</s> 3\naa 3\nbb 2\ncc 1\n");
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // prefix test. The header "4 4" stands for four words of size 4.
    EXPECT_EQ(ReadFile(deep + "/v.txt").rfind("4 4\n", 0), 0u);
    EXPECT_EQ(LineCount(ReadFile(deep + "/v.txt.theta")), 5);  // a header and the 4 words
  }
}

// Such values must end the run instead of being cut to their low 32 bits: 5000000000 would
// otherwise quietly become 705032704.
TEST(Cli, IntegersOutsideThirtyTwoBitsAreRefused) {
  struct Case {
    const char *option;
    const char *value;
  };
  // Two rows lie one step outside the range: 2147483648 above it and -2147483649 below it. The
  // 23-digit value does not fit 64 bits either. In the last row the leading space and the trailing
  // x are of the kind the lenient reading accepts, but the number between them is still too small;
  // its low 32 bits are zero, so truncation would have looked like a plain 0.
  const Case cases[] = {{"-size", "5000000000"},
                        {"-iter", "-2147483649"},
                        {"-window", "2147483648"},
                        {"-classes", "99999999999999999999999"},
                        {"-min-count", " -4294967296x"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    std::string dir = TempDir();
    // The quotes keep a value with a leading space together as one argument.
    RunResult r = RunTamarisk(std::string("-train c.txt ") + c.option + " '" + c.value + "'", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output.rfind(std::string("Value out of range for ") + c.option, 0), 0u) << r.output;
    // The first newline is also the last character, so the message is a single line and nothing
    // follows it.
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
  }
}

// The lenient reading through the shared number reader, on the texts where
// a whole-number and a real reading (or a strict and a lenient one) part.
TEST(Cli, TrainerNumbersAreTheStartOfTheText) {
  // One text with its two readings, since the same characters can mean different numbers to an
  // integer option and to a real one.
  struct Case {
    const char *text;
    double size;   // an int option
    double alpha;  // a real one, rounded to float
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The readings part at exponents and hexadecimal: "1e99" is 1 as an integer, which stops at the
  // e, but infinity as a real, being too large for a float. "0x10" is 0 as an integer and 16 as a
  // real. Text without a number gives 0, except that "nan" is a value for the real option.
  const Case cases[] = {
      {"5x", 5, 5},         {"1e99", 1, inf},  {"-1", -1, -1}, {"nan", 0, std::nan("")},
      {"0x10", 0, 16},      {" 7", 7, 7},      {"+3", 3, 3},   {"", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    const tamarisk::Settings st = ReadArgs({"-size", c.text, "-alpha", c.text});
    EXPECT_EQ(static_cast<double>(st.layer1_size), c.size);
    // NaN is unequal even to itself, so it needs a test of its own; EXPECT_EQ would fail on the
    // correct result.
    if (std::isnan(c.alpha)) {
      EXPECT_TRUE(std::isnan(st.alpha)) << st.alpha;
    } else {
      EXPECT_EQ(static_cast<double>(st.alpha), c.alpha);
    }
  }
}

// The options added since the first release read their numbers as the tools
// do: the whole text, within the option's range, or one refusal naming it.
TEST(Cli, AddedNumberOptionsRefuseWhatIsNotANumberInRange) {
  // The value matters for accepted rows; refused ones carry a 0 that is not looked at as long as
  // the refusal arrives.
  struct Case {
    const char *option, *text;
    const char *refusal;  // nullptr: accepted
    long long value;
  };
  // The refusals come in two forms. "not '...'" means the text is no number of the wanted kind,
  // and "is out of range" means it is one but lies outside the limits. So "1e99" is not a whole
  // number for -seed, yet a number out of range for -noise-power. A leading space or plus sign is
  // accepted, as in " 7" and "+3", while trailing text is not.
  const Case cases[] = {
      {"-seed", "5x", "-seed wants a whole number of at least -1, not '5x'", 0},
      {"-seed", "1e99", "-seed wants a whole number of at least -1, not '1e99'", 0},
      {"-seed", "-2", "-seed wants a whole number of at least -1: '-2' is out of range", 0},
      {"-seed", "99999999999999999999", "-seed wants a whole number of at least -1: '99999999999999999999' is out of range", 0},
      {"-seed", "-1", nullptr, -1},
      {"-seed", "+3", nullptr, 3},
      {"-checkpoint", "-1", "-checkpoint wants a whole number from 0 to 2147483647: '-1' is out of range", 0},
      {"-checkpoint", "2147483648", "-checkpoint wants a whole number from 0 to 2147483647: '2147483648' is out of range", 0},
      {"-checkpoint", " 7", nullptr, 7},
      {"-knowledge-sample", "nan", "-knowledge-sample wants a whole number from 0 to 2147483647, not 'nan'", 0},
      {"-knowledge-sample", "0x10", "-knowledge-sample wants a whole number from 0 to 2147483647, not '0x10'", 0},
      {"-unique-pairs", "2", "-unique-pairs wants a whole number from 0 to 1: '2' is out of range", 0},
      {"-unique-pairs", "1", nullptr, 1},
      {"-knowledge-sg", "", "-knowledge-sg wants a whole number from 0 to 1, not ''", 0},
      {"-resume", "1.0", "-resume wants a whole number from 0 to 1, not '1.0'", 0},
      {"-update-vocab", "-1", "-update-vocab wants a whole number from 0 to 1: '-1' is out of range", 0},
      {"-noise-power", "5x", "-noise-power wants a number from 0 to 1, not '5x'", 0},
      {"-noise-power", "1e99", "-noise-power wants a number from 0 to 1: '1e99' is out of range", 0},
      {"-noise-power", "-0.1", "-noise-power wants a number from 0 to 1: '-0.1' is out of range", 0},
      {"-init-scale", "0", "-init-scale wants a number from 0.01 to 100: '0' is out of range", 0},
      {"-init-scale", "1e400", "-init-scale wants a number from 0.01 to 100: '1e400' is out of range", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.option) + " '" + c.text + "'");
    try {
      const tamarisk::Settings st = ReadArgs({c.option, c.text});
      // Reached when ReadArgs did not throw, so a row that expects a refusal fails at this point.
      EXPECT_EQ(c.refusal, nullptr) << "accepted";
      const std::string o = c.option;
      // Only the options with an accepted row are mapped to their fields. Another option falls
      // through to -99, so a new accepted row for it fails until its field is added here.
      const long long got = o == "-seed"                ? st.seed
                            : o == "-checkpoint"        ? st.checkpoint
                            : o == "-knowledge-sample"  ? st.knowledge_sample
                            : o == "-unique-pairs"      ? st.unique_pairs
                                                        : -99;
      EXPECT_EQ(got, c.value);
    } catch (const tamarisk::Error &e) {
      // Stops the test if an accepted row was refused, since the line below builds a string from
      // the refusal and must not be given a null pointer.
      ASSERT_NE(c.refusal, nullptr) << e.what();
      EXPECT_EQ(std::string(e.what()), std::string("ERROR: ") + c.refusal);
    }
  }
  // 0.5 and 2 have exact float representations, so the stored values can be compared without a
  // tolerance.
  const tamarisk::Settings real_ones = ReadArgs({"-noise-power", "0.5", "-init-scale", "2"});
  EXPECT_EQ(real_ones.noise_power, 0.5f);
  EXPECT_EQ(real_ones.init_scale, 2.0f);
  // From the program: the one line, status 1, nothing written.
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "a b a\n");
  // Apart from the seed this is a valid command that would write v.txt, so the bad number alone
  // explains the refusal.
  RunResult r = RunTamarisk("-train c.txt -min-count 1 -save-vocab v.txt -seed 5x", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "ERROR: -seed wants a whole number of at least -1, not '5x'\n");
  // The corpus is still the sole entry: the refusal came before the vocabulary file was created.
  EXPECT_EQ(DirEntries(dir), std::vector<std::string>{"c.txt"});
}
