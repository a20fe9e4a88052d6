/*
 * Appends records to a RecordBuffer through the text or binary writer and compares the exact
 * bytes, where a null row must come out as a row of zeros.
 */
#include "output/record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tamarisk {
namespace {

std::string Bytes(const float *values, int n) { return std::string(reinterpret_cast<const char *>(values), n * sizeof(float)); }

TEST(VectorWriter, RecordsOfBothFormsWithValuesAndZeroRows) {
  // Six decimals turn 4e-7 into 0.000000 in the text form, while the binary form must keep its
  // bits.
  const float row[] = {1.0f, -0.5f, 0.0000004f};
  const float zeros[3] = {0, 0, 0};
  const struct {
    bool binary;
    const char *word;
    const float *row;
    std::string expected;
  } cases[] = {
      {false, "w", row, "w 1.000000 -0.500000 0.000000 \n"},
      {false, "zero", nullptr, "zero 0.000000 0.000000 0.000000 \n"},
      {true, "w", row, "w " + Bytes(row, 3) + "\n"},
      {true, "zero", nullptr, "zero " + Bytes(zeros, 3) + "\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.word) + (c.binary ? " binary" : " text"));
    RecordBuffer out;
    // A record after another lands behind it, also when the buffer grows.
    VectorWriterFor(c.binary).Append(out, "a", row, 3);
    // An offset stays valid if growth moves the data, which a pointer taken here would not.
    const size_t first = out.size;
    VectorWriterFor(c.binary).Append(out, c.word, c.row, 3);
    EXPECT_EQ(std::string(out.data.get() + first, out.size - first), c.expected);
  }
}

}  // namespace
}  // namespace tamarisk
