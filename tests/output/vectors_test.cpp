// Word-vector and theta files, byte for byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "globals.h"
#include "model/model.h"
#include "output/output.h"
#include "run/run.h"
#include "test_util.h"
#include "vocab/vocab.h"

using namespace tamarisk;
using namespace tamarisk_test;

namespace {

// Raw bytes from hex digits, e.g. "0000c03f" for 1.5f in little-endian order.
std::string Bytes(const std::string &hex) {
  // Two digits at a time become one byte, so "0000c03f" gives four bytes. A leftover single digit
  // at the end is ignored. Zero bytes are kept because the string grows by single characters.
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// Three words of three values; rows chosen to show the number format.
void HandModel(bool with_syn1neg) {
  FreshState();
  EditSettings().layer1_size = 3;
  ClearWordIndex(EditVocabulary());  // empty slots, as the vocabulary builders leave them
  for (const char *w : {"</s>", "cat", "dog"}) AddWordToVocab(EditVocabulary(), w);
  // One row per word in the order the words are added, so "dog" owns the last three values. That
  // row tests rounding: the float nearest 123.456789 prints as 123.456787, and -4e-7 rounds to
  // zero at six decimals but keeps its sign, giving -0.000000.
  const float in[9] = {0, 1.5f, -2, 0.5f, -0.25f, 1, 123.456789f, -4e-7f, 0};
  const float out[9] = {0.125f, 0, 0, -1, 2, 3.5f, 0, 0, 0.0625f};
  EditModel().syn0 = static_cast<real *>(malloc(sizeof in));
  // The copy goes through the plain name syn0, so it depends on that name reaching the pointer
  // just set through EditModel().
  memcpy(syn0, in, sizeof in);
  // With false, syn1neg stays as FreshState() left it, which is the case where the theta file is
  // expected to hold zeros.
  if (with_syn1neg) {
    EditModel().syn1neg = static_cast<real *>(malloc(sizeof out));
    memcpy(syn1neg, out, sizeof out);
  }
}

// Runs the writer on files opened as the driver opens them.
void Write(std::string *vectors, std::string *theta) {
  std::string dir = TempDir();
  FILE *fo = fopen((dir + "/v").c_str(), "wb");
  FILE *ft = fopen((dir + "/v.theta").c_str(), "w");
  // A failed ASSERT returns from this helper only. The calling test carries on with both strings
  // still empty and then fails at its comparisons.
  ASSERT_NE(fo, nullptr);
  ASSERT_NE(ft, nullptr);
  WriteVectors(EditSettings(), EditVocabulary(), EditModel(), fo, ft);
  // Both files must be closed before they are read back, because buffered output may not have
  // reached the disk until then.
  fclose(ft);
  fclose(fo);
  *vectors = ReadFile(dir + "/v");
  *theta = ReadFile(dir + "/v.theta");
}

const char kTextVectors[] =
    "3 3\n"
    "</s> 0.000000 1.500000 -2.000000 \n"
    "cat 0.500000 -0.250000 1.000000 \n"
    "dog 123.456787 -0.000000 0.000000 \n";
const char kTheta[] =
    "3 3\n"
    "</s> 0.125000 0.000000 0.000000 \n"
    "cat -1.000000 2.000000 3.500000 \n"
    "dog 0.000000 0.000000 0.062500 \n";

TEST(VectorFiles, TextRecordsEndWithSpaceBeforeNewline) {
  HandModel(true);
  EditSettings().binary = 0;
  std::string v, t;
  Write(&v, &t);
  EXPECT_EQ(v, kTextVectors);
  EXPECT_EQ(t, kTheta);
}

TEST(VectorFiles, BinaryRecordsHoldRawLittleEndianFloatsAndThetaStaysText) {
  HandModel(true);
  EditSettings().binary = 1;
  std::string v, t;
  Write(&v, &t);
  // Each row is 12 raw bytes after the word and a space. For example, -0.25f is 0xbe800000, stored
  // as 00 00 80 be. The adjacent literals join into one run of 24 digits before Bytes() sees them.
  const std::string expected = "3 3\n" + std::string("</s> ") + Bytes("00000000" "0000c03f" "000000c0") + "\n" +
                               "cat " + Bytes("0000003f" "000080be" "0000803f") + "\n" + "dog " +
                               Bytes("e0e9f642" "95bfd6b4" "00000000") + "\n";
  EXPECT_EQ(v, expected);
  EXPECT_EQ(t, kTheta);
}

TEST(VectorFiles, WithoutNegativeSamplingThetaHoldsZeroVectors) {
  HandModel(false);
  // The binary setting is not touched here, so the text expected below rests on the value
  // FreshState() leaves.
  std::string v, t;
  Write(&v, &t);
  EXPECT_EQ(v, kTextVectors);
  EXPECT_EQ(t,
            "3 3\n"
            "</s> 0.000000 0.000000 0.000000 \n"
            "cat 0.000000 0.000000 0.000000 \n"
            "dog 0.000000 0.000000 0.000000 \n");
}

TEST(VectorFiles, TextNumbersMatchPrintfForAllKindsOfValues) {
  // Rounding ties and near-ties at the sixth decimal, tiny, subnormal, huge
  // and negative-zero values, and a spread of random bit patterns.
  std::vector<float> values = {0.0000005f, 0.0000015f, 0.0000025f, -0.0000005f, 0.4999995f, 0.9999995f, 1.0000005f,
                               2.5e-7f,    1e-7f,      -0.0f,      1e-45f,     -3e-39f,    1234567.5f, 16777216.0f,
                               1e10f,      -4.2e12f,   3.4e38f,    -1.5e30f,   0.1f,       -0.3f};
  // The fixed seed makes every run test the same bit patterns, so a failure can be repeated.
  unsigned int bits = 12345;
  for (int i = 0; i < 20000; i++) {
    bits = bits * 1103515245u + 12345u;
    float f;
    unsigned int b = bits;
    memcpy(&f, &b, 4);
    // Patterns whose exponent bits are all ones are infinities or NaNs and are left out.
    if (std::isfinite(f)) values.push_back(f);
  }
  FreshState();
  ClearWordIndex(EditVocabulary());  // empty slots, as the vocabulary builders leave them
  AddWordToVocab(EditVocabulary(), "w");
  // All values form the vector of the single word "w", so one record covers them and layer1_size
  // must equal their number.
  EditSettings().layer1_size = static_cast<long long>(values.size());
  EditModel().syn0 = static_cast<real *>(malloc(values.size() * sizeof(real)));
  memcpy(syn0, values.data(), values.size() * sizeof(real));
  EditSettings().binary = 0;
  std::string v, t;
  Write(&v, &t);
  std::string expected = "1 " + std::to_string(values.size()) + "\nw ";
  // The longest value needs 48 characters: a sign, 39 integer digits, the point, six decimals and
  // the space.
  char buf[512];
  for (float f : values) {
    snprintf(buf, sizeof buf, "%lf ", static_cast<double>(f));
    expected += buf;
  }
  expected += "\n";
  // Compared by hand because EXPECT_EQ would print both very long strings on a mismatch.
  if (v != expected) {
    size_t at = 0;
    while (at < v.size() && at < expected.size() && v[at] == expected[at]) at++;
    // The window opens 40 bytes before the difference, so a mismatch at byte 100 shows bytes 60 to
    // 139. The test for less than 40 keeps the unsigned subtraction from wrapping.
    size_t from = at < 40 ? 0 : at - 40;
    ADD_FAILURE() << "first difference at byte " << at << ":\n  got      " << v.substr(from, 80)
                  << "\n  expected " << expected.substr(from, 80);
  }
}

// Checks a text file of `words` with `n` "%lf " values each; returns the
// values as printed.
std::vector<std::string> ParseText(const std::string &file, const std::vector<std::string> &words, int n) {
  std::vector<std::string> values;
  EXPECT_EQ(file.back(), '\n');
  std::vector<std::string> lines = Lines(file);
  EXPECT_EQ(lines.size(), words.size() + 1);
  // EXPECT does not stop the function, so this return prevents indexing lines that are not there.
  if (lines.size() != words.size() + 1) return values;
  EXPECT_EQ(lines[0], std::to_string(words.size()) + " " + std::to_string(n));
  // The whole token must match, which rules out exponents, "inf", "nan" and any other number of
  // decimals.
  const std::regex number("-?[0-9]+\\.[0-9]{6}");
  for (size_t i = 0; i < words.size(); i++) {
    const std::string &line = lines[i + 1];
    EXPECT_EQ(line.substr(0, words[i].size() + 1), words[i] + " ") << line;
    EXPECT_EQ(line.back(), ' ') << line;
    std::stringstream in(line.substr(words[i].size() + 1));
    std::string value;
    int count = 0;
    while (in >> value) {
      EXPECT_TRUE(std::regex_match(value, number)) << value;
      values.push_back(value);
      count++;
    }
    EXPECT_EQ(count, n) << line;
  }
  return values;
}

TEST(VectorFiles, FullRunWritesEveryWordInVocabularyOrder) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "the cat sat on the mat\nthe dog sat on the cat\na bird flew over the dog\n");
  std::vector<std::string> text_values;
  // Text must come first: its pass fills text_values, which the binary pass compares against.
  for (int bin : {0, 1}) {
    SCOPED_TRACE(bin ? "binary" : "text");
    RunResult r = RunTamarisk("-train c.txt -output v -size 5 -min-count 1 -threads 1 -iter 2 -save-vocab voc -binary " +
                                  std::to_string(bin),
                              dir);
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<std::string> words;
    // The word is whatever precedes the first space on a vocabulary line.
    for (const std::string &line : Lines(ReadFile(dir + "/voc"))) words.push_back(line.substr(0, line.find(' ')));
    // Ten distinct words in the corpus plus "</s>".
    ASSERT_EQ(words.size(), 11u);
    EXPECT_EQ(words[0], "</s>");
    std::vector<std::string> theta = ParseText(ReadFile(dir + "/v.theta"), words, 5);
    bool trained = false;
    // One value that does not print as zero, with either sign, is enough.
    for (const std::string &t : theta) trained |= t != "0.000000" && t != "-0.000000";
    EXPECT_TRUE(trained) << "theta holds the output rows";
    std::string v = ReadFile(dir + "/v");
    if (!bin) {
      text_values = ParseText(v, words, 5);
      continue;
    }
    // Same settings on one thread give the same vectors: the raw floats of
    // the binary file print as the text file's numbers.
    const std::string header = "11 5\n";
    ASSERT_EQ(v.substr(0, header.size()), header);
    size_t pos = header.size();
    std::vector<std::string> values;
    for (const std::string &w : words) {
      ASSERT_EQ(v.substr(pos, w.size() + 1), w + " ");
      pos += w.size() + 1;
      // Raw floats may contain a newline byte, so the file is walked by width instead of split
      // into lines. The record for "the" takes 3 + 1 + 20 + 1 = 25 bytes.
      for (int k = 0; k < 5; k++) {
        float f;
        // Copied because a float can start at an unaligned offset after a word of arbitrary
        // length.
        memcpy(&f, v.data() + pos, 4);
        pos += 4;
        char buf[64];
        snprintf(buf, sizeof buf, "%lf", static_cast<double>(f));
        values.push_back(buf);
      }
      ASSERT_EQ(v[pos], '\n');
      pos++;
    }
    // Nothing may follow the last record.
    EXPECT_EQ(pos, v.size());
    EXPECT_EQ(values, text_values);
  }
}

TEST(VectorFiles, FullRunWithoutNegativeSamplingWritesZeroTheta) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "the cat sat on the mat\nthe dog sat on the cat\n");
  RunResult r = RunTamarisk("-train c.txt -output v -size 3 -min-count 1 -threads 1 -iter 1 -hs 1 -negative 0", dir);
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> lines = Lines(ReadFile(dir + "/v.theta"));
  // A header and seven words: "</s>", the, cat, sat, on, mat and dog.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "7 3");
  for (size_t i = 1; i < lines.size(); i++) {
    // Cutting at the first space drops the word, so the check does not depend on vocabulary order.
    EXPECT_EQ(lines[i].substr(lines[i].find(' ')), " 0.000000 0.000000 0.000000 ") << lines[i];
  }
}

}  // namespace
