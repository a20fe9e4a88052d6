/*
 * Settles questions about file names before a tool starts work: whether its outputs would
 * overwrite something, and where a bundled entry lies. Both functions return false with *error
 * filled in, and the search sets *path only when it succeeds.
 */
#include "tool/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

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
    // Looking back at earlier outputs compares each pair once and no output with itself: three
    // outputs give (1,0), (2,0) and (2,1).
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

bool BundledData(const std::string &entry, std::string *path, std::string *error) {
  std::vector<std::string> places;
  char exe[PATH_MAX];
  // readlink writes no terminating null, so the string below is built from the length n.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    std::string dir(exe, static_cast<size_t>(n));
    // The slash stays: /usr/bin/tool becomes /usr/bin/, and the place /usr/bin/../share/tamarisk.
    // On success realpath removes the ".." from the result.
    dir.erase(dir.find_last_of('/') + 1);
    places.push_back(dir + "../share/tamarisk");
  }
#ifdef TAMARISK_SOURCE_DATA
  places.emplace_back(TAMARISK_SOURCE_DATA);
#endif
  std::string looked;
  for (const std::string &place : places) {
    struct stat st;
    const std::string candidate = place + "/" + entry;
    if (stat(candidate.c_str(), &st) == 0) {
      char resolved[PATH_MAX];
      *path = realpath(candidate.c_str(), resolved) != nullptr ? std::string(resolved) : candidate;
      return true;
    }
    looked += (looked.empty() ? "" : " or ") + candidate;
  }
  *error = "the bundled " + entry + " is not installed: not in " + (looked.empty() ? "any known place" : looked);
  return false;
}

}  // namespace tamarisk::tool
