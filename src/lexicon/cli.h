// The tamarisk-lexicon command: options, the run, its statistics.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tamarisk {

// Runs the command with these arguments (program name excluded); writes the
// usage text to `out`, statistics and messages to `err`; returns the exit
// status.
int RunLexicon(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

}  // namespace tamarisk
