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

}  // namespace tamarisk::tool
