#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "test_util.h"
#include "vectors/vectors.h"

using namespace tamarisk_test;

namespace {

// A rate so small that one pass leaves every row where it started, within
// far less than the tolerance below.
const std::string kStill = "-min-count 1 -size 4 -threads 1 -iter 1 -alpha 1e-9 -negative 2 -window 2 ";

std::vector<float> Row(const tamarisk::VectorTable &t, const std::string &word) {
  for (long long r = 0; r < t.words; r++) {
    if (t.names[r] == word) return {t.values.begin() + r * t.dim, t.values.begin() + (r + 1) * t.dim};
  }
  ADD_FAILURE() << "no row for " << word;
  return {};
}

void ExpectNear(const std::vector<float> &got, const std::vector<float> &want, double tolerance,
                const std::string &what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t k = 0; k < got.size(); k++) EXPECT_NEAR(got[k], want[k], tolerance) << what << " [" << k << "]";
}

tamarisk::VectorTable ReadOutput(const std::string &path) {
  tamarisk::VectorTable t;
  std::string error;
  EXPECT_TRUE(tamarisk::ReadVectorFile(path, &t, &error)) << error;
  return t;
}

}  // namespace

// The rows of the words the file knows start from the file's values (far
// outside the random start's +-0.125 at size 4); every other row starts
// where a run without the file starts it. Text with and without its header
// and binary files are read alike.
TEST(WarmStart, KnownWordsStartFromTheFileAndTheOthersAsBefore) {
  const std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "a b c a b c\nc b a c\nb a c\n");
  const std::vector<float> a = {0.25f, -0.5f, 0.75f, -1}, b = {1.5f, 2, -2.5f, 3};
  const tamarisk::VectorTable given = MakeVectorTable({"a", "zzz", "b"}, {a, {9, 9, 9, 9}, b});
  std::string error;
  ASSERT_TRUE(tamarisk::WriteVectorFile(dir + "/v.txt", given, false, &error)) << error;
  ASSERT_TRUE(tamarisk::WriteVectorFile(dir + "/v.bin", given, true, &error)) << error;
  WriteFile(dir + "/plain.txt", "a 0.25 -0.5 0.75 -1\nzzz 9 9 9 9\nb 1.5 2 -2.5 3\n");

  RunResult cold = RunTamarisk("-train c.txt -output cold.txt " + kStill, dir);
  ASSERT_EQ(cold.status, 0) << cold.output;
  const tamarisk::VectorTable before = ReadOutput(dir + "/cold.txt");
  for (const std::string file : {"v.txt", "v.bin", "plain.txt"}) {
    SCOPED_TRACE(file);
    RunResult r = RunTamarisk("-train c.txt -output warm.txt -init-vectors " + file + " " + kStill + "-debug 1", dir);
    ASSERT_EQ(r.status, 0) << r.output << r.error;
    EXPECT_NE(r.error.find("Warm start: 2 of 4 input vectors from " + file +
                           "; 1 words of the file not in the vocabulary\n"),
              std::string::npos)
        << r.error;
    const tamarisk::VectorTable after = ReadOutput(dir + "/warm.txt");
    ExpectNear(Row(after, "a"), a, 1e-4, "a");
    ExpectNear(Row(after, "b"), b, 1e-4, "b");
    ExpectNear(Row(after, "c"), Row(before, "c"), 1e-5, "c");
    ExpectNear(Row(after, "</s>"), Row(before, "</s>"), 1e-5, "</s>");
  }
  // The count goes to standard error at -debug 1 and above only.
  RunResult r = RunTamarisk("-train c.txt -output warm.txt -init-vectors v.txt " + kStill + "-debug 0", dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.error, "");
  // The file is read whole before training, so -output may replace it.
  r = RunTamarisk("-train c.txt -output v.txt -init-vectors v.txt " + kStill, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  ExpectNear(Row(ReadOutput(dir + "/v.txt"), "b"), b, 1e-4, "b rewritten");
}

// A file that cannot start the run ends it before the corpus is counted,
// with one line; one that shares no word with the vocabulary is said.
TEST(WarmStart, UnusableFilesAreRefusedBeforeCounting) {
  const std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "a b c a b c\n");
  WriteFile(dir + "/three.txt", "2 3\na 1 2 3\nb 1 2 3\n");
  WriteFile(dir + "/nan.txt", "2 4\na 1 2 3 4\nb 1 nan 3 4\n");
  WriteFile(dir + "/junk.txt", "2 4\na 1 2\n");
  WriteFile(dir + "/other.txt", "x 1 2 3 4\n");
  struct Case {
    std::string file, says;
  } cases[] = {
      {"three.txt", "ERROR: -init-vectors three.txt holds vectors of 3 values, but -size is 4"},
      {"missing.txt", "ERROR: -init-vectors: missing.txt: cannot open: No such file or directory"},
      {"nan.txt", "ERROR: -init-vectors nan.txt: 1 rows hold a NaN or infinite value (the first: b)"},
      {"junk.txt", "ERROR: -init-vectors: junk.txt: not a word-vector file"},
      {".", "ERROR: -init-vectors: .: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    RunResult r = RunTamarisk("-train c.txt -output v.txt -init-vectors " + c.file + " " + kStill, dir);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("ERROR", r.output.find("ERROR") + 1), std::string::npos) << "one message: " << r.output;
    EXPECT_EQ(r.output.find("Starting training"), std::string::npos) << r.output;
    EXPECT_FALSE(Exists(dir + "/v.txt"));
  }
  RunResult r = RunTamarisk("-train c.txt -output v.txt -init-vectors other.txt " + kStill, dir);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.error.find("warning: -init-vectors other.txt shares no word with the vocabulary"), std::string::npos)
      << r.error;
}
