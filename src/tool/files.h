// The files one run of a tool reads and writes, checked together before
// any work: no output may name an input or another output.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tamarisk::tool {

// An option and the file it names; empty names are not given.
using NamedFile = std::pair<std::string, std::string>;

// False with a message in *error when an output is the same file as an
// input ("-json names the same file as -vectors: FILE") or as another
// output. Devices and pipes may be named several times.
bool CheckDistinctFiles(const std::vector<NamedFile> &inputs, const std::vector<NamedFile> &outputs,
                        std::string *error);

// The directory of the bundled data (the corpus, data/wordsim): share/tamarisk
// beside the bin/ of the running program, so that an install under any
// prefix finds its own copy; then the source tree's data/ for a program run
// from its build tree. False with a message naming both places when
// neither holds `entry` (a file or directory inside it).
bool BundledData(const std::string &entry, std::string *path, std::string *error);
// Names the bundled word-similarity sets on a command line.
inline constexpr const char *kBundledSimilarity = "bundled";

}  // namespace tamarisk::tool
