// Every program answers the same requests the same way: no arguments and
// -h, -help, --help print the usage on standard output with status 0;
// --version prints "PROGRAM VERSION" with status 0; an unknown option is a
// message on standard error with status 1 (the trainers keep their own
// fixed reading: an unknown argument is ignored with a warning, and a run
// that then writes nothing fails).
#include <gtest/gtest.h>

#include <algorithm>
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
  p.push_back({"tamarisk-explore", EXPLORE_BINARY, "usage: tamarisk-explore ", false});
#endif
#ifdef CONVERT_BINARY
  p.push_back({"tamarisk-convert", CONVERT_BINARY, "usage: tamarisk-convert ", false});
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

// A write to standard output that fails (a full device, a closed
// descriptor) is an error of every program: one line on standard error and
// status 1, never a success with the text lost.
TEST(Programs, AFailedWriteToStandardOutputIsAnError) {
  const struct {
    std::string redirect, reason;
  } outputs[] = {{">/dev/full", "No space left on device"}, {">&-", "Bad file descriptor"}};
  for (const Program &p : Programs()) {
    for (const char *args : {"", "--version"}) {
      for (const auto &o : outputs) {
        SCOPED_TRACE(p.name + " " + args + " " + o.redirect);
        const Output r = Ask(p, std::string(args) + " " + o.redirect);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, p.name + ": cannot write to standard output: " + o.reason + "\n");
      }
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
       {"v.vec: not a word-vector file: line 3 (b): value 1 of 2 is out of range for a float: 1e39"}},
      {"2 3\na 1 0 \nb 0 1 \n", 1,
       {"v.vec: not a word-vector file: text form, but line 2 holds 2 values where the header announces 3"}},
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
// The same in the middle of real work, and a file the program opens while
// standard output is closed never receives what it prints.
TEST(Programs, WorkWithAFailingStandardOutputEndsInAnError) {
  const std::string dir = tamarisk_test::TempDir();
  tamarisk_test::WriteFile(dir + "/v.vec", "3 2\ngod 1 0 \ndeity 0.9 0.1 \nman 0 1 \n");
  tamarisk_test::WriteFile(dir + "/c.txt", tamarisk_test::CorpusHead(200));
  const struct {
    std::string command, message;
  } cases[] = {
      {"'" TAMARISK_BINARY "' -train c.txt -output out.vec -size 8 -iter 1 -threads 1 -min-count 2",
       "tamarisk: cannot write to standard output: "},
      {"'" NEIGHBOURS_BINARY "' v.vec god man", "tamarisk-neighbours: cannot write to standard output: "},
      // Without the check, a word list that never ends is answered forever.
      {"yes god | timeout 20 '" NEIGHBOURS_BINARY "' v.vec", "tamarisk-neighbours: cannot write to standard output: "},
      {"'" EVAL_BINARY "' -vectors v.vec -neighbours god -json out.json", "standard output"},
  };
  for (const auto &c : cases) {
    for (const char *redirect : {">/dev/full", ">&-"}) {
      SCOPED_TRACE(c.command + " " + redirect);
      auto r = tamarisk_test::RunShell("cd '" + dir + "' && rm -f out.* && " + c.command + " " + redirect + " 2>err");
      EXPECT_EQ(r.status, 1);
      const std::string err = tamarisk_test::ReadFile(dir + "/err");
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
      // The result files hold what they should, nothing of standard output.
      if (tamarisk_test::Exists(dir + "/out.vec")) {
        tamarisk::VectorTable table;
        std::string error;
        EXPECT_TRUE(tamarisk::ReadVectorFile(dir + "/out.vec", &table, &error)) << error;
        EXPECT_EQ(table.dim, 8);
      }
      if (tamarisk_test::Exists(dir + "/out.json")) {
        EXPECT_EQ(tamarisk_test::ReadFile(dir + "/out.json").substr(0, 1), "{");
      }
    }
  }
}

// Words read from standard input: a word longer than any word of the
// vectors can be, or a read that fails, is an error, not the end of the
// input.
TEST(Programs, NeighboursRefusesAnInputThatIsNoWordList) {
  const std::string dir = tamarisk_test::TempDir();
  tamarisk_test::WriteFile(dir + "/v.vec", "3 2\ngod 1 0 \ndeity 0.9 0.1 \nman 0 1 \n");
  const struct {
    std::string input, out, err;
    int status;
  } cases[] = {
      {"</dev/zero", "",
       "standard input: a word of more than 4096 bytes, longer than any word of the vectors: not a list of words", 1},
      {"<.", "", "standard input: read error: Is a directory", 1},
      {"<c.txt", "god\n   0.9939  deity\n   0.0000  man\nnosuchwordatall\n  (not in the vocabulary)\n", "", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    tamarisk_test::WriteFile(dir + "/c.txt", " god\t nosuchwordatall\n");
    auto r = tamarisk_test::RunShell("cd '" + dir + "' && timeout 20 '" NEIGHBOURS_BINARY "' v.vec " + c.input + " 2>err");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, c.out);
    const std::string err = tamarisk_test::ReadFile(dir + "/err");
    EXPECT_EQ(err, c.err.empty() ? "" : "tamarisk-neighbours: " + c.err + "\n");
  }
}

// The tools run in one directory with these files.
std::string ToolFixture() {
  const std::string dir = tamarisk_test::TempDir();
  tamarisk_test::WriteFile(dir + "/v.vec", "3 2\ngod 1 0 \ndeity 0.9 0.1 \nman 0 1 \n");
  tamarisk_test::WriteFile(dir + "/syn.txt", "god deity\n");
  tamarisk_test::WriteFile(dir + "/rel.vec", "1 2\nup 1 0 \n");
  return dir;
}

// Before reading, against a bound on memory where the build allows one: on
// a fault the read of a device would otherwise take all there is.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
const char kMemoryBound[] = "";
#else
const char kMemoryBound[] = "ulimit -v 4000000 && ";
#endif

// A device named where a file is read whole is refused before it is read,
// with one line naming the file; a FIFO still reads (see the refine tests).
TEST(Programs, ToolsRefuseADeviceAsAnInputFile) {
  const std::string dir = ToolFixture();
  const std::string eval = "'" EVAL_BINARY "' -vectors v.vec ", plot = "'" PLOT_BINARY "' -vectors v.vec -output p.svg ",
                    refine = "'" REFINE_BINARY "' -vectors v.vec -output r.vec -quiet 1 ";
  const struct {
    std::string command, program;
  } cases[] = {
      {"'" EVAL_BINARY "' -vectors /dev/zero -neighbours god", "tamarisk-eval"},
      {eval + "-similarity /dev/zero", "tamarisk-eval"},
      {eval + "-heldout-synonym /dev/zero", "tamarisk-eval"},
      {eval + "-heldout-antonym /dev/zero", "tamarisk-eval"},
      {eval + "-analogy /dev/zero", "tamarisk-eval"},
      {eval + "-triplet /dev/zero -relation-vectors rel.vec", "tamarisk-eval"},
      {eval + "-triplet syn.txt -relation-vectors /dev/zero", "tamarisk-eval"},
      {"'" NEIGHBOURS_BINARY "' /dev/zero god", "tamarisk-neighbours"},
      {"'" EXPLORE_BINARY "' -vectors /dev/zero -output e.html", "tamarisk-explore"},
#ifdef CONVERT_BINARY
      {"'" CONVERT_BINARY "' -input /dev/zero -output c.vec", "tamarisk-convert"},
      {"'" CONVERT_BINARY "' -input /dev/zero -from npy -output c.vec", "tamarisk-convert"},
      {"'" CONVERT_BINARY "' -input /dev/zero -from safetensors -output c.vec", "tamarisk-convert"},
#endif
      {"'" PLOT_BINARY "' -vectors /dev/zero -output p.svg -words god,man", "tamarisk-plot"},
      {plot + "-words-file /dev/zero", "tamarisk-plot"},
      {plot + "-synonym /dev/zero", "tamarisk-plot"},
      {"'" REFINE_BINARY "' -vectors /dev/zero -output r.vec -synonym syn.txt -quiet 1", "tamarisk-refine"},
      {refine + "-synonym /dev/zero", "tamarisk-refine"},
      {refine + "-antonym /dev/zero", "tamarisk-refine"},
      {refine + "-synonym syn.txt -attract /dev/zero", "tamarisk-refine"},
      {refine + "-synonym syn.txt -avoid-words /dev/zero", "tamarisk-refine"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    auto r = tamarisk_test::RunShell("cd '" + dir + "' && " + kMemoryBound + "timeout 30 " + c.command + " 2>&1 >/dev/null");
    EXPECT_EQ(r.output, c.program + ": /dev/zero: not a regular file (a character device)\n");
  }
}

// Memory running out while an input is read (here a pipe that never ends a
// line) is a message naming the input and status 1, not an abort.
TEST(Programs, ToolsNameTheInputWhenMemoryRunsOut) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' allocators end the process instead of failing an allocation";
#endif
  const std::string dir = ToolFixture();
  const struct {
    std::string command, message;
  } cases[] = {
      {"'" NEIGHBOURS_BINARY "' /dev/stdin god", "tamarisk-neighbours: /dev/stdin: out of memory while reading it"},
      {"'" EVAL_BINARY "' -vectors v.vec -similarity /dev/stdin", "tamarisk-eval: /dev/stdin: out of memory while reading it"},
      {"'" PLOT_BINARY "' -vectors v.vec -output p.svg -words-file /dev/stdin",
       "tamarisk-plot: /dev/stdin: out of memory while reading it"},
      {"'" REFINE_BINARY "' -vectors v.vec -output r.vec -synonym /dev/stdin",
       "tamarisk-refine: /dev/stdin: cannot read: Cannot allocate memory"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    auto r = tamarisk_test::RunShell("cd '" + dir + "' && head -c 400000000 /dev/zero | (ulimit -v 300000 && " +
                                     c.command + " 2>err); echo \"status $?\"");
    EXPECT_EQ(r.output, "status 1\n");
    const std::string err = tamarisk_test::ReadFile(dir + "/err");
    EXPECT_EQ(err.substr(0, c.message.size()), c.message) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

// Components so small that their squares underflow a float (1e-45 is a
// subnormal) still have a direction: the cosines are those of the same
// vectors at full size, and nothing prints or draws NaN.
TEST(Programs, SubnormalVectorsGiveTheCosinesOfTheirDirections) {
  const std::string dir = tamarisk_test::TempDir();
  tamarisk_test::WriteFile(dir + "/v.vec", "3 2\na 1e-45 0 \nb 1e-45 1e-45 \nc 0 3e-45 \n");
  tamarisk_test::WriteFile(dir + "/sim.txt", "a b 2\na c 1\nb c 3\n");
  tamarisk_test::WriteFile(dir + "/syn.txt", "a b\n");
  const struct {
    std::string command, shows, file;  // `file`: where `shows` is, "" for standard output
  } cases[] = {
      {"'" NEIGHBOURS_BINARY "' v.vec a", "a\n   0.7071  b\n   0.0000  c\n", ""},
      // a-b 0.71, a-c 0, b-c 0.71: ranks 2.5 1 2.5 against 2 1 3.
      {"'" EVAL_BINARY "' -vectors v.vec -similarity sim.txt", "sim                   3        3    0.8660\n", ""},
      {"'" PLOT_BINARY "' -vectors v.vec -words a,b,c -output p.svg", "<circle cx=\"", "p.svg"},
      {"'" REFINE_BINARY "' -vectors v.vec -output r.vec -synonym syn.txt -quiet 1", "3 2\n", "r.vec"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    auto r = tamarisk_test::RunShell("cd '" + dir + "' && " + c.command + " 2>err");
    EXPECT_EQ(r.status, 0) << tamarisk_test::ReadFile(dir + "/err");
    const std::string out = c.file.empty() ? r.output : tamarisk_test::ReadFile(dir + "/" + c.file);
    EXPECT_NE(out.find(c.shows), std::string::npos) << out;
    EXPECT_EQ(out.find("nan"), std::string::npos) << out;
  }
}

// A table of no words ("0 5") reads as one in every tool; where a tool
// needs words, it says what it found.
TEST(Programs, AnEmptyVectorTableIsReadAsOne) {
  const std::string dir = tamarisk_test::TempDir();
  tamarisk_test::WriteFile(dir + "/e.vec", "0 5\n");
  tamarisk_test::WriteFile(dir + "/syn.txt", "a b\n");
  const struct {
    std::string command, out, err;
    int status;
  } cases[] = {
      {"'" NEIGHBOURS_BINARY "' e.vec a", "a\n  (not in the vocabulary)\n", "", 0},
      {"'" EVAL_BINARY "' -vectors e.vec -neighbours a", "vectors: e.vec (0 words, dimension 5)\n", "", 0},
      {"'" PLOT_BINARY "' -vectors e.vec -words a,b -output p.svg", "",
       "tamarisk-plot: fewer than two of the words are in the vectors: nothing to draw\n", 1},
      {"'" REFINE_BINARY "' -vectors e.vec -synonym syn.txt -output r.vec -quiet 1", "",
       "tamarisk-refine: no pair names two different words of e.vec: nothing to refine\n", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    auto r = tamarisk_test::RunShell("cd '" + dir + "' && " + c.command + " 2>err");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output.substr(0, c.out.size()), c.out);
    const std::string err = tamarisk_test::ReadFile(dir + "/err");
    EXPECT_EQ(err.find("more than the file's"), std::string::npos) << err;
    if (!c.err.empty()) {
      EXPECT_EQ(err.substr(err.size() - std::min(err.size(), c.err.size())), c.err);
    }
  }
}

// In a folder of similarity sets (or of words to avoid), what is no regular
// file is passed over with a note: a FIFO would block the open, a device
// would never end.
TEST(Programs, FoldersOfSetsSkipFifosAndDevices) {
  const std::string dir = ToolFixture();
  tamarisk_test::RunShell("cd '" + dir + "' && mkdir sets && mkfifo sets/f.txt && ln -s /dev/zero sets/z.tsv && "
                          "printf 'god deity 2\\ngod man 1\\n' > sets/one.txt");
  const struct {
    std::string command, shows;
  } cases[] = {
      {"'" EVAL_BINARY "' -vectors v.vec -similarity sets", "one                   2        2    1.0000\n"},
      {"'" REFINE_BINARY "' -vectors v.vec -output r.vec -synonym syn.txt -avoid-words sets",
       "no pair names two different words"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.command);
    auto r = tamarisk_test::RunShell("cd '" + dir + "' && timeout 20 " + c.command + " 2>&1");
    EXPECT_NE(r.output.find(c.shows), std::string::npos) << r.output;
    const std::string program = c.command.substr(c.command.rfind('/', c.command.find("' ")) + 1,
                                                 c.command.find("' ") - c.command.rfind('/', c.command.find("' ")) - 1);
    EXPECT_NE(r.output.find(program + ": sets/f.txt: a FIFO, not a regular file: skipped\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(program + ": sets/z.tsv: a character device, not a regular file: skipped\n"), std::string::npos)
        << r.output;
  }
}

// Words whose vectors are zero are said to be so, not missing.
TEST(Programs, PlotTellsZeroVectorsFromMissingWords) {
  const std::string dir = tamarisk_test::TempDir();
  tamarisk_test::WriteFile(dir + "/z.vec", "3 2\na 0 0 \nb 0 0 \nc 1 0 \n");
  auto r = tamarisk_test::RunShell("cd '" + dir + "' && '" PLOT_BINARY "' -vectors z.vec -words a,b,c,q -output p.svg 2>&1");
  EXPECT_EQ(r.output,
            "tamarisk-plot: left out, not in the vectors: q\n"
            "tamarisk-plot: left out, zero vectors: a b\n"
            "tamarisk-plot: fewer than two of the words are in the vectors with a vector that is not zero: nothing to "
            "draw\n");
}

#endif
