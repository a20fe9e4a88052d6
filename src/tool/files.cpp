/*
 * Compares each named output with the inputs and then with the outputs before it, and stops at the
 * first clash with one message for the caller.
 */
#include "tool/files.h"

#include "base/file.h"

namespace tamarisk::tool {

bool CheckDistinctFiles(const std::vector<NamedFile> &inputs, const std::vector<NamedFile> &outputs,
                        std::string *error) {
  for (size_t o = 0; o < outputs.size(); o++) {
    const auto &[option, name] = outputs[o];
    if (name.empty()) continue;
    for (const auto &[in_option, in_name] : inputs) {
      if (SameFile(name, in_name)) {
        *error = option + " names the same file as " + in_option + ": " + name + "; the input would be replaced";
        return false;
      }
    }
    // Looking only at earlier outputs tests each pair once and never an output against itself:
    // three outputs give the pairs 1-0, 2-0 and 2-1.
    for (size_t p = 0; p < o; p++) {
      if (SameFile(name, outputs[p].second)) {
        *error = outputs[p].first + " and " + option + " name the same file " + name +
                 "; only the one written last would remain";
        return false;
      }
    }
  }
  return true;
}

}  // namespace tamarisk::tool
