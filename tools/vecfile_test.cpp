/*
 * Checks the vector-file parser, the cosine ranking and the finished command-line program. The
 * in-memory tests share one small six-word table, held both as text and as binary bytes, and a
 * list of broken inputs paired with the reason each must give. The last two tests work on real
 * files in a fresh temporary directory and start programs through the shell, judging them by exit
 * status and captured output. TAMARISK_BINARY and NEIGHBOURS_BINARY must be defined by the build
 * as string literals, since they are joined to the literals beside them.
 */
#include "vecfile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

using namespace tamarisk;

namespace {

std::string TempDir() {
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/tamarisk-tools-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

void WriteFile(const std::string &path, const std::string &content) {
  std::ofstream f(path, std::ios::binary);
  f << content;
}

struct ShellResult {
  int status;
  std::string output;
};

// popen captures standard output alone, so commands that need error text redirect it themselves. A
// command killed by a signal has no exit code and yields -1.
ShellResult Shell(const std::string &cmd) {
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("popen failed");
  std::string out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Copies each float's bytes as they lie in memory, matching the memcpy in ParseBinary. A two-value
// record for "a" is 2 + 8 + 1 = 11 bytes.
std::string BinaryRecord(const std::string &word, std::initializer_list<float> values) {
  std::string r = word + " ";
  for (float v : values) r.append(reinterpret_cast<const char *>(&v), sizeof v);
  return r + "\n";
}

// a points along x; b and e are 45 degrees off it, c at 90, d opposite; z is
// the zero vector, which has no direction.
const char kText[] =
    "6 2\n"
    "a 1.000000 0.000000 \n"
    "b 1.000000 1.000000 \n"
    "c 0.000000 3.000000 \n"
    "z 0.000000 0.000000 \n"
    "d -2.000000 0.000000 \n"
    "e 2.000000 2.000000 \n";

// Must hold the same rows as kText in the same order, because the tests compare the two tables
// element by element.
std::string BinaryTable() {
  return "6 2\n" + BinaryRecord("a", {1, 0}) + BinaryRecord("b", {1, 1}) + BinaryRecord("c", {0, 3}) +
         BinaryRecord("z", {0, 0}) + BinaryRecord("d", {-2, 0}) + BinaryRecord("e", {2, 2});
}

}  // namespace

TEST(VectorFile, TextAndBinaryFormsReadTheSame) {
  VectorTable text, bin;
  std::string error;
  ASSERT_TRUE(ParseVectors(kText, &text, &error)) << error;
  // ParseVectors tries text first; that attempt stops at the first raw float, and the binary
  // attempt then refills the same table.
  ASSERT_TRUE(ParseVectors(BinaryTable(), &bin, &error)) << error;
  EXPECT_EQ(text.words, 6);
  EXPECT_EQ(text.dim, 2);
  EXPECT_EQ(text.names, (std::vector<std::string>{"a", "b", "c", "z", "d", "e"}));
  EXPECT_EQ(text.values, (std::vector<float>{1, 0, 1, 1, 0, 3, 0, 0, -2, 0, 2, 2}));
  EXPECT_EQ(bin.names, text.names);
  EXPECT_EQ(bin.values, text.values);
}

TEST(VectorFile, NeighboursRankByCosineAndSkipSelfAndZeroVectors) {
  VectorTable t;
  std::string error;
  ASSERT_TRUE(ParseVectors(kText, &t, &error)) << error;
  // Asking for 10 gives 4: of six rows, a itself and the zero vector z drop out. b scores
  // 1/sqrt(2) and e 2/sqrt(8), both 0.7071.
  std::vector<Neighbour> n = NearestNeighbours(t, FindWord(t, "a"), 10);
  ASSERT_EQ(n.size(), 4u);
  // b and e tie; file order decides.
  const char *expect[] = {"b", "e", "c", "d"};
  const double cosine[] = {std::sqrt(0.5), std::sqrt(0.5), 0, -1};
  for (size_t i = 0; i < n.size(); i++) {
    EXPECT_EQ(t.names[n[i].word], expect[i]);
    EXPECT_NEAR(n[i].cosine, cosine[i], 1e-12);
  }
  // A shorter list is the head of the full one.
  std::vector<Neighbour> two = NearestNeighbours(t, FindWord(t, "c"), 2);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(t.names[two[0].word], "b");
  EXPECT_EQ(t.names[two[1].word], "e");
  EXPECT_TRUE(NearestNeighbours(t, FindWord(t, "z"), 5).empty());
  EXPECT_EQ(FindWord(t, "missing"), -1);
}

TEST(VectorFile, MalformedFilesAreRefusedWithAReason) {
  // The second record has 3 of its 8 value bytes. Text parsing fails in record 1 while binary
  // parsing completes one record, so the binary reason is the one reported.
  std::string two_binary = "2 2\n" + BinaryRecord("a", {1, 2}) + "b " + std::string(3, 'x');
  struct Case {
    std::string data;
    const char *reason;
  } cases[] = {
      {"", "not a header"},
      {"2 x\n", "not a header"},
      {"2 2 2\n", "not a header"},
      {"1 0\na \n", "dimension 0"},
      {"-1 2\n", "-1 words"},
      {"1000000 100\na 1 2 \n", "more than the file's"},
      {"2 2\na 1 2 \n", "ends after 1 of 2 records"},
      {"1 2\na 1 \n", "value 2 of 2 is missing"},
      {"1 2\na 1 x \n", "value 2 of 2 is missing or not a number"},
      {"1 2\na 1 2x \n", "value 2 of 2 is missing or not a number"},
      {"1 2\na 1 2 3 \n", "more than 2 values"},
      {"1 2\n 1 2 \n", "record 1: missing or empty word"},
      {"1 2\na 1 2 \nb 3 4 \n", "more data after the 1 records"},
      {two_binary, "binary form, the file ends inside record 2 (b)"},
  };
  for (const Case &c : cases) {
    VectorTable t;
    std::string error;
    EXPECT_FALSE(ParseVectors(c.data, &t, &error)) << c.data;
    EXPECT_NE(error.find(c.reason), std::string::npos) << "input: " << c.data << "\nerror: " << error;
    // The reason may quote a word from the input, but ParseWord ends a word at a line feed, so the
    // message stays on one line.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(VectorFile, ReadsWhatTheTrainerWritesInBothForms) {
  const std::string dir = TempDir();
  std::string corpus;
  for (int i = 0; i < 200; i++) corpus += "the cat sat on the mat while the dog lay by the door\n";
  WriteFile(dir + "/corpus.txt", corpus);
  for (int form = 0; form < 2; form++) {
    const std::string out = dir + "/vec" + std::to_string(form);
    // Apart from -output and -binary both runs get the same arguments, since the value comparison
    // below needs them to learn the same numbers.
    ShellResult r = Shell("cd '" + dir + "' && '" TAMARISK_BINARY "' -train corpus.txt -output " + out +
                  " -size 7 -min-count 1 -iter 1 -threads 1 -debug 0 -binary " + std::to_string(form) + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
  }
  VectorTable text, bin;
  std::string error;
  ASSERT_TRUE(ReadVectorFile(dir + "/vec0", &text, &error)) << error;
  ASSERT_TRUE(ReadVectorFile(dir + "/vec1", &bin, &error)) << error;
  EXPECT_EQ(text.dim, 7);
  EXPECT_EQ(text.words, 11);  // ten distinct words and the sentence end
  EXPECT_EQ(text.names[0], "</s>");
  EXPECT_EQ(bin.names, text.names);
  // Fatal on mismatch, because the loop below indexes both arrays by the size of one.
  ASSERT_EQ(bin.values.size(), text.values.size());
  // The text form keeps six decimals.
  for (size_t i = 0; i < text.values.size(); i++) EXPECT_NEAR(bin.values[i], text.values[i], 5.1e-7) << i;
}

TEST(NeighboursProgram, PrintsNeighboursAndFailsOnABadFileWithOneLine) {
  const std::string dir = TempDir();
  WriteFile(dir + "/good.vec", kText);
  // The header's 3 x 2 values pass the size check against 11 bytes, so the failure comes later,
  // when the second record is not there.
  WriteFile(dir + "/bad.vec", "3 2\na 1 2 \n");
  ShellResult good = Shell("'" NEIGHBOURS_BINARY "' -n 2 '" + dir + "/good.vec' a nothing 2>&1");
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.output, "a\n   0.7071  b\n   0.7071  e\nnothing\n  (not in the vocabulary)\n");

  // The order of redirections matters: standard error takes over the pipe first, then standard
  // output is discarded, so only error text is captured.
  ShellResult bad = Shell("'" NEIGHBOURS_BINARY "' '" + dir + "/bad.vec' a 2>&1 >/dev/null");
  EXPECT_EQ(bad.status, 1);
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(bad.output.rfind("tamarisk-neighbours: " + dir + "/bad.vec: not a word-vector file: ", 0), 0u)
      << bad.output;
  EXPECT_EQ(std::count(bad.output.begin(), bad.output.end(), '\n'), 1) << bad.output;

  ShellResult missing = Shell("'" NEIGHBOURS_BINARY "' '" + dir + "/none.vec' a 2>&1 >/dev/null");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("cannot open"), std::string::npos) << missing.output;
}
