/*
 * Scans a loaded table once for rows with bad values and for repeated words, and turns the counts
 * into notes on standard error. Such rows do not fail the read: they stay in the table and
 * ReadVectorsFor still returns true.
 */
#include "tool/vectors.h"

#include <cmath>
#include <string_view>
#include <unordered_set>

#include "tool/options.h"

namespace tamarisk::tool {

VectorFaults FindVectorFaults(const VectorTable &table) {
  VectorFaults f;
  std::unordered_set<std::string_view> seen;
  seen.reserve(table.names.size());
  for (long long r = 0; r < table.words; r++) {
    const float *v = table.values.data() + r * table.dim;
    for (long long k = 0; k < table.dim; k++) {
      if (!std::isfinite(v[k])) {
        if (f.non_finite++ == 0) f.first_non_finite = table.names[r];
        // One bad value settles the row, so it counts once however many it holds.
        break;
      }
    }
    // The count rises only when the insert finds the word present, so three rows of one word count
    // as two repeats.
    if (!seen.insert(table.names[r]).second && f.repeated++ == 0) f.first_repeated = table.names[r];
  }
  return f;
}

bool ReadVectorsFor(const std::string &program, const std::string &path, VectorTable *table, std::string *error) {
  if (!ReadVectorFile(path, table, error)) return false;
  const VectorFaults f = FindVectorFaults(*table);
  if (f.non_finite > 0)
    Message(program, path + ": " + std::to_string(f.non_finite) +
                         " rows with a NaN or infinite value, left out (the first: " + f.first_non_finite + ")");
  if (f.repeated > 0)
    Message(program, path + ": " + std::to_string(f.repeated) +
                         " rows repeat an earlier word, the first row of each is used (the first: " +
                         f.first_repeated + ")");
  return true;
}

}  // namespace tamarisk::tool
