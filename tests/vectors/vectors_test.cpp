/*
 * Checks that word-vector data ends up as the same table whether it arrives as text or binary,
 * with or without a header, from a string, a file or a pipe, and on one thread or many.
 * ParseVectors is given strings built here, so the expected names, values and messages can be
 * worked out by hand, while ReadVectorFile and ReadVectors get their bytes through a temporary
 * directory and a pipe. A refused input is judged by the false result together with the text of
 * its message. The last test closes the circle by training on a small corpus and reading back what
 * the trainer wrote.
 */
#include "vectors/vectors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "test_util.h"

using namespace tamarisk;
using tamarisk_test::RunTamarisk;
using tamarisk_test::TempDir;
using tamarisk_test::WriteFile;

namespace {

// One record of the binary form: the word, a blank, the raw bytes of each float in this machine's
// byte order, and a line feed. With a one-letter word and two values that is 1 + 1 + 8 + 1 = 11
// bytes, a length the tests below count on.
std::string BinaryRecord(const std::string &word, std::initializer_list<float> values) {
  std::string r = word + " ";
  for (float v : values) r.append(reinterpret_cast<const char *>(&v), sizeof v);
  return r + "\n";
}

// The trainer's text form: six decimals, each value followed by a space.
const char kText[] =
    "3 2\n"
    "a 1.000000 0.000000 \n"
    "b -0.500000 2.250000 \n"
    "c 0.000000 3.000000 \n";

const std::vector<std::string> kNames = {"a", "b", "c"};
// Row after row in the order of kNames, so with dimension 2 the values of b are at 2 and 3. All
// are sums of powers of two and therefore exact as floats, which lets text and binary input be
// compared with plain equality.
const std::vector<float> kValues = {1, 0, -0.5f, 2.25f, 0, 3};

}  // namespace

TEST(VectorReader, EveryFormReadsTheSameTable) {
  // The header takes 4 bytes and each record 11, so the records start at 4, 15 and 26. The case
  // without line feeds copies 10 bytes from each of these places and so drops just the last byte
  // of each record.
  const std::string binary = "3 2\n" + BinaryRecord("a", {1, 0}) + BinaryRecord("b", {-0.5f, 2.25f}) +
                             BinaryRecord("c", {0, 3});
  struct Case {
    const char *what;
    std::string data;
  } cases[] = {
      {"trainer text", kText},
      {"trainer binary", binary},
      {"binary without line feeds", "3 2\n" + binary.substr(4, 10) + binary.substr(15, 10) + binary.substr(26, 10)},
      {"no trailing blank", "3 2\na 1 0\nb -0.5 2.25\nc 0 3"},
      {"no header", "a 1 0\nb -0.5 2.25\nc 0 3\n"},
      {"no header, blank lines at the end", "a 1 0 \nb -0.5 2.25 \nc 0 3 \n\n \n"},
      {"tabs and CRLF", "3\t2\r\na\t1\t0\r\nb\t-0.5\t2.25\r\nc\t0\t3\r\n"},
      {"exponents and runs of blanks", "3 2\na  1e0   0 \nb -5E-1 225e-2\nc 0.0 3.\n"},
  };
  for (const Case &c : cases) {
    VectorTable t;
    std::string error;
    ASSERT_TRUE(ParseVectors(c.data, &t, &error)) << c.what << ": " << error;
    EXPECT_EQ(t.words, 3) << c.what;
    EXPECT_EQ(t.dim, 2) << c.what;
    EXPECT_EQ(t.names, kNames) << c.what;
    EXPECT_EQ(t.values, kValues) << c.what;
    // The label doubles as the expected form: a case must have "binary" in its name exactly when
    // its data is binary.
    EXPECT_EQ(t.binary, std::string(c.what).find("binary") != std::string::npos) << c.what;
  }
}

TEST(VectorReader, ThreadsSplitTheRecordsWithoutLosingAnyOrTheirPlace) {
  // 97 records of 3 values that tell their own row: pieces cut anywhere must
  // put each in its place, and a fault is reported in the record it is in.
  std::string data = "97 3\n";
  for (int r = 0; r < 97; r++) {
    data += "w" + std::to_string(r) + " " + std::to_string(r) + " " + std::to_string(r % 7) + " 0.5 \n";
  }
  std::string faulty = data;
  faulty.replace(faulty.find("w60 60 4"), 8, "w60 60 x");
  // One thread gives the plain sequential reading, and 100 is more than the 97 records, so there
  // are not enough of them to give each thread one.
  for (int threads : {1, 2, 3, 5, 16, 100}) {
    VectorTable t;
    std::string error;
    ASSERT_TRUE(ParseVectors(data, &t, &error, threads)) << threads << ": " << error;
    ASSERT_EQ(t.words, 97);
    for (int r = 0; r < 97; r++) {
      EXPECT_EQ(t.names[r], "w" + std::to_string(r)) << threads;
      EXPECT_EQ(t.values[r * 3], r) << threads;
      EXPECT_EQ(t.values[r * 3 + 1], r % 7) << threads;
    }
    // Without the header the records are counted on the threads too.
    VectorTable headerless;
    ASSERT_TRUE(ParseVectors(data.substr(data.find('\n') + 1), &headerless, &error, threads)) << error;
    EXPECT_EQ(headerless.names, t.names) << threads;
    EXPECT_EQ(headerless.values, t.values) << threads;
    // The faulty parse comes last because it reuses t, which the headerless table has just been
    // compared with. What t holds after a failure is not checked.
    EXPECT_FALSE(ParseVectors(faulty, &t, &error, threads));
    EXPECT_EQ(error, "line 62 (w60): value 2 of 3 is not a number: x") << threads;
  }
}

