// The corpus preparer: normalisation options on a table of inputs, input
// formats, atomic output and phrases.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

#include "corpus/input.h"
#include "prepare/normalise.h"
#include "prepare/pipeline.h"
#include "prepare/prepare.h"
#include "test_util.h"

using namespace tamarisk;
using namespace tamarisk_test;

namespace {

// Each call builds its own Normaliser and TokenCounter, so no state passes from one input to the
// next. The token counts are dropped here; the return value of Run, the number of invalid bytes,
// reaches the caller only through a non-null `invalid`.
std::string Normalise(const std::string &in, const NormaliseOptions &o, uint64_t *invalid = nullptr) {
  Normaliser n(o);
  TokenCounter counter;
  std::string out;
  uint64_t bad = n.Run(in, out, counter);
  if (invalid) *invalid = bad;
  return out;
}

// One row of the table. `set` changes a default-constructed options object, so a row spells out
// only what differs from the defaults, and `out` is compared byte for byte, final line feed
// included.
struct Case {
  const char *name;
  std::function<void(NormaliseOptions &)> set;
  std::string in, out;
};

TEST(PrepareNormalise, OptionsOnTableOfInputs) {
  auto none = [](NormaliseOptions &) {};
  // Some literals are split, as in "\xC2\xAD" "formation", because a hex escape takes in every hex
  // digit after it and would swallow the "f". In the "max line" row a limit of 2 cuts "a b c d e"
  // into "a b", "c d" and "e", and "f" still starts a line of its own: a short remainder is not
  // filled up from the next input line.
  const std::vector<Case> cases = {
      {"default", none, "Hello, World! \"File\" file. FILE:\n", "hello world file file file\n"},
      {"empty", none, "", ""},
      {"blank lines vanish", none, "\n  \n\t\na\n\n", "a\n"},
      {"CRLF", none, "one two\r\nthree\r\n", "one two\nthree\n"},
      {"no final line feed", none, "last word", "last word\n"},
      {"mixed scripts lower", none, "Tokyo 東京タワー ΑΘΉΝΑ Москва", "tokyo 東京タワー αθήνα москва\n"},
      {"case keep", [](auto &o) { o.case_mode = CaseMode::kKeep; }, "Straße CAFÉ", "Straße CAFÉ\n"},
      {"case lower keeps sharp s", none, "STRASSE Straße", "strasse straße\n"},
      {"case fold", [](auto &o) { o.case_mode = CaseMode::kFold; }, "Straße ﬁne", "strasse fine\n"},
      {"combining accent composed", none, "cafe\xCC\x81 CAFE\xCC\x81", "caf\xC3\xA9 caf\xC3\xA9\n"},
      {"accents strip", [](auto &o) { o.strip_accents = true; }, "café cafe\xCC\x81 Ångström", "cafe cafe angstrom\n"},
      {"punct split", [](auto &o) { o.punct = PunctMode::kSplit; }, "Wait... what?! (yes)",
       "wait ... what ? ! ( yes )\n"},
      {"punct keep", [](auto &o) { o.punct = PunctMode::kKeep; }, "File, \"file\" x-", "file, \"file\" x-\n"},
      {"joiners", none, "don't well-known 'quoted' -x y- o\xE2\x80\x99" "clock", "don't well-known quoted x y o'clock\n"},
      {"joiners none", [](auto &o) { o.joiners.clear(); }, "don't well-known", "don t well known\n"},
      {"digits keep", none, "pi 3.14, 1,000 mp3 1984.", "pi 3.14 1,000 mp3 1984\n"},
      {"digits drop", [](auto &o) { o.digits = DigitMode::kDrop; }, "pi 3.14, 1,000 mp3 1984.", "pi mp\n"},
      {"digits fold", [](auto &o) { o.digits = DigitMode::kFold; }, "pi 3.14, 1,000 mp3 1984.", "pi 0 0 mp0 0\n"},
      {"format characters removed", none, "in\xC2\xAD" "formation a\xE2\x80\x8B" "b", "information ab\n"},
      {"unicode spaces separate", none, "a\xC2\xA0" "b\xE2\x80\x83" "c", "a b c\n"},
      {"unit line", none, "a b\nc\n\nd\n", "a b\nc\nd\n"},
      {"unit paragraph", [](auto &o) { o.unit = LineUnit::kParagraph; }, "a b\nc\n \r\nd\ne", "a b c\nd e\n"},
      {"unit sentence", [](auto &o) { o.unit = LineUnit::kSentence; },
       "One two. Three \"four!\" Five e.g. six\nseven 3.5 eight?\n\n9 ten", "one two\nthree four\nfive e g six seven 3.5 eight\n9 ten\n"},
      {"max line", [](auto &o) { o.max_line = 2; }, "a b c d e\nf", "a b\nc d\ne\nf\n"},
      // Faults the fuzz target found: spaces inside compatibility forms,
      // joiners between numbers or before dropped digits, marks after digits
      // or with nothing before them.
      {"fold splits compatibility spaces", [](auto &o) { o.case_mode = CaseMode::kFold; },
       "a \xEF\xB7\xBA b", "a \xD8\xB5\xD9\x84\xD9\x89 \xD8\xA7\xD9\x84\xD9\x84\xD9\x87 \xD8\xB9\xD9\x84\xD9\x8A\xD9\x87 "
       "\xD9\x88\xD8\xB3\xD9\x84\xD9\x85 b\n"},
      {"fold numbers around joiners and marks", [](auto &o) { o.digits = DigitMode::kFold; o.strip_accents = true; },
       "8547'5807 1e-45 6\xCC\x81" "8547", "0'0 0e-0 0\n"},
      {"drop digits after a joiner", [](auto &o) { o.digits = DigitMode::kDrop; }, "1e-45 x-1", "e x\n"},
      {"strip a mark with nothing before it", [](auto &o) { o.strip_accents = true; }, "\xCD\x85\xE2\x80\x90x y",
       "x y\n"},
  };
  // Options are built anew for each row, so a setting such as kFold cannot leak into the next one.
  // EXPECT lets the remaining rows run after a failure, and the row's name tells which one it was.
  for (const Case &c : cases) {
    NormaliseOptions o;
    c.set(o);
    EXPECT_EQ(Normalise(c.in, o), c.out) << c.name;
  }
}

TEST(PrepareNormalise, InvalidUtf8IsReplacedAndCounted) {
  uint64_t invalid = 0;
  // A stray byte, a truncated sequence, an overlong form and a surrogate.
  std::string out = Normalise("a\xFF" "b c\xC3 d\xC0\xAF e\xED\xA0\x80", NormaliseOptions{}, &invalid);
  // In input order: one for FF, one for C3 cut off by the space, two for C0 AF and three for ED A0
  // 80, so 7. Each bad byte here counts by itself.
  EXPECT_EQ(invalid, 1u + 1 + 2 + 3);
  const std::string r = "\xEF\xBF\xBD";
  // One U+FFFD stands for each counted byte. It stays inside its token, so "a" and "b" are not
  // separated, and the space after the truncated C3 survives as a separator instead of being eaten
  // as part of the sequence.
  EXPECT_EQ(out, "a" + r + "b c" + r + " d" + r + r + " e" + r + r + r + "\n");
}

TEST(PrepareNormalise, CountsTokensAndNeighbouringPairs) {
  Normaliser n(NormaliseOptions{});
  TokenCounter counter;
  PairTable pairs;
  // Pairs are counted into a table that the caller owns and the counter only points to, so it has
  // to be attached before Run and outlive it.
  counter.pairs = &pairs;
  std::string out;
  n.Run("New York new york\nyork 12 new\n", out, counter);
  // Four tokens from the first line and three from the second; "12" is a token like the others,
  // which also makes it the third distinct one beside "new" and "york".
  EXPECT_EQ(counter.count, 7u);
  EXPECT_EQ(counter.lines, 2u);
  EXPECT_EQ(counter.tokens.Get(TokenHash("york")), 3u);
  EXPECT_EQ(counter.tokens.size(), 3u);
  uint64_t n_ = TokenHash("new"), y = TokenHash("york");
  EXPECT_EQ(pairs.Get(PairHash(n_, y)), 2u);
  EXPECT_EQ(pairs.Get(PairHash(y, n_)), 1u);  // not across the line end, not across "12"
  // The order within a pair matters, so "new york" and "york new" are two entries. A size of 2
  // also shows that "york 12" and "12 new" were not entered.
  EXPECT_EQ(pairs.size(), 2u);
}

// The program's path, quoted for the shell: the build tree may lie under a
// path with spaces.
const std::string kPrepare = "'" PREPARE_BINARY "'";

// Runs the program through the shell; `args` are shell words.
RunResult Prepare(const std::string &args) { return RunShell(kPrepare + " " + args + " 2>&1"); }

TEST(PrepareProgram, UsageVersionAndBadOptions) {
  RunResult r = RunShell(kPrepare + " 2>/dev/null");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("usage: tamarisk-prepare"), std::string::npos);
  r = RunShell(kPrepare + " --version");
  EXPECT_EQ(r.output, std::string("tamarisk-prepare ") + TAMARISK_VERSION + "\n");
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"-x 1", "tamarisk-prepare: unknown option -x\n"},
      {"-case upper x", "tamarisk-prepare: -case wants keep, lower or fold, not 'upper'\n"},
      {"-threads 0 x", "tamarisk-prepare: -threads wants a whole number from 1 to 1024"},
      {"-output", "tamarisk-prepare: Argument missing for -output\n"},
      {"/nonexistent/file", "tamarisk-prepare: /nonexistent/file: no such file or directory\n"},
      {"-output /nonexistent/dir/out x", "tamarisk-prepare: x: no such file or directory\n"},
  };
  for (const auto &[args, message] : bad) {
    r = RunShell(kPrepare + " " + args + " 2>&1 >/dev/null");
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_EQ(r.output.substr(0, message.size()), message) << args;
  }
}

