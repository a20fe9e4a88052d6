/*
 * Checks how a command line becomes typed values, messages and an exit status, and how the same
 * option declarations give the usage text and a tab-separated listing. A helper declares a fixed
 * set of options on a fresh CommandLine, parses one argument list and returns what came of it, so
 * table tests can compare values, output and messages together. The layout test asks CommandLine
 * for its texts without parsing. The last tests cover word splitting, reading a text file, and
 * refusing outputs that collide with an input or each other.
 */
#include "tool/options.h"

#include <gtest/gtest.h>

#include <climits>

#include "tool/files.h"
#include "tool/text.h"
#include <unistd.h>

#include "test_util.h"

namespace tamarisk::tool {
namespace {

// Holds both the variables the options write to and the outcome of the parse. The initial values
// double as the defaults that CommandLine prints, so changing the 7 of count also means changing
// kUsage and kDefinitions.
struct Parsed {
  // Empty when parsing leaves the program to go on; 0 after a request such as -h has been
  // answered, 1 after a refusal.
  std::optional<int> status;
  std::string out, err;
  std::string text;
  std::vector<std::string> list, rest;
  long long count = 7;
  double rate = 0.5;
  long long secret = 3;
  std::string mode = "fast";
};

// The usage and the definitions of ParseArgs's options.
const char kUsage[] =
    "usage: prog\n"
    "  -text T   a text (-old is its old name)\n"
    "  -list L   a list,\n"
    "            given often\n"
    "  -count N  a count (default 7)\n"
    "  -rate X   a rate of 0.5\n"
    "  -mode M   how (default fast)\n"
    "the end\n";
// One line per option in the order of declaration, its fields parted by tabs: name, kind, default,
// lowest, highest, shown or hidden, old name, choices. A field without a value keeps its tab, so
// the positions stay fixed.
const char kDefinitions[] =
    "-text\ttext\t\t\t\tshown\t-old\t\n"
    "-list\tlist\t\t\t\tshown\t\t\n"
    "-count\tint\t7\t1\t100\tshown\t\t\n"
    "-rate\treal\t0.5\t0\t1\tshown\t\t\n"
    "-secret\tint\t3\t0\t\thidden\t\t\n"
    "-mode\tchoice\tfast\t\t\tshown\t\tfast,slow,off\n";

// The options write through pointers into p, so p has to stay in place until Parse has returned.
Parsed ParseArgs(const std::vector<std::string> &args, bool positional = false) {
  Parsed p;
  CommandLine cl("prog", "usage: prog\n", "the end\n");
  cl.Text("-text", &p.text, {"T", "a text"}).List("-list", &p.list, {"L", "a list,\ngiven often"});
  // Where the help text holds {default}, the value goes there and no "(default ...)" is added: the
  // usage reads "a rate of 0.5".
  cl.Integer("-count", &p.count, 1, 100, {"N", "a count"}).Real("-rate", &p.rate, 0, 1, {"X", "a rate of {default}"});
  // LLONG_MAX stands for no upper bound: the message says "at least 0" and the listing leaves that
  // field empty. A hidden option is still parsed and listed, but does not widen the usage column:
  // "-count N" gives 2 + 8 + 2 = 12, where "-secret N" would give 13.
  cl.Integer("-secret", &p.secret, 0, LLONG_MAX, {"N", "not in the usage", nullptr, true});
  cl.Choice("-mode", &p.mode, {"fast", "slow", "off"}, {"M", "how"});
  cl.Alias("-old", "-text");
  if (positional) cl.Positional(&p.rest);
  // The messages are the sink's and the refusal is the status: the program
  // writes both as its standard error.
  CollectingSink sink("prog");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const std::optional<Status> done = cl.Parse(args, sink);
  p.out = testing::internal::GetCapturedStdout();
  // Fetching the text also ends the capture. Messages must go through the sink, so anything
  // written directly to standard error fails here.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  if (done) p.status = ExitStatus(*done, sink);
  // Read after ExitStatus, which is given the same sink, so that what it reports there is
  // included.
  p.err = sink.Text();
  return p;
}

TEST(CommandLine, AnswersAsEveryToolDoes) {
  const std::string version = std::string("prog ") + Version() + "\n";
  const struct {
    std::vector<std::string> args;
    std::optional<int> status;
    std::string out, err;
  } cases[] = {
      {{}, 0, kUsage, ""},
      {{"-h"}, 0, kUsage, ""},
      {{"-text", "a", "-help"}, 0, kUsage, ""},
      {{"--help"}, 0, kUsage, ""},
      {{"--version"}, 0, version, ""},
      {{"--list-options"}, 0, kDefinitions, ""},
      {{"-x", "1"}, 1, "", "prog: unknown option -x\nRun 'prog -h' for the usage.\n"},
      {{"-cuont", "1"}, 1, "", "prog: unknown option -cuont (did you mean -count?)\nRun 'prog -h' for the usage.\n"},
      {{"-lisst", "1"}, 1, "", "prog: unknown option -lisst (did you mean -list?)\nRun 'prog -h' for the usage.\n"},
      {{"-elsewhere", "1"}, 1, "", "prog: unknown option -elsewhere\nRun 'prog -h' for the usage.\n"},
      {{"-text"}, 1, "", "prog: Argument missing for -text\n"},
      {{"-text", "a", "-text", "b"}, 1, "", "prog: -text given twice; it takes one value\n"},
      {{"-old", "a", "-text", "b"}, 1, "", "prog: -old is the old name of -text, which it stands for\n"
                                           "prog: -text given twice; it takes one value\n"},
      {{"-count", "0"}, 1, "", "prog: -count wants a whole number from 1 to 100: '0' is out of range\n"},
      {{"-count", "99999999999999999999"}, 1, "",
       "prog: -count wants a whole number from 1 to 100: '99999999999999999999' is out of range\n"},
      {{"-count", "3x"}, 1, "", "prog: -count wants a whole number from 1 to 100, not '3x'\n"},
      {{"-rate", "1e999"}, 1, "", "prog: -rate wants a number from 0 to 1: '1e999' is out of range\n"},
      {{"-rate", "nan"}, 1, "", "prog: -rate wants a number from 0 to 1, not 'nan'\n"},
      {{"-secret", "-1"}, 1, "", "prog: -secret wants a whole number of at least 0: '-1' is out of range\n"},
      {{"-mode", "quick"}, 1, "", "prog: -mode wants fast, slow or off, not 'quick'\n"},
      {{"-mode", "slow"}, std::nullopt, "", ""},
      {{"-list", "a", "-list", "b", "-count", "5"}, std::nullopt, "", ""},
  };
  for (const auto &c : cases) {
    const Parsed p = ParseArgs(c.args);
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Compares optionals: an empty status equals only an empty one, so status 0 does not pass for
    // a parse that should let the program go on.
    EXPECT_EQ(p.status, c.status);
    EXPECT_EQ(p.out, c.out);
    EXPECT_EQ(p.err, c.err);
  }
}

TEST(CommandLine, ListsAccumulateAliasesAndPositionalsFill) {
  // A repeated -list adds to its list, while a repeated -text is refused as given twice.
  Parsed p = ParseArgs({"-list", "a", "-old", "t", "-list", "b", "-count", "5", "-rate", "0.25"});
  // Tests whether a status is present, not its value: a status of 0 would fail here too.
  ASSERT_FALSE(p.status);
  EXPECT_EQ(p.list, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p.text, "t");
  EXPECT_EQ(p.count, 5);
  EXPECT_EQ(p.rate, 0.25);
  EXPECT_EQ(p.err, "prog: -old is the old name of -text, which it stands for\n");
  // From the first argument that is not an option on, all are positional.
  p = ParseArgs({"-count", "2", "vec", "-h", "-x"}, true);
  ASSERT_FALSE(p.status);
  EXPECT_EQ(p.rest, (std::vector<std::string>{"vec", "-h", "-x"}));
  // The "--" ends the options and is dropped itself, so -x arrives as a positional argument
  // instead of an unknown option.
  p = ParseArgs({"--", "-x"}, true);
  EXPECT_EQ(p.rest, (std::vector<std::string>{"-x"}));
}

// The layouts the usage takes: a default that depends on something else,
// a tag too wide for the column, a note that would run far past the 80th
// column, and the trainer's layout that tamarisk-mpi continues.
TEST(CommandLine, UsageLayouts) {
  long long n = 4, wide = 1, far = 2;
  std::string mode;
  // The text starts after 11 columns, so it ends at 81; with " (default 2)" behind it the line
  // would reach 93, hence the note on a line of its own.
  const std::string long_text(70, 'x');
  CommandLine cl("prog", "head\n");
  // The third string replaces the value 4 in the usage.
  cl.Integer("-n", &n, 0, 9, {"N", "a count", "the number of cores"});
  cl.Integer("-a-very-long-option-name", &wide, 0, 9, {"NUMBER", "wide"});
  cl.Integer("-far", &far, 0, 9, {"N", long_text.c_str()});
  // The heading lands between the options declared before and after it, and both groups share one
  // text column, set by "-mode M": 2 + 7 + 2 = 11.
  cl.Section("more:");
  cl.Text("-mode", &mode, {"M", "how; default is {default}", "by the input"});
  EXPECT_EQ(cl.Usage(),
            "head\n"
            "  -n N     a count (default: the number of cores)\n"
            "  -a-very-long-option-name NUMBER\n"
            "           wide (default 1)\n"
            "  -far N   " + long_text + "\n"
            "           (default 2)\n"
            "more:\n"
            "  -mode M  how; default is by the input\n");
  // A default that depends on something else is no value of its own.
  EXPECT_EQ(cl.Definitions().substr(0, cl.Definitions().find('\n')), "-n\tint\t\t0\t9\tshown\t\t");
  // In this style the tag and its text stand on separate lines, and a line feed in the text
  // repeats the two-tab indent.
  CommandLine trainer("prog", "", "", UsageStyle::kTrainer);
  trainer.Integer("-n", &n, 1, 9, {"<int>", "Words per round;\ndefault is {default}"});
  EXPECT_EQ(trainer.Entries(), "\t-n <int>\n\t\tWords per round;\n\t\tdefault is 4\n");
}

TEST(ToolText, SplitsWordsAndFieldsAndSkipsAByteOrderMark) {
  // With true, commas separate words as blanks do, and a run of separators yields no empty word.
  EXPECT_EQ(SplitWords(" a,b\tc\n,,d ", true), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitWords("a,b c", false), (std::vector<std::string>{"a,b", "c"}));
  // Neither the leading tab, the double space nor the carriage return of a CRLF line ending makes
  // a field or stays in one.
  const auto f = SplitFields("\tx  y\r");
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[1], "y");
  const std::string dir = tamarisk_test::TempDir();
  // The escape \xBF ends only because "g" is no hexadecimal digit; a word starting with a to f
  // would be drawn into it.
  tamarisk_test::WriteFile(dir + "/bom.txt", "\xEF\xBB\xBFgod deity\n");
  std::string data, error;
  CollectingSink sink("prog");
  ASSERT_TRUE(ReadTextFile(sink, dir + "/bom.txt", &data, &error)) << error;
  EXPECT_EQ(sink.Text(), "prog: " + dir + "/bom.txt: a UTF-8 byte-order mark at the start, skipped\n");
  EXPECT_EQ(data, "god deity\n");
}

TEST(ToolFiles, NoOutputNamesAnInputOrAnotherOutput) {
  const std::string dir = tamarisk_test::TempDir();
  tamarisk_test::WriteFile(dir + "/in", "x");
  // Gives the input a second name, so comparing path strings alone would miss the collision.
  ASSERT_EQ(symlink((dir + "/in").c_str(), (dir + "/link").c_str()), 0);
  // Two outputs can collide before either exists, as "/new" and "/./new" do, while /dev/null may
  // be named twice since nothing written there remains.
  const struct {
    std::vector<NamedFile> outputs;
    std::string error;  // empty: accepted
  } cases[] = {
      {{{"-o", dir + "/out"}}, ""},
      {{{"-o", dir + "/in"}}, "-o names the same file as -i: " + dir + "/in; the input would be replaced"},
      {{{"-o", dir + "/link"}}, "-o names the same file as -i: " + dir + "/link; the input would be replaced"},
      {{{"-o", dir + "/../" + dir.substr(dir.rfind('/') + 1) + "/in"}}, "-o names the same file as -i: " + dir +
                                                                            "/../" + dir.substr(dir.rfind('/') + 1) +
                                                                            "/in; the input would be replaced"},
      {{{"-a", dir + "/new"}, {"-b", dir + "/./new"}},
       "-a and -b name the same file " + dir + "/./new; only the one written last would remain"},
      {{{"-a", "/dev/null"}, {"-b", "/dev/null"}}, ""},
  };
  for (const auto &c : cases) {
    // Fresh for each case, so an accepted one must leave it empty.
    std::string error;
    EXPECT_EQ(CheckDistinctFiles({{"-i", dir + "/in"}}, c.outputs, &error), c.error.empty()) << c.error;
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace tamarisk::tool
