// The evaluation programs as a user runs them: output, messages, status.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "eval/json_check.h"
#include "test_util.h"

using tamarisk_test::ReadFile;
using tamarisk_test::RunShell;
using tamarisk_test::TempDir;
using tamarisk_test::WriteFile;

namespace {

// a along x, b and e 45 degrees off, c at 90, d opposite, z without direction.
const char kVectors[] =
    "6 2\n"
    "a 1.000000 0.000000 \n"
    "b 1.000000 1.000000 \n"
    "c 0.000000 3.000000 \n"
    "z 0.000000 0.000000 \n"
    "d -2.000000 0.000000 \n"
    "e 2.000000 2.000000 \n";

// Counts newline characters, so a message without its final newline would count as no line. The
// neighbours test uses it to demand one finished line.
size_t Lines(const std::string &s) { return std::count(s.begin(), s.end(), '\n'); }

}  // namespace

// Standard output is compared as a whole, so a changed column width or number format fails here;
// the messages and the JSON report are only searched for parts.
TEST(EvalProgram, PrintsOneRowPerSetAndReportsMissingPairs) {
  const std::string dir = TempDir();
  WriteFile(dir + "/v.vec", kVectors);
  RunShell("mkdir -p '" + dir + "/sets'");
  // A directory given to -similarity must skip this file: read as a set, its one line would fail,
  // since "set" is no number.
  WriteFile(dir + "/sets/README.md", "not a set\n");
  // Cosines a-b 0.71, a-c 0, a-d -1: scores in the same order, rho 1.
  WriteFile(dir + "/sets/one.txt", "a\tb\t9\na\tc\t5\na\td\t1\n");
  // Reversed order, rho -1; the pair with z is left out.
  WriteFile(dir + "/sets/two.tsv", "# reversed\nA b 1\na c 5\na d 9\nz a 3\nq r 1\n");
  // The cd keeps the temporary path out of the output, which names the file as v.vec. Standard
  // error goes to its own file because the left-out pairs are reported there and the table must
  // match exactly.
  auto r = RunShell("cd '" + dir + "' && '" EVAL_BINARY "' -vectors v.vec -similarity sets -neighbours a,c -json out.json 2>err");
  ASSERT_EQ(r.status, 0) << r.output << ReadFile(dir + "/err");
  // Ties are printed in file order: b and e are both 45 degrees from a, and b is the earlier row.
  // z has no direction and is no one's neighbour, so a lists four of the five other words.
  EXPECT_EQ(r.output,
            "vectors: v.vec (6 words, dimension 2)\n"
            "\n"
            "word similarity   pairs  covered  spearman\n"
            "one                   3        3    1.0000\n"
            "two                   5        3   -1.0000\n"
            "\n"
            "nearest neighbours\n"
            "a: b 0.707 e 0.707 c 0.000 d -1.000\n"
            "c: b 0.707 e 0.707 a 0.000 d 0.000\n");
  // Of the five pairs in two.tsv, "A b" counts because A is found as a, while "z a" and "q r" are
  // dropped. The message keeps the two reasons apart: q and r have no row, z has a row of zeros.
  EXPECT_NE(ReadFile(dir + "/err").find("tamarisk-eval: two: 2 of 5 pairs left out, words not in the vectors: q r; zero vectors: z\n"),
            std::string::npos)
      << ReadFile(dir + "/err");
  const std::string json = ReadFile(dir + "/out.json");
  EXPECT_EQ(tamarisk_test::JsonProblem(json), "") << json;
  // The report puts the missing words in one list in order of first use, z before q and r, without
  // the message's split by reason. The last part stops at 0.7071 so that further digits do not
  // matter.
  for (const char *part : {"\"name\": \"one\", \"pairs\": 3, \"covered\": 3, \"spearman\": 1",
                           "\"missing_words\": [\"z\", \"q\", \"r\"]", "[\"z\", \"a\", 3]",
                           "\"word\": \"a\", \"found\": true, \"neighbours\": [[\"b\", 0.7071"}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
}

// A pair counts once whatever its direction, so syn holds one pair and ant two. With q unknown,
// a-d is the one covered antonym pair: the median is its cosine, -1, and the synonym pair at
// 0.7071 lies above it, a share of 1.
TEST(EvalProgram, HeldOutPairsAndAnalogiesGetTablesOfTheirOwn) {
  const std::string dir = TempDir();
  WriteFile(dir + "/v.vec", kVectors);
  WriteFile(dir + "/syn", "a b\nb a\n");
  WriteFile(dir + "/ant", "a d\nd a\nq a\n");
  // a:b::d:? is c for both methods (c scores 0.71 against e's -0.41 by
  // 3CosAdd, 0.85 against 0.17 by 3CosMul); zz is not there.
  WriteFile(dir + "/an", ": s\na b d c\na b d zz\n");
  auto r = RunShell("cd '" + dir + "' && '" EVAL_BINARY
                    "' -vectors v.vec -heldout-synonym syn -heldout-antonym ant -analogy an -json out.json 2>err");
  ASSERT_EQ(r.status, 0) << r.output << ReadFile(dir + "/err");
  // A newline at both ends makes the whole row match, padding included. The random row is cut
  // after its counts because its mean comes from sampling.
  for (const char *line : {"\nheld-out lexicon   pairs  covered  mean cosine\n",
                           "\nsynonyms               1        1       0.7071\n",
                           "\nantonyms               2        1      -1.0000\n", "\nrandom pairs       10000    10000 ",
                           "\nsynonym pairs above the antonym median (-1.0000): 1.0000\n",
                           "\nanalogies (top 6) questions  covered  3CosAdd  3CosMul\n",
                           "\ns                         2        1   1.0000   1.0000\n"}) {
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
  }
  const std::string err = ReadFile(dir + "/err");
  EXPECT_NE(err.find("held-out lexicon: 1 pairs left out, 1 words not in the vectors"), std::string::npos) << err;
  EXPECT_NE(err.find("analogies: 1 of 2 questions left out"), std::string::npos) << err;
  const std::string json = ReadFile(dir + "/out.json");
  EXPECT_EQ(tamarisk_test::JsonProblem(json), "") << json;
  for (const char *part : {"\"synonyms\": {\"pairs\": 1, \"covered\": 1, \"mean_cosine\": 0.7071",
                           "\"synonyms_above_antonym_median\": 1", "\"3cosadd_correct\": 1"}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
  }
}

// The other tests take an empty string from JsonProblem as proof of valid JSON. A checker that
// accepted everything would let them pass on a broken report, so it is tried on both kinds here.
TEST(EvalProgram, TheJsonCheckCatchesWhatABrokenReportWouldHold) {
  using tamarisk_test::JsonProblem;
  for (const char *good : {"{}", "[1, -0.5e+3, \"a\\u00e9\\n\", null, true, {\"k\": []}]", " 0 "}) {
    EXPECT_EQ(JsonProblem(good), "") << good;
  }
  // In order: a trailing comma, a missing comma, a missing colon, a bare nan, a leading zero, a
  // raw tab in a string, a second value, an unclosed object and empty text. The nan matters
  // because a mean or a correlation without data is NaN, and JSON has no such number.
  for (const char *bad : {"{\"a\": 1,}", "[1 2]", "{\"a\" 1}", "[nan]", "[01]", "\"tab\there\"", "[1] 2", "{", ""}) {
    EXPECT_NE(JsonProblem(bad), "") << bad;
  }
}

// The cases share one directory, so a refused run must leave the files as they were: v.vec is
// named as the -json target in one case and read again in the next.
TEST(EvalProgram, BadInputIsOneLineAndStatusOne) {
  const std::string dir = TempDir();
  WriteFile(dir + "/v.vec", kVectors);
  // The first line is valid, so the error has to carry the number of the second.
  WriteFile(dir + "/bad.txt", "a b 1\na b\n");
  WriteFile(dir + "/good.txt", "a b 1\n");
  // This one row serves two cases: as relation vectors it has the wrong dimension for v.vec, and
  // as relation output it matches v.vec in neither words nor dimension.
  WriteFile(dir + "/rel3.vec", "1 3\na 1 2 3 \n");
  // The message is the full expected line without its newline. Some cases must get past earlier
  // checks: v.vec given as -relation-vectors has the right dimension, so that run reaches the
  // check of the output rows. With "-similarity ." the clash with good.txt, a file of that
  // directory, must be reported ahead of the bad line in bad.txt.
  struct Case {
    std::string args, message;
  } cases[] = {
      {"-similarity good.txt", "tamarisk-eval: -vectors FILE is required"},
      {"-vectors v.vec",
       "tamarisk-eval: nothing to evaluate: give -similarity, -heldout-synonym, -heldout-antonym, -analogy, "
       "-neighbours or -triplet"},
      {"-vectors v.vec -triplet good.txt", "tamarisk-eval: -triplet needs -relation-vectors FILE (relation.vec)"},
      {"-vectors v.vec -similarity good.txt -relation-vectors v.vec",
       "tamarisk-eval: -relation-vectors and -relation-output are used only with -triplet FILE"},
      {"-vectors v.vec -triplet good.txt -relation-vectors rel3.vec",
       "tamarisk-eval: rel3.vec: relation vectors of dimension 3, word vectors of dimension 2"},
      {"-vectors v.vec -triplet good.txt -relation-vectors v.vec -relation-output rel3.vec",
       "tamarisk-eval: rel3.vec: not the relation output rows of v.vec (its words or dimension differ)"},
      {"-vectors v.vec -analogy good.txt", "tamarisk-eval: good.txt:1: expected four words or a \": section\" line"},
      {"-vectors v.vec -heldout-synonym none", "tamarisk-eval: none: cannot open: No such file or directory"},
      {"-vectors v.vec -similarity bad.txt", "tamarisk-eval: bad.txt:2: expected \"word word score\""},
      {"-vectors v.vec -similarity none.txt", "tamarisk-eval: none.txt: cannot open: No such file or directory"},
      {"-vectors none.vec -similarity good.txt", "tamarisk-eval: none.vec: cannot open: No such file or directory"},
      {"-vectors good.txt -similarity good.txt",
       "tamarisk-eval: good.txt: not a word-vector file: text form without a header, line 1 (a): value 1 of 2 "
       "is not a number: b"},
      {"-vectors v.vec -similarity", "tamarisk-eval: Argument missing for -similarity"},
      {"-vectors v.vec -neighbours a -threads 0",
       "tamarisk-eval: -threads wants a whole number from 1 to 1024: '0' is out of range"},
      {"-vectors v.vec -neighbours a -json v.vec",
       "tamarisk-eval: -json names the same file as -vectors: v.vec; the input would be replaced"},
      {"-vectors v.vec -similarity . -json good.txt",
       "tamarisk-eval: -json names the same file as -similarity: good.txt; the input would be replaced"},
      {"-vectors v.vec -neighbours a -json nodir/out.json",
       "tamarisk-eval: nodir/out.json: cannot create: No such file or directory"},
  };
  for (const Case &c : cases) {
    // The order of the redirections matters: standard error first takes over the captured output,
    // then standard output is discarded. The other way round both would be discarded.
    auto r = RunShell("cd '" + dir + "' && '" EVAL_BINARY "' " + c.args + " 2>&1 >/dev/null");
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.output, c.message + "\n") << c.args;
  }
  // A run without arguments is a request for help, not an error, so the status is 0. Searching
  // backwards from position 0 can match only at the very start.
  auto usage = RunShell("'" EVAL_BINARY "'");
  EXPECT_EQ(usage.status, 0);
  EXPECT_EQ(usage.output.rfind("usage: tamarisk-eval", 0), 0u) << usage.output;
}