// The shell's own lookup gives status 0 when the tool can be run, without starting it.
bool Have(const std::string &tool) { return RunShell("command -v " + tool + " >/dev/null").status == 0; }

TEST(PrepareProgram, CompressedFourWaysGiveThePlainOutput) {
  std::string dir = TempDir();
  std::string text;
  for (int i = 0; i < 2000; i++) text += "Line " + std::to_string(i) + ": The Quick, brown fox\xC3\xA9\n";
  WriteFile(dir + "/plain.txt", text);
  RunResult plain = Prepare("-progress 0 -output " + dir + "/plain.out " + dir + "/plain.txt");
  ASSERT_EQ(plain.status, 0) << plain.output;
  // This output of the uncompressed text is what every format is held to below, so its line count
  // is checked before it is relied on.
  std::string expected = ReadFile(dir + "/plain.out");
  ASSERT_EQ(LineCount(expected), 2000);
  const std::vector<std::pair<std::string, std::string>> formats = {
      {"gzip", "gzip -c"}, {"xz", "xz -c"}, {"zstd", "zstd -q -c"}, {"bzip2", "bzip2 -c"}};
  for (const auto &[format, command] : formats) {
    std::string tool = command.substr(0, command.find(' '));
    if (!Have(tool)) {
      // A missing compressor fails the test, so lost coverage is noticed, but the other formats
      // are still tried.
      ADD_FAILURE() << tool << " is not installed";
      continue;
    }
    // Two streams one after another, as concatenated files are.
    std::string z = dir + "/text." + format;
    ASSERT_EQ(RunShell("head -n 700 " + dir + "/plain.txt | " + command + " > " + z + " && tail -n +701 " + dir +
                       "/plain.txt | " + command + " >> " + z).status, 0);
    RunResult r = Prepare("-progress 0 -threads 3 -output " + dir + "/" + format + ".out " + z);
    // The program under test may lack a library even when the command line tool exists, so the
    // expectation depends on the formats built in.
    if (CompressionFormats().find(format) == std::string::npos) {
      // Built without the library: a clear refusal, not a corpus of bytes.
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.output.find(z + ": " + format + "-compressed, but this build reads no " + format), std::string::npos)
          << r.output;
      EXPECT_FALSE(Exists(dir + "/" + format + ".out"));
      continue;
    }
    ASSERT_EQ(r.status, 0) << format << ": " << r.output;
    EXPECT_EQ(ReadFile(dir + "/" + format + ".out"), expected) << format;
    // Standard input is recognised the same way.
    r = RunShell(kPrepare + " -progress 0 < " + z + " 2>/dev/null");
    // There is no file name to go by here, so the format has to be told from the bytes. The corpus
    // goes to standard output and the report on standard error is dropped to keep the comparison
    // exact.
    EXPECT_EQ(r.output, expected) << format << " on standard input";

    // Cut short or damaged: an error naming the file, and no output file.
    for (const char *damage : {"truncated", "corrupt"}) {
      std::string bad = dir + "/" + damage + "." + format;
      // Truncation keeps the first 300 bytes. Corruption overwrites bytes from offset 40 on in a
      // copy; conv=notrunc keeps the rest of the file, which dd would otherwise cut off, turning
      // this case into a second truncation.
      std::string make = std::string(damage) == "truncated"
                             ? "head -c 300 " + z + " > " + bad
                             : "cp " + z + " " + bad + " && printf 'XXXXXXXXXXXXXXXX' | dd of=" + bad +
                                   " bs=1 seek=40 conv=notrunc 2>/dev/null";
      ASSERT_EQ(RunShell(make).status, 0);
      std::string out = dir + "/" + damage + "-" + format + ".out";
      r = Prepare("-progress 0 -output " + out + " " + bad);
      EXPECT_EQ(r.status, 1) << damage << " " << format;
      // rfind with position 0 matches only at the start, so the error must be the first thing
      // printed, ahead of any report.
      EXPECT_EQ(r.output.rfind("tamarisk-prepare: " + bad + ": ", 0), 0u) << r.output;
      EXPECT_FALSE(Exists(out)) << damage << " " << format;
    }
  }
  // Checked after the successful and the failed runs alike, so a temporary file left behind by
  // either would show up.
  for (const std::string &name : DirEntries(dir)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST(PrepareProgram, DirectoriesEmptyFilesAndLongLines) {
  std::string dir = TempDir();
  RunShell("mkdir -p " + dir + "/in/a/z " + dir + "/in/b");
  // The files are written in an order other than the sorted one, so creation order cannot give the
  // expected result by chance.
  WriteFile(dir + "/in/b/one.txt", "B\n");
  WriteFile(dir + "/in/a/z/two.txt", "AZ");
  WriteFile(dir + "/in/a/three.txt", "A\n");
  WriteFile(dir + "/in/empty.txt", "");
  RunResult r = Prepare("-progress 0 -output " + dir + "/dir.out " + dir + "/in");
  ASSERT_EQ(r.status, 0) << r.output;
  // a/three.txt sorts before a/z/two.txt, and b/one.txt comes last. two.txt has no final line
  // feed, so without a line break at the file's end the result would hold "azb". The empty file
  // adds no line but is still counted among the 4 inputs.
  EXPECT_EQ(ReadFile(dir + "/dir.out"), "a\naz\nb\n");  // sorted paths; a file's end ends its line
  EXPECT_NE(r.output.find("input: 4 files"), std::string::npos) << r.output;
  // An output that is one of the inputs, named or found in a directory
  // (the output of an earlier run kept there), would replace it.
  for (const std::string &args : {"-output " + dir + "/in/b/one.txt " + dir + "/in/b/one.txt",
                                  "-output " + dir + "/in/b/one.txt " + dir + "/in",
                                  "-output " + dir + "/in/a/../b/one.txt " + dir + "/in/b",
                                  "-save-phrases " + dir + "/in/b/one.txt -output " + dir + "/p.out " + dir + "/in"}) {
    // The rows cover an input named directly, one found through its directory, one spelled through
    // a/.. so that comparing path strings would miss it, and one named by -save-phrases rather
    // than -output. The input's content is read back each time to show that the refusal came
    // before any write.
    r = Prepare("-progress 0 " + args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.output.find("names the same file as an input: "), std::string::npos) << args << ": " << r.output;
    EXPECT_EQ(ReadFile(dir + "/in/b/one.txt"), "B\n") << args;
  }

  // The length is given because the text contains zero bytes: two for the byte order mark and two
  // for each of "h" and "i" make 6. Without it the string would end at the first zero.
  WriteFile(dir + "/utf16.txt", std::string("\xFF\xFEh\0i\0", 6));
  r = Prepare("-progress 0 -output " + dir + "/utf16.out " + dir + "/utf16.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output.rfind("tamarisk-prepare: " + dir + "/utf16.txt: UTF-16 text", 0), 0u) << r.output;
  EXPECT_FALSE(Exists(dir + "/utf16.out"));

  // Empty input is a success that still creates its output file, unlike the refused inputs, which
  // leave none.
  r = Prepare("-progress 0 -output " + dir + "/empty.out " + dir + "/in/empty.txt");
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(Exists(dir + "/empty.out"));
  EXPECT_EQ(ReadFile(dir + "/empty.out"), "");

  // A 10 MB line: longer than the chunks the threads share, so it is read
  // whole; -max-line breaks it.
  std::string line;
  for (int i = 0; i < 2000000; i++) line += i % 2 ? "Word " : "other ";
  WriteFile(dir + "/long.txt", line + "\nend\n");
  // With 0 the long line stays whole, giving 2 lines with "end". With 1000, its 2,000,000 words
  // make 2000 lines, and "end" is number 2001.
  for (const auto &[max, lines] : {std::pair{"0", 2}, std::pair{"1000", 2001}}) {
    r = Prepare(std::string("-progress 0 -threads 4 -max-line ") + max + " -output " + dir + "/long.out " + dir +
                "/long.txt");
    ASSERT_EQ(r.status, 0) << r.output;
    std::string out = ReadFile(dir + "/long.out");
    EXPECT_EQ(LineCount(out), lines) << max;
    EXPECT_EQ(LastLine(out), "end");
    // The totals are the same for both limits, since breaking a line neither adds nor loses
    // tokens: the three distinct ones are "other", "word" and "end".
    EXPECT_NE(r.output.find("2000001 tokens, 3 distinct tokens"), std::string::npos) << r.output;
  }
}

// What a folder holds: links to folders are followed, a link back up is
// left out with a warning, and a folder with nothing to read is an error,
// not an empty corpus.
TEST(PrepareProgram, FoldersLinksAndNothingToRead) {
  const std::string dir = TempDir();
  struct FolderCase {
    const char *name;
    std::string setup;  // shell commands run in a fresh folder `in`
    int status;
    std::string output, message;  // expected corpus; expected text on standard error
  };
  const std::vector<FolderCase> cases = {
      {"a link to a folder", "mkdir ../real && echo Linked > ../real/t.txt && ln -s ../real sub", 0, "linked\n",
       "input: 1 file"},
      {"a loop back up", "mkdir a && echo Once > a/t.txt && ln -s .. a/up && ln -s . self", 0, "once\n",
       "warning: 2 links back to a folder that holds them in the input folders left out, the first: "},
      {"a link cycle", "echo Text > t.txt && ln -s x y && ln -s y x", 0, "text\n",
       "warning: 2 broken links in the input folders left out, the first: "},
      {"a FIFO", "echo Text > t.txt && mkfifo f.txt", 0, "text\n",
       "warning: 1 entry that is neither a file nor a folder in the input folders left out: "},
      {"an empty folder", "true", 1, "", "tamarisk-prepare: no input file: the folder "},
      {"only empty folders", "mkdir a b", 1, "", " holds no file to read\n"},
  };
  for (const FolderCase &c : cases) {
    const std::string in = dir + "/case/in";
    ASSERT_EQ(RunShell("rm -rf " + dir + "/case && mkdir -p " + in + " && cd " + in + " && " + c.setup).status, 0)
        << c.name;
    RunResult r = Prepare("-progress 0 -output " + dir + "/case/out.txt " + in);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << ": " << r.output;
    if (c.status == 0) {
      EXPECT_EQ(ReadFile(dir + "/case/out.txt"), c.output) << c.name;
    } else {
      EXPECT_FALSE(Exists(dir + "/case/out.txt")) << c.name;
    }
  }
}

// A folder the process may not read is an error naming it, or with
// -skip-unreadable a warning with the count. Root reads everything, so
// as root the program runs without the capabilities that let it.
TEST(PrepareProgram, UnreadableFilesAndFoldersInAFolder) {
  const std::string dir = TempDir();
  RunShell("mkdir -p " + dir + "/in/locked " + dir + "/in/open && echo Hidden > " + dir +
           "/in/locked/h.txt && echo Seen > " + dir + "/in/open/s.txt && echo No > " + dir +
           "/in/open/z.txt && chmod 000 " + dir + "/in/locked " + dir + "/in/open/z.txt");
  std::string as = getuid() == 0 ? "setpriv --bounding-set -dac_override,-dac_read_search " : "";
  if (RunShell(as + "ls " + dir + "/in/locked >/dev/null 2>&1").status == 0) {
    RunShell("chmod -R 755 " + dir + "/in");
    GTEST_SKIP() << "this process reads folders whatever their permissions (no setpriv?)";
  }
  RunResult r = RunShell(as + kPrepare + " -progress 0 -output " + dir + "/out.txt " + dir + "/in 2>&1");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.output, "tamarisk-prepare: " + dir + "/in/locked: Permission denied (-skip-unreadable 1 leaves it out)\n");
  EXPECT_FALSE(Exists(dir + "/out.txt"));
  r = RunShell(as + kPrepare + " -progress 0 -skip-unreadable 1 " + dir + "/in 2>&1 >" + dir + "/out.txt");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("tamarisk-prepare: warning: 2 unreadable files or folders in the input folders left out, "
                          "the first: " + dir + "/in/locked: Permission denied\ninput: 1 file,"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(ReadFile(dir + "/out.txt"), "seen\n");
  // Named on the command line, a folder is wanted: unreadable, it stays an error.
  r = RunShell(as + kPrepare + " -progress 0 -skip-unreadable 1 " + dir + "/in/locked 2>&1");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "tamarisk-prepare: " + dir + "/in/locked: Permission denied\n");
  RunShell("chmod -R 755 " + dir + "/in");
}

// Magic bytes alone do not make a file compressed: text that starts like a
// compressed stream is read as text, and a stream that starts with a frame
// a decoder skips is still recognised.
TEST(PrepareInput, CompressedOnlyWithAValidHeader) {
  const std::string dir = TempDir();
  const std::vector<std::pair<std::string, std::string>> texts = {
      {std::string("BZh9 is a tag and more words\n"), "bzh9 is a tag and more words\n"},
      {std::string("BZh1AY&SY words\n"), "bzh1ay sy words\n"},
      {std::string("\x1f\x8b" "x words\n"), "words\n"},
      {std::string("\xFD" "7zXZ\0\0\0\0\0\0 words\n", 17), "7zxz words\n"},
      {std::string("\x28\xB5\x2F\xFD\x08 words\n"), "words\n"},
  };
  for (const auto &[text, expected] : texts) {
    WriteFile(dir + "/t.txt", text);
    RunResult r = RunShell(kPrepare + " -progress 0 " + dir + "/t.txt 2>" + dir + "/err");
    EXPECT_EQ(r.status, 0) << text << ": " << ReadFile(dir + "/err");
    // Control and invalid bytes come out as separators or U+FFFD; the words are kept.
    EXPECT_NE(r.output.find(expected), std::string::npos) << text << " gave " << r.output;
  }
  if (CompressionFormats().find("zstd") != std::string::npos && Have("zstd")) {
    WriteFile(dir + "/skip.zst", std::string("\x50\x2A\x4D\x18\x03\0\0\0abc", 11));
    ASSERT_EQ(RunShell("echo Framed Words | zstd -q -c >> " + dir + "/skip.zst").status, 0);
    RunResult r = RunShell(kPrepare + " -progress 0 " + dir + "/skip.zst 2>&1");
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.substr(0, 13), "framed words\n") << r.output;
  }
}

