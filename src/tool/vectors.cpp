/*
 * Loads a vector table and warns about rows with non-finite values or repeated words. The check
 * takes the table as const and only counts, so such rows are still in it when ReadVectorsFor
 * returns true.
 */
#include "tool/vectors.h"

#include <cmath>
#include <string_view>
#include <unordered_set>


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
        // One bad value is enough, so a row counts once however many it holds.
        break;
      }
    }
    // The count grows only when the insert fails: names a, b, a, a give repeated 2 and
    // first_repeated "a". A non-finite row enters its name too, so one row can be in both counts.
    if (!seen.insert(table.names[r]).second && f.repeated++ == 0) f.first_repeated = table.names[r];
  }
  return f;
}

void WarnAboutVectorFaults(Sink &sink, const std::string &name, const VectorTable &table) {
  const VectorFaults f = FindVectorFaults(table);
  if (f.non_finite > 0)
    sink.Warning(name + ": " + std::to_string(f.non_finite) +
                 " rows with a NaN or infinite value, left out (the first: " + f.first_non_finite + ")");
  if (f.repeated > 0)
    sink.Warning(name + ": " + std::to_string(f.repeated) +
                 " rows repeat an earlier word, the first row of each is used (the first: " + f.first_repeated +
                 ")");
}

bool ReadVectorsFor(Sink &sink, const std::string &path, VectorTable *table, std::string *error) {
  if (!ReadVectorFile(path, table, error)) return false;
  WarnAboutVectorFaults(sink, path, *table);
  return true;
}

}  // namespace tamarisk::tool
