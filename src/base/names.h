// The option name a mistyped one was probably meant to be.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamarisk {

// The name of `names` closest to `given` by edit distance (insertions,
// deletions, substitutions and swaps of neighbours), or "" when none is
// close enough to be a likely typo: at most 1 edit for names of up to 5
// characters, 2 for longer ones, and never for a name of under 3.
std::string NearestName(std::string_view given, const std::vector<std::string> &names);

// " (did you mean -x?)" for NearestName's answer, or "".
std::string DidYouMean(std::string_view given, const std::vector<std::string> &names);

}  // namespace tamarisk
