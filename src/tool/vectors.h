// Reading a word-vector file in a tool: the shared reader, and a warning
// about rows a tool cannot use as they are.
#pragma once

#include <string>

#include "tool/sink.h"
#include "vectors/vectors.h"

namespace tamarisk::tool {

// Rows a vector file holds that the tools cannot use as given.
struct VectorFaults {
  long long non_finite = 0;  // rows with a NaN or infinite value
  std::string first_non_finite;
  long long repeated = 0;  // rows whose word an earlier row already has
  std::string first_repeated;
};
VectorFaults FindVectorFaults(const VectorTable &table);

// One warning for each kind of fault of the table read from `name`: rows
// with NaN or infinite values (the tools leave them out) and repeated words
// (the first row of a word is the one used), each with a count and the first
// example.
void WarnAboutVectorFaults(Sink &sink, const std::string &name, const VectorTable &table);
// ReadVectorFile, then WarnAboutVectorFaults.
bool ReadVectorsFor(Sink &sink, const std::string &path, VectorTable *table, std::string *error);

}  // namespace tamarisk::tool
