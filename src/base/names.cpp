/*
 * Suggests a known name for a mistyped one. DidYouMean wraps the answer of NearestName, which
 * scores each candidate with Distance and keeps the closest; at both levels an empty string means
 * no suggestion.
 */
#include "base/names.h"

#include <algorithm>

namespace tamarisk {

namespace {

// Optimal string alignment distance: Levenshtein plus swapped neighbours
// ("-outptu" for "-output" is one edit).
size_t Distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); i++) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); j++) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    for (size_t j = 1; j <= b.size(); j++) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string NearestName(std::string_view given, const std::vector<std::string> &names) {
  if (given.size() < 3) return "";
  const size_t allowed = given.size() <= 5 ? 1 : 2;
  std::string best;
  // Starting one past the allowance makes the strict comparison below enforce the limit and keep
  // the earlier of equally close names.
  size_t best_distance = allowed + 1;
  for (const std::string &name : names) {
    const size_t distance = Distance(given, name);
    // Distance 0 is the name itself, not a typo.
    if (distance > 0 && distance < best_distance) {
      best = name;
      best_distance = distance;
    }
  }
  return best;
}

std::string DidYouMean(std::string_view given, const std::vector<std::string> &names) {
  const std::string nearest = NearestName(given, names);
  return nearest.empty() ? "" : " (did you mean " + nearest + "?)";
}

}  // namespace tamarisk