// The tail of each known triplet is ranked among the words. MRR averages 1 / rank, so rank 2 gives
// 0.5; with four words hits@10 cannot be below 1.
TEST(EvalProgram, LinkPredictionRanksTailsFourWays) {
  const std::string dir = TempDir();
  // From a, the relation "up" points at (1, 1): b by cosine and, through the
  // output rows, b again; the head alone prefers c both ways.
  WriteFile(dir + "/w.vec", "4 2\na 1 0 \nb 1 1.2 \nc 1 -0.1 \nd -1 0 \n");
  // a plus "up" is (1, 1), whose cosine is about 0.996 with b and 0.63 with c; a alone has 0.995
  // with c and 0.64 with b. The head is no candidate: with cosine 1 to itself it would push b down
  // to rank 3.
  WriteFile(dir + "/relation.vec", "1 2\nup 0 1 \n");
  // The product of (1, 1) with these rows is 1.0 for b and 0.4 for c; that of a alone is 0.5 for b
  // and 0.9 for c.
  WriteFile(dir + "/out.vec", "4 2\na 0 0 \nb 0.5 0.5 \nc 0.9 -0.5 \nd -1 -1 \n");
  // "down" has no row in relation.vec, so one of the two triplets is left out and each table row
  // counts one.
  WriteFile(dir + "/t.txt", "a up b\na down b\n");
  auto r = RunShell("cd '" + dir + "' && '" EVAL_BINARY
                    "' -vectors w.vec -triplet t.txt -relation-vectors relation.vec -relation-output out.vec -json j 2>err");
  ASSERT_EQ(r.status, 0) << r.output << ReadFile(dir + "/err");
  for (const char *line : {"\nlink prediction              triplets     MRR  hits@10  mean rank\n",
                           "\nhead + relation, output rows        1  1.0000   1.0000        1.0\n",
                           "\nhead alone, output rows             1  0.5000   1.0000        2.0\n",
                           "\nhead + relation, cosine             1  1.0000   1.0000        1.0\n",
                           "\nhead alone, cosine                  1  0.5000   1.0000        2.0\n"}) {
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
  }
  EXPECT_NE(ReadFile(dir + "/err").find("link prediction: 1 triplets left out"), std::string::npos);
  EXPECT_NE(ReadFile(dir + "/j").find("\"name\": \"head alone, cosine\", \"triplets\": 1, \"mrr\": 0.5"),
            std::string::npos);
  // Without the output rows only the cosine scores are given.
  r = RunShell("cd '" + dir + "' && '" EVAL_BINARY "' -vectors w.vec -triplets t.txt -relations relation.vec 2>err");
  // The run above spells the options -triplets and -relations, which must work like -triplet and
  // -relation-vectors.
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.output.find("output rows"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("head alone, cosine"), std::string::npos) << r.output;
}

