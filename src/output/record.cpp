/*
 * Builds the records of word-vector files in memory and writes them out in one block. Append
 * reserves the most its record can take, fills the bytes through a raw pointer and then sets the
 * buffer's size to what was filled. Many records can be appended before one WriteTo, which empties
 * the buffer but keeps its memory for the next batch.
 */
#include "output/record.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "output/format.h"

namespace tamarisk {

char *RecordBuffer::Reserve(size_t more) {
  if (size + more > capacity) {
    // Doubling keeps the copies few over many appends, and the max covers a request beyond the
    // double: 100 bytes used of 128 and 400 wanted gives 500, not 256.
    size_t grown = std::max(size + more, capacity * 2);
    std::unique_ptr<char[]> bigger(new char[grown]);
    if (size > 0) memcpy(bigger.get(), data.get(), size);
    data.swap(bigger);
    capacity = grown;
  }
  return data.get() + size;
}

bool RecordBuffer::WriteTo(FILE *f) {
  const bool ok = size == 0 || fwrite(data.get(), 1, size, f) == size;
  size = 0;
  return ok;
}

namespace {

// Room for the word, its space, `value_bytes` and the line feed; the word
// and the space written. Returns where the values go.
char *StartRecord(RecordBuffer &out, std::string_view word, size_t value_bytes) {
  char *p = out.Reserve(word.size() + 1 + value_bytes + 1);
  memcpy(p, word.data(), word.size());
  p += word.size();
  *p++ = ' ';
  return p;
}

// Takes the size from the final p, which must come from the latest Reserve: another Reserve in
// between may move the data and leave p dangling.
void EndRecord(RecordBuffer &out, char *p) {
  *p++ = '\n';
  out.size = static_cast<size_t>(p - out.data.get());
}

}  // namespace

void TextVectorWriter::Append(RecordBuffer &out, std::string_view word, const float *row, long long dim) const {
  // 64 bytes a value is enough: the longest finite float has a sign, 39 digits, a point and 6
  // decimals, 47 in all, plus the space.
  char *p = StartRecord(out, word, static_cast<size_t>(dim) * 64);
  for (long long b = 0; b < dim; b++) {
    p += FormatFixed6(p, row != nullptr ? row[b] : 0.0f);
    *p++ = ' ';
  }
  EndRecord(out, p);
}

void BinaryVectorWriter::Append(RecordBuffer &out, std::string_view word, const float *row, long long dim) const {
  const size_t bytes = static_cast<size_t>(dim) * sizeof(float);
  char *p = StartRecord(out, word, bytes);
  if (row != nullptr) {
    memcpy(p, row, bytes);
  } else {
    memset(p, 0, bytes);
  }
  EndRecord(out, p + bytes);
}

namespace {

// Each value in its shortest exact decimal form followed by `separator`;
// the last separator is dropped when `trailing` is false.
char *AppendExact(char *p, const float *row, long long dim, char separator, bool trailing) {
  for (long long b = 0; b < dim; b++) {
    // 16 bytes hold any float's shortest form ("-1.1754944e-38").
    p = std::to_chars(p, p + 24, row != nullptr ? row[b] : 0.0f).ptr;
    *p++ = separator;
  }
  if (!trailing && dim > 0) p--;
  return p;
}

}  // namespace

void ExactTextVectorWriter::Append(RecordBuffer &out, std::string_view word, const float *row, long long dim) const {
  char *p = StartRecord(out, word, static_cast<size_t>(dim) * 25);
  EndRecord(out, AppendExact(p, row, dim, ' ', true));
}

void TsvRowWriter::Append(RecordBuffer &out, std::string_view, const float *row, long long dim) const {
  // 25 bytes a value are the 24 allowed to to_chars and the separator; the last byte is for the
  // line feed.
  char *p = out.Reserve(static_cast<size_t>(dim) * 25 + 1);
  EndRecord(out, AppendExact(p, row, dim, '\t', false));
}

void LittleEndianRowWriter::Append(RecordBuffer &out, std::string_view, const float *row, long long dim) const {
  const size_t bytes = static_cast<size_t>(dim) * sizeof(float);
  char *p = out.Reserve(bytes);
  if (row == nullptr) {
    memset(p, 0, bytes);
  } else if constexpr (std::endian::native == std::endian::little) {
    memcpy(p, row, bytes);
  } else {
    for (long long b = 0; b < dim; b++) {
      const uint32_t x = __builtin_bswap32(std::bit_cast<uint32_t>(row[b]));
      memcpy(p + b * 4, &x, 4);
    }
  }
  out.size += bytes;
}

const VectorWriter &VectorWriterFor(bool as_binary) {
  // The writers hold no state, so one static instance of each can be shared.
  static const TextVectorWriter text;
  static const BinaryVectorWriter raw;
  if (as_binary) return raw;
  return text;
}

bool WriteVectorHeader(FILE *f, long long words, long long dim) { return fprintf(f, "%lld %lld\n", words, dim) > 0; }

}  // namespace tamarisk
