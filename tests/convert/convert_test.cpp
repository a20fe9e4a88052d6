// The shared forms of word vectors: every form reads back what it wrote,
// bit for bit; malformed files are refused with a reason; the program's
// command line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "test_util.h"
#include "vectors/formats.h"

using namespace tamarisk;
using namespace tamarisk_test;

namespace {

// Values whose decimal forms are hard: a subnormal, -0, the extremes, a
// value with no short decimal; and words beyond ASCII.
VectorTable Tricky() {
  VectorTable t;
  // Each name owns the row of `values` with the same index, so a reader that mixes up rows, or
  // splits a word inside its UTF-8 bytes, shows up in the comparisons.
  t.names = {"the", "zürich", "naïve", "東京"};
  t.words = 4;
  t.dim = 3;
  // Four words of three values, row after row: "zürich" owns values[3] to values[5]. -min() is the
  // normal number nearest to zero on the negative side, not the lowest float.
  t.values = {0.1f, -0.0f, std::numeric_limits<float>::denorm_min(),
              std::numeric_limits<float>::max(), -std::numeric_limits<float>::min(), 3.14159274f,
              1.0f / 3.0f, 123456.789f, -1e-7f,
              0.0f, 1.0f, -2.5f};
  return t;
}

// Compares bytes because == on floats takes -0.0 and 0.0 as equal and would miss a lost sign. The
// sizes are compared first, so memcmp never reads past the shorter vector.
bool SameBits(const std::vector<float> &a, const std::vector<float> &b) {
  return a.size() == b.size() && memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(SharedForms, EveryExactFormReadsBackBitForBit) {
  const VectorTable t = Tricky();
  // Both lists run parallel to the names: "the" and "naïve" share the group "the", while "東京" has
  // count 0 and an empty group.
  const WordInfo info{{50, 9, 3, 0}, {"the", "", "the", ""}};
  const std::string dir = TempDir();
  struct Case {
    VectorFormat format;
    const char *file;
    // False for the forms whose counts and groups are not compared after loading.
    bool keeps_info;
  };
  for (const Case &c : {Case{VectorFormat::kExactText, "v.txt", false}, Case{VectorFormat::kBinary, "v.bin", false},
                        Case{VectorFormat::kNpy, "v.npy", false}, Case{VectorFormat::kSafetensors, "v.safetensors", true},
                        Case{VectorFormat::kProjector, "vectors.tsv", true}}) {
    SCOPED_TRACE(VectorFormatName(c.format));
    const std::string path = dir + "/" + c.file;
    std::string error;
    ASSERT_TRUE(SaveVectors(path, c.format, t, info, &error)) << error;
    // Fresh objects for each form, so nothing left from an earlier pass can satisfy the checks.
    VectorTable back;
    WordInfo back_info;
    ASSERT_TRUE(LoadVectors(path, c.format, &back, &back_info, &error)) << error;
    EXPECT_EQ(back.names, t.names);
    EXPECT_EQ(back.dim, t.dim);
    EXPECT_TRUE(SameBits(back.values, t.values));
    if (c.keeps_info) {
      EXPECT_EQ(back_info.counts, info.counts);
      EXPECT_EQ(back_info.groups, info.groups);
    }
    // The name alone tells the form (the text reader takes text-exact).
    EXPECT_EQ(VectorFormatForPath(path) == c.format, c.format != VectorFormat::kExactText);
  }
}

TEST(SharedForms, TextKeepsSixDecimalsAndIsStableAfterTheFirstWrite) {
  const std::string dir = TempDir();
  std::string error;
  VectorTable t = Tricky(), back;
  t.values[3] = 1e6f;  // the six-decimal form of FLT_MAX is long but fine; keep the file short
  WordInfo info;
  // The first write does the rounding: 3.14159274 becomes 3.141593. The second starts from the
  // value read back and prints 3.141593 again, so the two files must match.
  ASSERT_TRUE(SaveVectors(dir + "/a.txt", VectorFormat::kText, t, info, &error)) << error;
  ASSERT_TRUE(LoadVectors(dir + "/a.txt", VectorFormat::kText, &back, &info, &error)) << error;
  ASSERT_TRUE(SaveVectors(dir + "/b.txt", VectorFormat::kText, back, info, &error)) << error;
  EXPECT_EQ(ReadFile(dir + "/a.txt"), ReadFile(dir + "/b.txt"));
  EXPECT_FLOAT_EQ(back.values[0], 0.1f);
  EXPECT_EQ(back.values[2], 0.0f);  // the subnormal is below six decimals
}

TEST(SharedForms, NpyHeaderIsVersionOneLittleEndianFloat32AlignedTo64) {
  const std::string dir = TempDir();
  std::string error;
  ASSERT_TRUE(SaveVectors(dir + "/v.npy", VectorFormat::kNpy, Tricky(), {}, &error)) << error;
  const std::string data = ReadFile(dir + "/v.npy");
  // Guards the reads of bytes 8 and 9 and the substr at 10 below.
  ASSERT_GT(data.size(), 10u);
  // The explicit length keeps the final zero byte; without it the expected string would stop after
  // seven bytes.
  EXPECT_EQ(data.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
  // The header length is two bytes, low byte first. The casts stop a byte above 0x7f from being
  // sign-extended where char is signed.
  const size_t header = static_cast<unsigned char>(data[8]) | static_cast<unsigned char>(data[9]) << 8;
  EXPECT_EQ((10 + header) % 64, 0u);
  // The dictionary takes 59 characters and the last two are padding. With the 10 bytes before it
  // and the closing newline that makes 70, so 128 is the smallest aligned start for the data.
  EXPECT_EQ(data.substr(10, 61), "{'descr': '<f4', 'fortran_order': False, 'shape': (4, 3), }  ");
  EXPECT_EQ(data[10 + header - 1], '\n');
  EXPECT_EQ(data.size(), 10 + header + 4 * 3 * 4);
  // The array has no room for names, so they go to a list beside it, one per line in row order.
  EXPECT_EQ(ReadFile(dir + "/v.words"), "the\nzürich\nnaïve\n東京\n");
}

// A safetensors file: the 8-byte length, then `header`, then `data`.
std::string Safetensors(const std::string &header, const std::string &data, long long length = -1) {
  std::string out;
  // A negative `length` means the header's true size; any other value is written as given, which
  // lets a case claim a header longer than the file.
  unsigned long long n = length >= 0 ? length : header.size();
  // Lowest byte first: a size of 258 is written as 2, 1 and six zeros.
  for (int i = 0; i < 8; i++, n >>= 8) out += static_cast<char>(n & 0xff);
  return out + header + data;
}

// Adds no padding, so the good .npy case also shows that the reader accepts data that does not
// start at a multiple of 64. The header must stay below 65536 bytes to fit its two length bytes.
std::string Npy(const std::string &dict, const std::string &data) {
  std::string header = dict + "\n";
  return std::string("\x93NUMPY\x01\x00", 8) + static_cast<char>(header.size() & 0xff) +
         static_cast<char>(header.size() >> 8) + header + data;
}

TEST(SharedForms, MalformedFilesAreRefusedWithTheirReason) {
  const std::string dir = TempDir();
  // Eight zero bytes are two F32 values, enough for two rows of one column. The doubled backslash
  // leaves an escape for the JSON parser, which turns it into the newline between "a" and "b".
  const std::string eight(8, '\0'), tensor = "{\"vectors\":{\"dtype\":\"F32\",\"shape\":[2,1],\"data_offsets\":[0,8]},"
                                             "\"__metadata__\":{\"words\":\"a\\nb\"}}";
  struct Case {
    const char *name;
    VectorFormat format;
    std::string content, side;  // the main file; its word list or metadata ("" for none)
    // Text that the error must contain, or nullptr if the file must load and yield the words "a"
    // and "b".
    const char *reason;
  };
  // The bad files mostly differ from a good one in a single point. In shape.safetensors, 3 x 1
  // floats need 12 bytes but the offsets span 8; in rows.tsv, the first metadata line is column
  // titles, which leaves one word for two rows.
  const std::vector<Case> cases = {
      {"good.safetensors", VectorFormat::kSafetensors, Safetensors(tensor, eight), "", nullptr},
      {"short.safetensors", VectorFormat::kSafetensors, "\x10\x00", "", "no 8-byte header length"},
      {"long.safetensors", VectorFormat::kSafetensors, Safetensors(tensor, eight, 1 << 20), "", "runs past the end"},
      {"json.safetensors", VectorFormat::kSafetensors, Safetensors("{\"vectors\":{\"dtype\":", eight), "", "bad JSON"},
      {"dtype.safetensors", VectorFormat::kSafetensors,
       Safetensors("{\"vectors\":{\"dtype\":\"F16\",\"shape\":[2,1],\"data_offsets\":[0,4]}}", eight), "", "F16, not F32"},
      {"shape.safetensors", VectorFormat::kSafetensors,
       Safetensors("{\"vectors\":{\"dtype\":\"F32\",\"shape\":[3,1],\"data_offsets\":[0,8]}}", eight), "", "disagrees"},
      {"cut.safetensors", VectorFormat::kSafetensors, Safetensors(tensor, "1234"), "", "truncated"},
      {"words.safetensors", VectorFormat::kSafetensors,
       Safetensors("{\"vectors\":{\"dtype\":\"F32\",\"shape\":[2,1],\"data_offsets\":[0,8]},"
                   "\"__metadata__\":{\"words\":\"a\\nb\\nc\"}}", eight), "", "3 entries for 2 rows"},
      {"nowords.safetensors", VectorFormat::kSafetensors,
       Safetensors("{\"e\":{\"dtype\":\"F32\",\"shape\":[2,1],\"data_offsets\":[0,8]}}", eight), "a\nb\n", nullptr},
      {"good.npy", VectorFormat::kNpy, Npy("{'descr': '<f4', 'fortran_order': False, 'shape': (2, 1), }", eight), "a\nb\n", nullptr},
      {"cut.npy", VectorFormat::kNpy, Npy("{'descr': '<f4', 'fortran_order': False, 'shape': (2, 1), }", "1234"), "a\nb\n", "truncated"},
      {"f8.npy", VectorFormat::kNpy, Npy("{'descr': '<f8', 'fortran_order': False, 'shape': (1, 1), }", eight), "a\n", "'<f8'"},
      {"fortran.npy", VectorFormat::kNpy, Npy("{'descr': '<f4', 'fortran_order': True, 'shape': (2, 1), }", eight), "a\nb\n", "Fortran"},
      {"flat.npy", VectorFormat::kNpy, Npy("{'descr': '<f4', 'fortran_order': False, 'shape': (2,), }", eight), "a\nb\n", "not (words, dimension)"},
      {"rows.npy", VectorFormat::kNpy, Npy("{'descr': '<f4', 'fortran_order': False, 'shape': (2, 1), }", eight), "a\n", "1 words for 2 rows"},
      {"vectors.tsv", VectorFormat::kProjector, "1\t2\n3\n", "a\nb\n", "line 2 has 1 values"},
      {"nan.tsv", VectorFormat::kProjector, "1\t2\nx\t3\n", "a\nb\n", "'x' is not a number"},
      {"rows.tsv", VectorFormat::kProjector, "1\t2\n3\t4\n", "word\tcount\na\t1\n", "1 words for 2 rows"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteFile(dir + "/" + c.name, c.content);
    if (!c.side.empty()) {
      // Must be in place before the load, which is given only the main path and finds the side
      // file from it.
      WriteFile(c.format == VectorFormat::kProjector ? ProjectorMetadataPath(path) : WordListPath(path), c.side);
    }
    VectorTable t;
    WordInfo info;
    std::string error;
    const bool ok = LoadVectors(path, c.format, &t, &info, &error);
    if (c.reason == nullptr) {
      EXPECT_TRUE(ok) << error;
      EXPECT_EQ(t.names, (std::vector<std::string>{"a", "b"}));
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // The reason has to fit on one line, even when it quotes the file's content.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(SharedForms, LexiconGroupsJoinWordsThroughPairs) {
  VectorTable t;
  // Order matters: the joined group takes the name of its earliest word in this table, "good",
  // although "fine" comes first in the pair. "dog" stays without a group because its only partner
  // is unknown.
  t.names = {"good", "bad", "fine", "poor", "cat", "dog"};
  t.words = 6;
  // good-fine-poor through two pairs; bad-poor joins bad; cat alone; a pair
  // with an unknown word is left out.
  const std::vector<std::string> groups =
      LexiconGroups(t, {{"fine", "good"}, {"poor", "fine"}, {"bad", "poor"}, {"dog", "xyzzy"}});
  EXPECT_EQ(groups, (std::vector<std::string>{"good", "good", "good", "good", "", ""}));
}

TEST(ConvertProgram, ChainOfFormsEndsWhereItStartedAndBadInputIsOneLine) {
  const std::string dir = TempDir();
  std::string error;
  ASSERT_TRUE(SaveVectors(dir + "/a.bin", VectorFormat::kBinary, Tricky(), {}, &error)) << error;
  // "東京" is left out on purpose: it must come back with count 0 and cause the warning checked
  // below.
  WriteFile(dir + "/vocab.txt", "the 50\nzürich 9\nnaïve 3\n");
  WriteFile(dir + "/syn.txt", "the naïve\n");
  const std::string convert = std::string("'") + CONVERT_BINARY + "'";
  // && stops at the first failing step, so one status covers all four conversions. Standard error
  // is merged in so that the warning can be searched for.
  RunResult r = RunShell("cd '" + dir + "' && (" + convert + " -input a.bin -output a.npy && " + convert +
                         " -input a.npy -output a.safetensors && " + convert +
                         " -input a.safetensors -output vectors.tsv -vocab vocab.txt -pairs syn.txt && " + convert +
                         " -input vectors.tsv -output b.bin) 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(dir + "/a.bin"), ReadFile(dir + "/b.bin"));
  EXPECT_EQ(ReadFile(dir + "/metadata.tsv"), "word\tcount\tgroup\nthe\t50\tthe\nzürich\t9\t\nnaïve\t3\tthe\n東京\t0\t\n");
  EXPECT_NE(r.output.find("1 of the words of a.safetensors are not in vocab.txt"), std::string::npos) << r.output;

  // Seven bytes: the file ends before the version is complete and before any header length.
  WriteFile(dir + "/bad.npy", "\x93NUMPY\x01");
  // The other three: an unknown form name, an output that is the word list a.npy is read with, and
  // a device whose writes fail for lack of space. /dev/full has no extension, hence -to.
  for (const std::string &args : {std::string("-input bad.npy -output c.bin"), std::string("-input a.bin -output c -to png"),
                                  std::string("-input a.npy -output a.words"),
                                  std::string("-input a.bin -output /dev/full -to safetensors")}) {
    SCOPED_TRACE(args);
    // The echo prints the converter's exit status into the output, since the shell's own status
    // would be that of echo.
    r = RunShell("cd '" + dir + "' && " + convert + " " + args + " 2>&1; echo status $?");
    EXPECT_NE(r.output.find("status 1"), std::string::npos) << r.output;
    // rfind with position 0 can match only at the start, so nothing may be printed before the
    // program's own message.
    EXPECT_EQ(r.output.rfind("tamarisk-convert: ", 0), 0u) << r.output;
  }
}

}  // namespace
