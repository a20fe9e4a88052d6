// Small hand-made spaces for the evaluation tests.
#pragma once

#include <string>
#include <vector>

#include "eval/space.h"

namespace tamarisk_test {

// A space of the named rows (each `dim` values, concatenated).
inline tamarisk::Space MakeSpace(const std::vector<std::string> &names, long long dim,
                                 const std::vector<float> &values, int threads = 1) {
  tamarisk::VectorTable t;
  t.words = static_cast<long long>(names.size());
  t.dim = dim;
  t.names = names;
  t.values = values;
  return tamarisk::Space(std::move(t), threads);
}

}  // namespace tamarisk_test
