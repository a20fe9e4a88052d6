// Every program answers the same requests the same way: no arguments and
// -h, -help, --help print the usage on standard output with status 0;
// --version prints "PROGRAM VERSION" with status 0; an unknown option is a
// message on standard error with status 1 (the trainers keep their own
// fixed reading: an unknown argument is ignored with a warning, and a run
// that then writes nothing fails).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

struct Program {
  std::string name, binary;
  std::string usage_start;  // the first bytes of the usage text
  bool trainer;
  std::string environment = "";  // before the command
};

std::vector<Program> Programs() {
  std::vector<Program> p = {{"tamarisk", TAMARISK_BINARY, "CORVELLE v 0.1c\n", true},
                            {"tamarisk-lexicon", LEXICON_BINARY, "tamarisk-lexicon: knowledge files", false}};
#ifdef TAMARISK_MPI_BINARY
  // The MPI library's own allocations outlive the process: LeakSanitizer
  // would report them (as in the MPI tests).
  p.push_back({"tamarisk-mpi", TAMARISK_MPI_BINARY, "CORVELLE v 0.1c\n", true,
               "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" "});
#endif
#ifdef EVAL_BINARY
  p.push_back({"tamarisk-eval", EVAL_BINARY, "usage: tamarisk-eval ", false});
  p.push_back({"tamarisk-neighbours", NEIGHBOURS_BINARY, "usage: tamarisk-neighbours ", false});
  p.push_back({"tamarisk-plot", PLOT_BINARY, "usage: tamarisk-plot ", false});
  p.push_back({"tamarisk-refine", REFINE_BINARY, "usage: tamarisk-refine ", false});
#endif
#ifdef PREPARE_BINARY
  p.push_back({"tamarisk-prepare", PREPARE_BINARY, "tamarisk-prepare: ", false});
#endif
  return p;
}

struct Output {
  int status;
  std::string out, err;
};

Output Ask(const Program &p, const std::string &args) {
  const std::string dir = tamarisk_test::TempDir();
  auto r = tamarisk_test::RunShell("cd '" + dir + "' && " + p.environment + "'" + p.binary + "' " + args + " 2>err");
  return {r.status, r.output, tamarisk_test::ReadFile(dir + "/err")};
}

TEST(Programs, HelpVersionAndUnknownOptionAlike) {
  for (const Program &p : Programs()) {
    SCOPED_TRACE(p.name);
    const Output usage = Ask(p, "");
    EXPECT_EQ(usage.status, 0);
    EXPECT_EQ(usage.out.rfind(p.usage_start, 0), 0u) << usage.out;
    EXPECT_EQ(usage.err, "");
    for (const char *help : {"-h", "-help", "--help"}) {
      const Output h = Ask(p, help);
      EXPECT_EQ(h.status, 0) << help;
      EXPECT_EQ(h.out, usage.out) << help;
      EXPECT_EQ(h.err, "") << help;
    }
    const Output version = Ask(p, "--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind(p.name + " " TAMARISK_VERSION, 0), 0u) << version.out;
    EXPECT_EQ(version.err, "");
    const Output unknown = Ask(p, "-bogus 1");
    EXPECT_EQ(unknown.status, 1);
    if (p.trainer) {
      EXPECT_EQ(unknown.err.rfind("warning: ignoring '-bogus 1'", 0), 0u) << unknown.err;
    } else {
      EXPECT_EQ(unknown.out, "");
      EXPECT_EQ(unknown.err, p.name + ": unknown option -bogus\nRun '" + p.name + " -h' for the usage.\n");
    }
  }
}

}  // namespace

#ifdef EVAL_BINARY
namespace {

// A pair file that starts with a UTF-8 byte-order mark keeps its first
// pair, with a note naming the file, in every tool that reads pair files.
TEST(Programs, PairFilesWithAByteOrderMarkKeepTheirFirstLine) {
  const std::string dir = tamarisk_test::TempDir();
  tamarisk_test::WriteFile(dir + "/v.vec", "3 2\ngod 1 0 \ndeity 0.9 0.1 \nman 0 1 \n");
  tamarisk_test::WriteFile(dir + "/bom.txt", "\xEF\xBB\xBFgod deity\n");
  tamarisk_test::WriteFile(dir + "/rel.vec", "1 2\nup 1 0 \n");
  tamarisk_test::WriteFile(dir + "/bom3.txt", "\xEF\xBB\xBFgod up deity\n");
  const struct {
    std::string command, shows;  // `shows`: on standard error, that the pair was read
  } cases[] = {
      {"'" EVAL_BINARY "' -vectors v.vec -heldout-synonym bom.txt", "held-out lexicon check"},
      {"'" EVAL_BINARY "' -vectors v.vec -triplet bom3.txt -relation-vectors rel.vec", "link prediction on 1 triplets"},
      {"'" PLOT_BINARY "' -vectors v.vec -words god,deity,man -synonym bom.txt -output p.svg",
       "3 words, 1 synonym and 0 antonym pairs"},
      {"'" REFINE_BINARY "' -vectors v.vec -synonym bom.txt -output r.vec", "1 distinct pairs kept, 0 with an unknown"},
  };
  for (const auto &c : cases) {
    auto r = tamarisk_test::RunShell("cd '" + dir + "' && " + c.command + " 2>&1 >/dev/null");
    EXPECT_EQ(r.status, 0) << c.command << "\n" << r.output;
    EXPECT_NE(r.output.find(".txt: a UTF-8 byte-order mark at the start, skipped"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.shows), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("left out"), std::string::npos) << r.output;
  }
}

// Rows a tool cannot use are counted and the first named; numbers a float
// cannot hold are "out of range"; a text file whose header gives another
// dimension says so instead of reading as binary.
TEST(Programs, EvalNamesTheFaultsOfAVectorFile) {
  const std::string dir = tamarisk_test::TempDir();
  const struct {
    std::string vectors;
    int status;
    std::vector<std::string> messages;
  } cases[] = {
      {"4 2\na 1 0 \nb nan 1 \nc inf 0 \nd 0 1 \n", 0,
       {"v.vec: 2 rows with a NaN or infinite value, left out (the first: b)"}},
      {"4 2\na 1 0 \nb 0 1 \na 0 1 \nb 1 1 \n", 0,
       {"v.vec: 2 rows repeat an earlier word, the first row of each is used (the first: a)"}},
      {"2 2\na 1 0 \nb 1e39 1 \n", 1,
       {"v.vec: not a word-vector file: record 2 (b): value 1 of 2 is out of range for a float: 1e39"}},
      {"2 3\na 1 0 \nb 0 1 \n", 1,
       {"v.vec: not a word-vector file: text form, but record 1 holds 2 values where the header announces 3"}},
  };
  for (const auto &c : cases) {
    tamarisk_test::WriteFile(dir + "/v.vec", c.vectors);
    auto r = tamarisk_test::RunShell("cd '" + dir + "' && '" EVAL_BINARY "' -vectors v.vec -neighbours a 2>&1 >/dev/null");
    EXPECT_EQ(r.status, c.status) << c.vectors << r.output;
    for (const std::string &m : c.messages)
      EXPECT_NE(r.output.find("tamarisk-eval: " + m + "\n"), std::string::npos) << c.vectors << r.output;
  }
}

}  // namespace
#endif
