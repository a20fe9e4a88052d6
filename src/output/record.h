// The forms of a word-vector file: a "<words> <dimension>" line, then one
// record per word: the word, a space, its values, a line feed. The forms
// differ in how the values are written; each is one VectorWriter, and every
// program that writes vectors (the trainer, tamarisk-refine, the Python
// module's save) writes its records through one.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string_view>

namespace tamarisk {

// A growing byte buffer that, unlike a vector, does not zero what it is
// about to overwrite.
struct RecordBuffer {
  std::unique_ptr<char[]> data;
  size_t size = 0, capacity = 0;
  // Room for `more` bytes behind `size`.
  char *Reserve(size_t more);
  // Writes the bytes to `f` and empties the buffer; false when the write failed.
  bool WriteTo(FILE *f);
};

class VectorWriter {
 public:
  virtual ~VectorWriter() = default;
  // Appends the record of `word` with `row` (dim values; a null row is
  // written as zeros).
  virtual void Append(RecordBuffer &out, std::string_view word, const float *row, long long dim) const = 0;
};

// Values as printf's "%lf " writes them.
class TextVectorWriter final : public VectorWriter {
 public:
  void Append(RecordBuffer &out, std::string_view word, const float *row, long long dim) const override;
};

// Values as the raw 4-byte floats of this machine.
class BinaryVectorWriter final : public VectorWriter {
 public:
  void Append(RecordBuffer &out, std::string_view word, const float *row, long long dim) const override;
};

// Values in the fewest decimal digits that read back as the same float
// (std::to_chars), so that a text copy is exact.
class ExactTextVectorWriter final : public VectorWriter {
 public:
  void Append(RecordBuffer &out, std::string_view word, const float *row, long long dim) const override;
};

// Rows without their word, for the forms that keep the words apart: the
// values as exact decimals separated by tabs (a projector's vectors.tsv)...
class TsvRowWriter final : public VectorWriter {
 public:
  void Append(RecordBuffer &out, std::string_view word, const float *row, long long dim) const override;
};

// ... or as little-endian float32, nothing between rows (a NumPy array's or
// a safetensors tensor's data).
class LittleEndianRowWriter final : public VectorWriter {
 public:
  void Append(RecordBuffer &out, std::string_view word, const float *row, long long dim) const override;
};

// The writer of the binary form when `as_binary`, else of the text form.
const VectorWriter &VectorWriterFor(bool as_binary);

// The first line of a vector file; false when the write failed.
bool WriteVectorHeader(FILE *f, long long words, long long dim);

}  // namespace tamarisk
