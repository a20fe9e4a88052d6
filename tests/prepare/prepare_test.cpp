// The corpus preparer: normalisation options on a table of inputs, input
// formats, atomic output and phrases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

#include "prepare/input.h"
#include "prepare/normalise.h"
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
  // Standard error is thrown away, so the usage text must come on standard output, with status 0
  // because running without arguments is not an error.
  RunResult r = RunShell(kPrepare + " 2>/dev/null");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("usage: tamarisk-prepare"), std::string::npos);
  r = RunShell(kPrepare + " --version");
  EXPECT_EQ(r.output, std::string("tamarisk-prepare ") + TAMARISK_VERSION + "\n");
  // Expected messages are prefixes. In the last row both the output directory and the input are
  // absent, and the message names the input, so the input is checked first.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"-x 1", "tamarisk-prepare: unknown option -x\n"},
      {"-case upper x", "tamarisk-prepare: -case takes one of keep, lower, fold, not 'upper'\n"},
      {"-threads 0 x", "tamarisk-prepare: -threads wants a whole number from 1 to 1024"},
      {"-output", "tamarisk-prepare: Argument missing for -output\n"},
      {"/nonexistent/file", "tamarisk-prepare: /nonexistent/file: no such file or directory\n"},
      {"-output /nonexistent/dir/out x", "tamarisk-prepare: x: no such file or directory\n"},
  };
  for (const auto &[args, message] : bad) {
    // The order of the redirections matters: standard error is first sent to the captured stream,
    // then standard output alone is discarded. The other way round both would be lost.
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
