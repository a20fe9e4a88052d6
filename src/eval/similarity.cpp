/*
 * Scores a word space against human similarity ratings. ListSimilarityFiles expands a given path,
 * ReadSimilaritySet turns one file into scored pairs, and EvaluateSimilarity looks both words of a
 * pair up, collects human scores and cosines of the covered pairs, and has Spearman correlate
 * their ranks. Failures of the reading steps come back as false with a message in *error; a
 * correlation that has no value comes back as NaN.
 */
#include "eval/similarity.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numeric>
#include <set>

#include "base/file.h"
#include "tool/files.h"
#include "tool/options.h"
#include "tool/text.h"

namespace tamarisk {

bool ParseScoredPairs(std::string_view data, const std::string &name, std::vector<ScoredPair> *pairs,
                      std::string *error) {
  pairs->clear();
  bool ok = true;
  tool::ForEachLine(data, [&](long long number, std::string_view line) {
    // ForEachLine cannot be stopped early, so after the first bad line the rest are passed over
    // and *error keeps naming that first one.
    if (!ok || tool::IsCommentOrBlank(line)) return;
    std::vector<std::string_view> f = tool::SplitFields(line);
    double score = 0;
    if (f.size() < 3) {
      *error = name + ":" + std::to_string(number) + ": expected \"word word score\"";
      ok = false;
    } else if (!tool::ParseNumber(f[2], &score) || !std::isfinite(score)) {
      *error = name + ":" + std::to_string(number) + ": the score \"" + std::string(f[2]) + "\" is not a number";
      ok = false;
    } else {
      pairs->push_back({std::string(f[0]), std::string(f[1]), score});
    }
  });
  return ok;
}

bool ListSimilarityFiles(tool::Sink &sink, const std::string &given, std::vector<std::string> *files, std::string *error) {
  files->clear();
  std::string path = given;
  if (given == tool::kBundledSimilarity && !tool::BundledData("wordsim", &path, error)) return false;
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *error = path + ": cannot open: " + strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    files->push_back(path);
    return true;
  }
  DIR *dir = opendir(path.c_str());
  if (dir == nullptr) {
    *error = path + ": cannot list: " + strerror(errno);
    return false;
  }
  auto has_suffix = [](const std::string &s, const char *suffix) {
    const size_t n = strlen(suffix);
    return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
  };
  std::vector<std::string> skipped;
  while (dirent *e = readdir(dir)) {
    std::string name = e->d_name;
    if (name[0] == '.' || !(has_suffix(name, ".txt") || has_suffix(name, ".tsv"))) continue;
    std::string file = path + (path.back() == '/' ? "" : "/") + name;
    // Only regular files (links followed) are sets: opening a FIFO would
    // wait for a writer, and a device read whole never ends.
    struct stat entry;
    // An entry whose stat fails is not skipped: it stays in the list, and the fault is left for
    // the read to report.
    if (stat(file.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode)) {
      skipped.push_back(file + ": " + FileKind(entry.st_mode) + ", not a regular file: skipped");
      continue;
    }
    files->push_back(std::move(file));
  }
  closedir(dir);
  // readdir gives no fixed order; sorting the warnings and the files keeps runs over the same
  // directory alike.
  std::sort(skipped.begin(), skipped.end());
  for (const std::string &s : skipped) sink.Warning(s);
  std::sort(files->begin(), files->end());
  if (files->empty()) {
    *error = path + ": no .txt or .tsv similarity files in this directory";
    return false;
  }
  return true;
}

bool ReadSimilaritySet(tool::Sink &sink, const std::string &file, SimilaritySet *set, std::string *error) {
  std::string data;
  if (!tool::ReadTextFile(sink, file, &data, error) || !ParseScoredPairs(data, file, &set->pairs, error))
    return false;
  std::string &name = set->name;
  name = file.substr(file.find_last_of('/') == std::string::npos ? 0 : file.find_last_of('/') + 1);
  // The endings are tried in turn on the already shortened name: "a.txt" gives "a", and
  // "a.tsv.txt" also gives "a".
  for (const char *ext : {".txt", ".tsv"}) {
    const size_t n = strlen(ext);
    if (name.size() > n && name.compare(name.size() - n, n, ext) == 0) name.resize(name.size() - n);
  }
  return true;
}

// Sorts indices rather than values, so that each rank can be written back at its value's own
// position. For {3, 1, 3} the order is 1, 0, 2; the two 3s hold ranks 2 and 3 and share 2.5,
// giving {2.5, 1, 2.5}. The values must not be NaN, which has no place in the sort's ordering.
std::vector<double> AverageRanks(const std::vector<double> &values) {
  const size_t n = values.size();
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return values[a] < values[b]; });
  std::vector<double> rank(n);
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && values[order[j]] == values[order[i]]) j++;
    // Positions i..j-1 hold ranks i+1..j; each gets their mean.
    const double mean = (static_cast<double>(i + 1) + static_cast<double>(j)) / 2;
    for (size_t k = i; k < j; k++) rank[order[k]] = mean;
    i = j;
  }
  return rank;
}

double Spearman(const std::vector<double> &x, const std::vector<double> &y) {
  const size_t n = x.size();
  if (n < 2 || y.size() != n) return std::nan("");
  std::vector<double> rx = AverageRanks(x), ry = AverageRanks(y);
  const double mean = (static_cast<double>(n) + 1) / 2;  // of ranks 1..n, ties or not
  double sxy = 0, sxx = 0, syy = 0;
  for (size_t i = 0; i < n; i++) {
    const double dx = rx[i] - mean, dy = ry[i] - mean;
    sxy += dx * dy;
    sxx += dx * dx;
    syy += dy * dy;
  }
  // On a constant side each rank equals the mean, for instance 2, 2, 2 for three values, so its
  // sum is exactly 0 and the quotient has no value.
  if (sxx == 0 || syy == 0) return std::nan("");
  return sxy / std::sqrt(sxx * syy);
}

SimilarityResult EvaluateSimilarity(const Space &space, const std::string &name, const std::vector<ScoredPair> &pairs) {
  SimilarityResult r;
  r.name = name;
  r.pairs = static_cast<long long>(pairs.size());
  std::vector<double> human, model;
  std::set<std::string> seen;
  // Records a word once, however many pairs miss it. LookupAny ignores usability, so a hit here
  // after Lookup failed means the word is present but its vector is not usable.
  auto note_missing = [&](const std::string &w) {
    if (!seen.insert(w).second) return;
    r.missing_words.push_back(w);
    if (space.LookupAny(w) >= 0) r.zero_words.push_back(w);
  };
  for (const ScoredPair &p : pairs) {
    const long long a = space.Lookup(p.first), b = space.Lookup(p.second);
    if (a < 0 || b < 0) {
      if (a < 0) note_missing(p.first);
      if (b < 0) note_missing(p.second);
      r.missing.push_back(p);
      continue;
    }
    // Both lists grow together, so index i means the same pair in each, as Spearman needs.
    human.push_back(p.score);
    model.push_back(space.Cosine(a, b));
  }
  r.covered = static_cast<long long>(human.size());
  r.rho = Spearman(human, model);
  return r;
}

}  // namespace tamarisk