// A line (or paragraph) past 16 chunks is cut, even with no line limit:
// the reader counts the cuts, which the program reports.
TEST(PrepareInput, ChunksCutOverlongLinesAndCountTheCuts) {
  const std::string dir = TempDir();
  struct CutCase {
    const char *name;
    bool lines;
    std::string text;
    uint64_t cuts;
    size_t longest;  // bytes of the longest chunk
  };
  const std::string word = "abc ";
  std::string long_line, long_paragraph;
  for (int i = 0; i < 100; i++) long_line += word;  // 400 bytes, 25 chunks of 16
  for (int i = 0; i < 100; i++) long_paragraph += "abc\n";
  const std::vector<CutCase> cases = {
      {"short lines", true, "a b\nc d\n", 0, 8},
      {"a line of 400 bytes", true, long_line + "\nend\n", 1, 256},
      {"a line past two forced cuts", true, long_line + long_line + "\n", 3, 256},
      {"a long paragraph", false, long_paragraph + "\nend\n", 1, 256},
      {"many short paragraphs", false, long_paragraph.substr(0, 40) + "\n\n" + long_paragraph.substr(0, 40), 0, 42},
  };
  for (const CutCase &c : cases) {
    WriteFile(dir + "/t.txt", c.text);
    ChunkReader reader({dir + "/t.txt"}, c.lines, 16);
    std::string chunk, all;
    size_t longest = 0;
    while (reader.Next(chunk)) {
      longest = std::max(longest, chunk.size());
      all += chunk;
    }
    EXPECT_EQ(all, c.text) << c.name;
    EXPECT_EQ(reader.forced_cuts(), c.cuts) << c.name;
    EXPECT_LE(longest, c.longest) << c.name;
  }
}

