// Reading word-vector files back: the text and the binary form the trainer
// writes, and the plain text form other tools write (the same records with
// or without the "<words> <dimension>" header line). Every program that
// reads vectors goes through this one reader.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/file.h"
#include "output/record.h"

namespace tamarisk {

// Every word of a vector file with its vector, in file order.
struct VectorTable {
  long long words = 0;
  long long dim = 0;
  bool binary = false;  // read from the binary form
  std::vector<std::string> names;
  std::vector<float> values;  // words x dim, row-major
};

// Parses the contents of a vector file. The form is told apart by the data:
// a first line of exactly two integers is a header; the records after it are
// tried as text, then as binary. Without a header the file is text and the
// first record sets the dimension. Records are "word v1 ... vD" with values
// separated by spaces or tabs, an optional trailing blank and an optional CR
// before the line feed. On failure returns false with a one-line reason in
// *error. Large inputs are parsed on several threads; `threads` > 0 sets
// their number whatever the size.
bool ParseVectors(std::string_view data, VectorTable *table, std::string *error, int threads = 0);

// Reads everything from `in` (a file or a pipe) and parses it; `name` is the
// name the error message gives the input.
bool ReadVectors(FILE *in, const std::string &name, VectorTable *table, std::string *error);

// Reads and parses the file at `path`; the error names the file. A regular
// file that shrinks while it is read is an error, not a crash.
bool ReadVectorFile(const std::string &path, VectorTable *table, std::string *error);

// Reads `size` bytes of the file `fd` from its start (with pread), or false
// with the reason in *error: a read error, or the file ending sooner (it
// shrank after its size was taken).
bool ReadFileBytes(int fd, size_t size, std::string *data, std::string *error);

// Writes `table` in the trainer's vector-file layout, text ("%lf " values)
// or binary. A regular file is written through a temporary renamed into
// place, so a failed write never leaves a partial file under `path`; a
// device or pipe (/dev/stdout) is written directly, never replaced.
bool WriteVectorFile(const std::string &path, const VectorTable &table, bool as_binary, std::string *error);
// The same into an output opened beforehand with OpenOutput (so that an
// unwritable place is found before the work), which it commits; on failure
// the output is discarded.
bool FinishVectorFile(OutputFile *out, const VectorTable &table, bool as_binary, std::string *error);
// The header and the records in the form of `writer`; false when a write
// failed.
bool WriteVectorRecords(FILE *f, const VectorTable &table, const VectorWriter &writer);
bool WriteVectorRecords(FILE *f, const VectorTable &table, bool as_binary);

}  // namespace tamarisk