TEST(VectorReader, AHeaderOfNoWordsIsAnEmptyTable) {
  // "0 D" was refused as promising more than the file holds.
  for (const std::string data : {"0 5\n", "0 300\n", "0 5"}) {
    // The last input has no line feed after the header and must still count as a complete, empty
    // table.
    VectorTable t;
    std::string error;
    ASSERT_TRUE(ParseVectors(data, &t, &error)) << data << ": " << error;
    EXPECT_EQ(t.words, 0);
    EXPECT_TRUE(t.names.empty());
  }
  VectorTable t;
  std::string error;
  // A header of no words does not excuse what follows it: one record after "0 5" is already one
  // too many.
  EXPECT_FALSE(ParseVectors("0 5\na 1 2 3 4 5 \n", &t, &error));
  EXPECT_NE(error.find("more data after the 0 records"), std::string::npos) << error;
}

TEST(VectorReader, MalformedFilesAreRefusedWithAReason) {
  // Record a is complete, but b has only 3 of the 8 bytes that its two floats need, so the data
  // ends inside record 2.
  std::string two_binary = "2 2\n" + BinaryRecord("a", {1, 2}) + "b " + std::string(3, 'x');
  struct Case {
    std::string data;
    const char *reason;
  } cases[] = {
      {"", "the file is empty"},
      {"\n", "neither a header"},
      {"justaword\nb 1\n", "neither a header"},
      {"2 x\n", "without a header, line 1 (2): value 1 of 1 is not a number: x"},
      {"a 1 2\nb 1\n", "without a header, line 2 (b): value 2 of 2 is missing"},
      {"a 1 2\nb 1 2 3\n", "without a header, line 2 (b): more than 2 values"},
      {"1 0\na \n", "dimension 0"},
      {"-1 2\n", "-1 words"},
      {"1000000 100\na 1 2 \n", "more than the file's"},
      {"4000000000 4000000000\n", "more than the file's"},
      {"2 2\na 1 2 \n", "ends after 1 of 2 records"},
      {"2 2\na 1 2 \n\n\n", "ends after 1 of 2 records"},
      {"1 2\na 1 \n", "text form, but line 2 holds 1 value where the header announces 2"},
      {"1 2\na 1 x \n", "line 2 (a): value 2 of 2 is not a number: x"},
      {"1 2\na 1 2x \n", "line 2 (a): value 2 of 2 is not a number: 2x"},
      {"1 3\na 1 1e999 0 \n", "line 2 (a): value 2 of 3 is out of range for a float: 1e999"},
      {"2 2\na 1 2 \nb 1e39 0 \n", "line 3 (b): value 1 of 2 is out of range for a float: 1e39"},
      {"1 2\na 1 2 3 \n", "text form, but line 2 holds 3 values where the header announces 2"},
      {"2 2\na 1 2 \nb 1 2 3 \n", "line 3 (b): more than 2 values"},
      {"1 2\n 1 2 \n", "line 2: missing or empty word"},
      {"2 2\na 1 2 \n\nb 1 2 \n", "line 3: missing or empty word"},
      {"1 2\na 1 2 \nb 3 4 \n", "more data after the 1 records"},
      {"0 5\na 1 2 3 4 5 \n", "more data after the 0 records"},
      // One bad number in the first record of several: still the text
      // reader's message, not a binary reading of the bytes.
      {"3 2\na 0x10 0 \nb 0 1 \nc 1 1 \n", "line 2 (a): value 1 of 2 is not a number: 0x10"},
      {"3 2\na 1e400 0 \nb 0 1 \nc 1 1 \n", "line 2 (a): value 1 of 2 is out of range for a float: 1e400"},
      {"3 2\na 1,5 0 \nb 0 1 \nc 1 1 \n", "line 2 (a): value 1 of 2 is not a number: 1,5"},
      {"3 2\na 1 0 \nb 0 1,5 \nc 1 1 \n", "line 3 (b): value 2 of 2 is not a number: 1,5"},
      {two_binary, "binary form, the file ends inside record 2 (b)"},
      {"1 2\n" + BinaryRecord("a", {1, 2}) + "junk", "binary form, more data after the 1 records"},
  };
  for (const Case &c : cases) {
    VectorTable t;
    std::string error;
    EXPECT_FALSE(ParseVectors(c.data, &t, &error)) << c.data;
    EXPECT_NE(error.find(c.reason), std::string::npos) << "input: " << c.data << "\nerror: " << error;
    // The message has to stay on one line even though the input it quotes from contains line
    // feeds.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

// An empty table is saved as "0 D" and reads back as one, in both forms.
TEST(VectorReader, AnEmptyTableReadsBack) {
  const std::string dir = TempDir();
  VectorTable empty;
  empty.dim = 5;
  std::string error;
  // With no records to write, the two forms do not differ and both files are the same four bytes.
  for (bool binary : {false, true}) {
    ASSERT_TRUE(WriteVectorFile(dir + "/e.vec", empty, binary, &error)) << error;
    EXPECT_EQ(tamarisk_test::ReadFile(dir + "/e.vec"), "0 5\n");
    VectorTable t;
    // Starts with a wrong count, so a reader that left the field untouched for an empty table
    // would be noticed.
    t.words = 7;
    ASSERT_TRUE(ReadVectorFile(dir + "/e.vec", &t, &error)) << error;
    EXPECT_EQ(t.words, 0);
    EXPECT_EQ(t.dim, 5);
    EXPECT_TRUE(t.names.empty() && t.values.empty());
  }
}

TEST(VectorReader, FilesPipesAndUnreadablePaths) {
  const std::string dir = TempDir();
  WriteFile(dir + "/v.txt", kText);
  VectorTable t;
  std::string error;
  ASSERT_TRUE(ReadVectorFile(dir + "/v.txt", &t, &error)) << error;
  EXPECT_EQ(t.values, kValues);

  // A stream (here a pipe) reads like the file.
  FILE *pipe = popen(("cat '" + dir + "/v.txt'").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  VectorTable piped;
  // EXPECT rather than ASSERT, so that pclose still runs when the read fails.
  EXPECT_TRUE(ReadVectors(pipe, "pipe", &piped, &error)) << error;
  pclose(pipe);
  EXPECT_EQ(piped.names, kNames);
  EXPECT_EQ(piped.values, kValues);

  WriteFile(dir + "/empty", "");
  // Here the whole message is compared, including the path in front of it.
  struct Case {
    std::string path, message;
  } cases[] = {
      {dir + "/none", dir + "/none: cannot open: No such file or directory"},
      {dir, dir + ": is a directory"},
      {dir + "/empty", dir + "/empty: not a word-vector file: the file is empty"},
      // Read whole, a device would fill the memory.
      {"/dev/zero", "/dev/zero: not a regular file (a character device)"},
      {"/dev/null", "/dev/null: not a regular file (a character device)"},
  };
  for (const Case &c : cases) {
    EXPECT_FALSE(ReadVectorFile(c.path, &t, &error));
    EXPECT_EQ(error, c.message);
  }
}

// The size is taken, then the file is cut: the read that follows ends with
// a message. (A mapping of the old size would raise SIGBUS on the pages
// past the new end.)
TEST(VectorReader, AFileThatShrinksWhileReadIsAnError) {
  const std::string dir = TempDir();
  WriteFile(dir + "/v.txt", std::string(100000, '1'));
  // Opened before the cut, so the descriptor refers to the very file that truncate then shortens.
  const int fd = open((dir + "/v.txt").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(truncate((dir + "/v.txt").c_str(), 40000), 0);
  std::string data, error;
  // Asks for the size from before the cut. The read meets the end of the file after 40000 bytes
  // and must report that instead of returning short data.
  EXPECT_FALSE(ReadFileBytes(fd, 100000, &data, &error));
  EXPECT_EQ(error, "the file shrank while it was read (40000 of 100000 bytes)");
  // The same descriptor has just been read to its end, yet all 40000 bytes are expected again, so
  // a call must not depend on the file offset that an earlier one left behind.
  EXPECT_TRUE(ReadFileBytes(fd, 40000, &data, &error)) << error;
  EXPECT_EQ(data.size(), 40000u);
  close(fd);
}

TEST(VectorReader, ReadsWhatTheTrainerWritesInBothForms) {
  const std::string dir = TempDir();
  std::string corpus;
  for (int i = 0; i < 200; i++) corpus += "the cat sat on the mat while the dog lay by the door\n";
  WriteFile(dir + "/corpus.txt", corpus);
  // The loop variable is both the value of -binary and the end of the file name: vec0 is text,
  // vec1 binary. The two runs are compared value by value below, so their other options must stay
  // the same, and -threads 1 keeps thread scheduling out of the training.
  for (int form = 0; form < 2; form++) {
    auto r = RunTamarisk("-train corpus.txt -output vec" + std::to_string(form) +
                             " -size 7 -min-count 1 -iter 1 -threads 1 -debug 0 -binary " + std::to_string(form),
                         dir);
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
  // Must hold before the loop indexes both arrays. Rounding to six decimals moves a value by at
  // most 5e-7, and the tolerance of 5.1e-7 leaves a little room for the float conversion.
  ASSERT_EQ(bin.values.size(), text.values.size());
  // The text form keeps six decimals.
  for (size_t i = 0; i < text.values.size(); i++) EXPECT_NEAR(bin.values[i], text.values[i], 5.1e-7) << i;
}