// Words come from the arguments or, without them, from standard input. An unknown word or one
// without neighbours gets a line of its own and leaves the status at 0, while a file that cannot
// be read gives 1.
TEST(NeighboursProgram, PrintsNeighboursAndFailsOnABadFileWithOneLine) {
  const std::string dir = TempDir();
  WriteFile(dir + "/good.vec", kVectors);
  // The header promises three rows, but one follows.
  WriteFile(dir + "/bad.vec", "3 2\na 1 2 \n");
  auto good = RunShell("'" NEIGHBOURS_BINARY "' -neighbours-count 2 '" + dir + "/good.vec' a nothing 2>&1");
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.output, "a\n   0.7071  b\n   0.7071  e\nnothing\n  (not in the vocabulary)\n");
  // -n, the old spelling, still works.
  auto piped = RunShell("printf 'z\\nd ' | '" NEIGHBOURS_BINARY "' -n 1 '" + dir + "/good.vec' 2>'" + dir + "/err'");
  // Input is split at white space, so d counts although a blank and no newline follows it. Its
  // nearest word is c, at 90 degrees: b and e have cosine -0.7071 and a has -1.
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.output, "z\n  (no neighbour: its vector or every other one is zero)\nd\n   0.0000  c\n");
  EXPECT_EQ(ReadFile(dir + "/err"), "tamarisk-neighbours: -n is the old name of -neighbours-count, which it stands for\n");

  auto bad = RunShell("'" NEIGHBOURS_BINARY "' '" + dir + "/bad.vec' a 2>&1 >/dev/null");
  EXPECT_EQ(bad.status, 1);
  // The start of the message is fixed up to the reason; the reason itself is free, as long as it
  // stays on the same line.
  EXPECT_EQ(bad.output.rfind("tamarisk-neighbours: " + dir + "/bad.vec: not a word-vector file: ", 0), 0u)
      << bad.output;
  EXPECT_EQ(Lines(bad.output), 1u) << bad.output;

  auto missing = RunShell("'" NEIGHBOURS_BINARY "' '" + dir + "/none.vec' a 2>&1 >/dev/null");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("cannot open"), std::string::npos) << missing.output;
}