// Starts the program with its standard output or standard error
// (`closed_fd`, or -1 for neither) a pipe that nobody reads, the other
// streams on /dev/null, and TMPDIR set to `tmp`.
pid_t StartPrepare(const std::vector<std::string> &args, int closed_fd, const std::string &tmp) {
  int p[2];
  if (pipe(p) != 0) return -1;
  close(p[0]);
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    int null = open("/dev/null", O_RDWR);
    for (int fd : {0, 1, 2}) dup2(fd == closed_fd ? p[1] : null, fd);
    setenv("TMPDIR", tmp.c_str(), 1);
    std::vector<char *> argv = {const_cast<char *>(PREPARE_BINARY)};
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(PREPARE_BINARY, argv.data());
    _exit(127);
  }
  close(p[1]);
  return pid;
}

// The wait status, or -1 after killing a process still running after 20 s.
int WaitFor(pid_t pid) {
  for (int i = 0; i < 2000; i++) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// A closed pipe: standard error closed loses the messages, never the run;
// standard output closed ends the run, as a SIGPIPE from another process
// does, and neither leaves a temporary file behind.
TEST(PrepareProgram, ClosedPipesAndSigpipe) {
  const std::string dir = TempDir(), tmp = dir + "/tmp";
  ASSERT_EQ(RunShell("mkdir " + tmp).status, 0);
  std::string text;
  for (int i = 0; i < 400; i++) text += "New York is big " + std::to_string(i % 7) + "\n";
  WriteFile(dir + "/in.txt", text);
  RunResult reference = Prepare("-progress 0 -phrases 2 -phrase-threshold 1 -output " + dir + "/ref.txt " + dir +
                                "/in.txt");
  ASSERT_EQ(reference.status, 0) << reference.output;
  ASSERT_NE(ReadFile(dir + "/ref.txt").find("new_york"), std::string::npos);

  int status = WaitFor(StartPrepare({"-phrases", "2", "-phrase-threshold", "1", "-output", dir + "/out.txt",
                                     dir + "/in.txt"},
                                    2, tmp));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "closed standard error: status " << status;
  EXPECT_TRUE(ReadFile(dir + "/out.txt") == ReadFile(dir + "/ref.txt")) << "closed standard error: output differs";

  status = WaitFor(StartPrepare({"-phrases", "2", "-phrase-threshold", "1", dir + "/in.txt"}, 1, tmp));
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << "closed standard output: status " << status;
  EXPECT_EQ(DirEntries(tmp), std::vector<std::string>{}) << "the pass file is removed";
  RunShell("rm -f " + tmp + "/*");

  // Waiting for a FIFO to be written, with the output's temporary file open.
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  pid_t pid = StartPrepare({"-output", tmp + "/fifo.txt", dir + "/fifo"}, -1, tmp);
  for (int i = 0; i < 500 && DirEntries(tmp).empty(); i++) usleep(10000);
  EXPECT_EQ(DirEntries(tmp).size(), 1u) << "the output's temporary file is there";
  kill(pid, SIGPIPE);
  status = WaitFor(pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << "kill -PIPE: status " << status;
  EXPECT_EQ(DirEntries(tmp), std::vector<std::string>{}) << "the output's temporary file is removed";
  for (const std::string &name : DirEntries(dir)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST(PrepareProgram, ThreadsAndChunksKeepTheInputOrder) {
  std::string dir = TempDir();
  // Over 4 MB, so that several chunks are in flight: every line differs.
  std::string text;
  // The blank line after each verse ends a paragraph, so -unit paragraph must give one output line
  // per verse wherever the chunks are cut. The running number makes any swapped, lost or doubled
  // piece visible.
  for (int i = 0; text.size() < (size_t(9) << 20); i++) text += "Verse " + std::to_string(i) + " of it\n\n";
  WriteFile(dir + "/big.txt", text);
  RunResult one = Prepare("-progress 0 -threads 1 -unit paragraph -output " + dir + "/one.out " + dir + "/big.txt");
  RunResult many = Prepare("-progress 0 -threads 6 -unit paragraph -output " + dir + "/many.out " + dir + "/big.txt");
  ASSERT_EQ(one.status, 0);
  ASSERT_EQ(many.status, 0);
  std::string a = ReadFile(dir + "/one.out");
  EXPECT_EQ(a.substr(0, 26), "verse 0 of it\nverse 1 of i");
  // A bare comparison inside EXPECT_TRUE keeps megabytes of text out of the failure message.
  EXPECT_TRUE(a == ReadFile(dir + "/many.out"));
  // The printed reports must match too, so the totals may not depend on how the work was divided.
  EXPECT_EQ(one.output, many.output);
}

TEST(PreparePhrases, FixtureWithKnownCounts) {
  // 1,000 tokens: "new york" 20 times (new 25, york 20), "of the" 30 times
  // but both words frequent, "red fox" 4 times (at the discount: never).
  std::string text;
  int filler = 0;
  // Appends k filler words. The counter runs on across calls and wraps at 300, so neighbouring
  // fillers recur too seldom to become phrases: 620 fillers in all repeat such a pair at most
  // three times.
  auto fill = [&](int k) {
    for (int i = 0; i < k; i++) text += "w" + std::to_string(filler++ % 300) + " ";
  };
  for (int i = 0; i < 20; i++) {
    text += "new york ";
    fill(3);
    text += "\n";
  }
  // These lines raise "new" to 25 without adding to "new york", which sets the denominator of its
  // score to 25 * 20 = 500.
  for (int i = 0; i < 5; i++) text += "new w1 red fox\n";
  for (int i = 0; i < 30; i++) text += "of the of the\n";
  for (int i = 0; i < 100; i++) text += "the of\n";
  // Tokens so far: 100 + 20 + 120 + 200 = 440, so 560 fillers follow. The total must be exactly
  // 1000 because it is a factor in every score; a change to the loops above has to be repeated in
  // this sum.
  size_t have = 20 * 5 + 5 * 4 + 30 * 4 + 100 * 2;
  fill(static_cast<int>(1000 - have));
  text += "\n";
  std::string dir = TempDir();
  WriteFile(dir + "/in.txt", text);
  // of the: (60 - 5) * 1000 / (190 * 190) = 1.5; new york: 15 * 1000 / 500 = 30;
  // red fox: count 4 is not above the discount 5.
  RunResult r = Prepare("-progress 0 -phrases 1 -phrase-threshold 20 -save-phrases " + dir + "/ph.txt -output " +
                        dir + "/out.txt " + dir + "/in.txt");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("phrases pass 1: 1 phrases, 20 pairs joined"), std::string::npos) << r.output;
  // The fields are the joined phrase, its count before the discount, and its score with three
  // decimals.
  EXPECT_EQ(ReadFile(dir + "/ph.txt"), "new_york 20 30.000\n");
  std::string out = ReadFile(dir + "/out.txt");
  EXPECT_EQ(Lines(out)[0].substr(0, 9), "new_york ");
  EXPECT_NE(out.find("new w1 red fox"), std::string::npos);
  // Each join turns two tokens into one, so 1000 tokens less 20 joins leave 980.
  EXPECT_NE(r.output.find("980 tokens"), std::string::npos) << r.output;
  EXPECT_DOUBLE_EQ(PhraseScore(20, 25, 20, 1000, 5), 30.0);

  // A lower threshold takes "of the" as well; a second pass joins on top of
  // the first (of_the of_the -> of_the_of_the).
  r = Prepare("-progress 0 -phrases 2 -phrase-threshold 1 -output " + dir + "/out2.txt " + dir + "/in.txt");
  ASSERT_EQ(r.status, 0) << r.output;
  // The line feeds in the search string demand that the whole line became one token, which takes
  // both passes: the first leaves "of_the of_the".
  EXPECT_NE(ReadFile(dir + "/out2.txt").find("\nof_the_of_the\n"), std::string::npos);
  for (const std::string &name : DirEntries(dir)) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

// The pair counts stay within their bound: each thread's table is handed
// to the shared one before it would grow past its share, and the shared
// one drops its rarest pairs before it would grow past its own, while the
// frequent pairs keep their exact counts.
TEST(PreparePhrases, PairTablesStayWithinTheirBound) {
  struct Sink : PairSink {
    PairTable shared;
    size_t max_bytes = 0, peak = 0;
    uint64_t floor = 0, flushes = 0;
    void Flush(PairTable &pairs) override {
      ++flushes;
      shared.MergeWithin(pairs, max_bytes, &floor);
      pairs.Clear();
      peak = std::max(peak, shared.MemoryBytes());
    }
  };
  for (size_t shared_bytes : {size_t(64) << 10, size_t(4) << 20}) {
    Sink sink;
    sink.max_bytes = shared_bytes;
    PairTable local(16);
    TokenCounter counter;
    counter.pairs = &local;
    counter.sink = &sink;
    counter.pair_bytes = 8 << 10;
    size_t local_peak = 0;
    // "alpha beta" on every line, then a pair seen once.
    for (int i = 0; i < 20000; i++) {
      for (std::string w : {std::string("alpha"), std::string("beta"), "x" + std::to_string(i)}) counter.Token(w);
      counter.LineEnd();
      local_peak = std::max(local_peak, local.MemoryBytes());
    }
    sink.Flush(local);
    EXPECT_LE(local_peak, size_t(8) << 10) << shared_bytes;
    EXPECT_LE(sink.peak, shared_bytes) << shared_bytes;
    EXPECT_GT(sink.flushes, 20u) << shared_bytes;
    const uint64_t a = TokenHash("alpha"), b = TokenHash("beta");
    EXPECT_EQ(sink.shared.Get(PairHash(a, b)), 20000u) << shared_bytes;
    if (shared_bytes < (size_t(4) << 20)) {
      EXPECT_GT(sink.floor, 0u);  // rare pairs were dropped to stay within 64 KB
    } else {
      EXPECT_EQ(sink.floor, 0u);  // 20,001 pairs fit in 4 MB: nothing dropped
      EXPECT_EQ(sink.shared.size(), 20001u);
    }
  }
  // A full table takes more counts of the pairs it holds without growing.
  PairTable full(16), more(16);
  for (uint64_t k = 1; k <= 7; k++) full.Add(k, 1), more.Add(k, 5);
  uint64_t floor = 0;
  full.MergeWithin(more, full.MemoryBytes(), &floor);
  EXPECT_EQ(full.MemoryBytes(), 16 * sizeof(PairSlot));
  EXPECT_EQ(full.Get(7), 6u);
  EXPECT_EQ(floor, 0u);
}

TEST(PreparePhrases, JoinsLeftToRightAndCountsTheResult) {
  CountTable chosen;
  // Only "a" followed by "b" is chosen, so the reversed "b a" in the second line must stay as it
  // is.
  chosen.Add(PairHash(TokenHash("a"), TokenHash("b")));
  TokenCounter counter;
  std::string out;
  // In "a b b a b" the first join uses up the first "b", the second "b" stands alone, and the last
  // two words join again, so the call returns 2.
  EXPECT_EQ(JoinPhrases("a b b a b\nb a\na\n", chosen, out, counter), 2u);
  EXPECT_EQ(out, "a_b b a_b\nb a\na\n");
  EXPECT_EQ(counter.tokens.Get(TokenHash("a_b")), 2u);
  // Counted after joining: 3 + 2 + 1 tokens, where the input had 8.
  EXPECT_EQ(counter.count, 6u);
  EXPECT_EQ(counter.lines, 3u);
}

}  // namespace