// Several -vectors: each column holds the figures the file gets alone, a
// row's coverage shows once where the files agree and per figure where they
// do not, and the JSON report is an array of the files' own reports.
TEST(EvalProgram, SeveralVectorFilesSideBySide) {
  const std::string dir = TempDir();
  WriteFile(dir + "/v.vec", kVectors);
  // The same words turned, c and d swapped, and without e.
  RunShell("mkdir '" + dir + "/w'");
  WriteFile(dir + "/w/v.vec", "5 2\na 0 1\nb -1 1\nc 3 0\nz 0 0\nd 0 -2\n");
  // The pair "b c" sets the files apart: its cosine is 0.71 in v.vec and -0.71 in w/v.vec. In the
  // first it ties with "a b" and rho is about 0.63; in the second the four cosines follow the
  // order of the scores and rho is 1.
  WriteFile(dir + "/set.txt", "a b 9\na c 5\na d 1\nb c 4\n");
  WriteFile(dir + "/syn", "a b\n");
  // b and e are parallel in v.vec, so its mean is (-1 + 1) / 2, a zero whose minus sign is left by
  // rounding, over two pairs. The other file has no e and keeps "a d" alone, mean -1 over one
  // pair.
  WriteFile(dir + "/ant", "a d\nb e\n");
  WriteFile(dir + "/an", ": s\na b d c\n");
  const std::string checks = " -similarity set.txt -heldout-synonym syn -heldout-antonym ant -analogy an -neighbours a";
  // The two single runs supply the reference figures that the joint run must repeat. Their
  // messages about left-out words are not of interest here and are discarded.
  auto one = RunShell("cd '" + dir + "' && '" EVAL_BINARY "' -vectors v.vec" + checks + " 2>/dev/null");
  auto two = RunShell("cd '" + dir + "' && '" EVAL_BINARY "' -vectors w/v.vec" + checks + " 2>/dev/null");
  auto both = RunShell("cd '" + dir + "' && '" EVAL_BINARY "' -vectors v.vec -vectors w/v.vec" + checks +
                       " -json out.json 2>err");
  ASSERT_EQ(both.status, 0) << both.output << ReadFile(dir + "/err");
  // The last field of a row of a single report.
  auto figure = [](const std::string &report, const std::string &row) {
    // The newline ties the match to the start of a line, and the blank keeps "set" from matching a
    // longer name.
    const size_t at = report.find("\n" + row + " ");
    // If the row is absent, at + 1 wraps round to 0, so this search is still valid; its result is
    // not used, because the next line returns.
    const size_t end = report.find('\n', at + 1);
    if (at == std::string::npos) return std::string("(no row " + row + ")");
    const std::string line = report.substr(at + 1, end - at - 1);
    return line.substr(line.find_last_of(' ') + 1);
  };
  // The last row compares "a b", at 0.71, with each file's own median: 0 in v.vec, midway between
  // -1 and 1, and -1 in w/v.vec. The share is 1 in both.
  struct Row {
    std::string start, single;  // the side-by-side row's start, the row in a single report
    bool same_coverage;
  } rows[] = {{"set      ", "set", true},
              {"synonyms ", "synonyms", true},
              {"antonyms ", "antonyms", false},
              {"above antonym median", "synonym pairs above the antonym median", true}};
  for (const Row &row : rows) {
    const size_t at = both.output.find("\n" + row.start);
    ASSERT_NE(at, std::string::npos) << row.start << "\n" << both.output;
    const std::string line = both.output.substr(at + 1, both.output.find('\n', at + 1) - at - 1);
    std::string a = figure(one.output, row.single), b = figure(two.output, row.single);
    EXPECT_NE(line.find(a), std::string::npos) << line << " / " << a;
    EXPECT_NE(line.find(b), std::string::npos) << line << " / " << b;
    // Comparing the two truth values checks both directions: "varies" must show when the coverage
    // differs and must be absent when it agrees.
    EXPECT_EQ(line.find("varies") != std::string::npos, !row.same_coverage) << line;
  }
  // e is only in the first file: its antonym pair counts there alone.
  EXPECT_NE(both.output.find("varies  -0.0000 (2)  -1.0000 (1)\n"), std::string::npos) << both.output;
  // Different directories, one file name: the columns are the paths.
  EXPECT_NE(both.output.find("      v.vec    w/v.vec\n"), std::string::npos) << both.output;
  EXPECT_NE(both.output.find("\nnearest neighbours  v.vec"), std::string::npos) << both.output;
  const std::string json = ReadFile(dir + "/out.json");
  EXPECT_EQ(tamarisk_test::JsonProblem(json), "") << json;
  EXPECT_EQ(json.rfind("[\n{\n  \"vectors\": \"v.vec\"", 0), 0u) << json;
  EXPECT_NE(json.find("},\n{\n  \"vectors\": \"w/v.vec\""), std::string::npos) << json;
}
