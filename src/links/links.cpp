/*
 * Turns a text file of triplets into row numbers and measures how well a set of vectors predicts
 * each triplet's tail. ReadLinkTriplets resolves names to rows through hash indexes, so
 * PredictLinks works on numbers only. For each triplet PredictLinks builds one query vector,
 * scores every word against it and counts the words that are not beaten by the true tail. Ranks
 * are filled in by several threads and averaged afterwards on the calling thread.
 */
#include "links/links.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "base/file.h"
#include "base/parallel.h"
#include "tool/options.h"
#include "tool/text.h"

namespace tamarisk {

namespace {

// Maps a name to its row. When a name occurs twice, emplace keeps the first row.
std::unordered_map<std::string, long long> Index(const VectorTable &t) {
  std::unordered_map<std::string, long long> index;
  index.reserve(t.names.size() * 2);
  for (long long i = 0; i < t.words; i++) index.emplace(t.names[i], i);
  return index;
}

float Dot(const float *x, const float *y, long long d) {
  float s = 0;
  for (long long k = 0; k < d; k++) s += x[k] * y[k];
  return s;
}

}  // namespace

bool ReadLinkTriplets(tool::Sink &sink, const std::string &path, const VectorTable &words, const VectorTable &relations,
                      std::vector<LinkTriplet> *triplets, long long *skipped, std::string *error) {
  if (!CheckInputFile(path, error)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot open: " + strerror(errno);
    return false;
  }
  auto word_index = Index(words), relation_index = Index(relations);
  std::string line, h, r, t;
  bool at_start = true;
  while (std::getline(in, line)) {
    if (at_start && tool::HasByteOrderMark(line)) {
      line.erase(0, 3);
      sink.Warning(path + ": a UTF-8 byte-order mark at the start, skipped");
    }
    at_start = false;
    std::istringstream fields(line);
    // Blank lines and lines of fewer than three fields are passed over without being counted;
    // fields after the third are ignored.
    if (!(fields >> h >> r >> t)) continue;
    auto hi = word_index.find(h), ri = relation_index.find(r), ti = word_index.find(t);
    if (hi == word_index.end() || ri == relation_index.end() || ti == word_index.end()) {
      (*skipped)++;
      continue;
    }
    triplets->push_back({hi->second, ri->second, ti->second});
  }
  if (in.bad()) {
    *error = path + ": read error";
    return false;
  }
  return true;
}

LinkResult PredictLinks(const VectorTable &words, const VectorTable &relations, const VectorTable *output,
                        const std::vector<LinkTriplet> &triplets, LinkScore score, int threads) {
  const long long n = words.words, d = words.dim;
  const bool through_output = score == LinkScore::kComposedOutput || score == LinkScore::kHeadOutput;
  const bool composed = score == LinkScore::kComposedOutput || score == LinkScore::kComposedCosine;
  const VectorTable &candidates = through_output ? *output : words;
  // Cosine scores need the candidates' lengths; output scores are raw dot
  // products, as in training.
  std::vector<float> inverse_length(n, 1.0f);
  if (!through_output)
    for (long long w = 0; w < n; w++) {
      const float *row = words.values.data() + w * d;
      const double l = std::sqrt(static_cast<double>(Dot(row, row, d)));
      // A zero vector gets factor 0, so its cosine is 0 instead of a division by zero.
      inverse_length[w] = l > 0 ? static_cast<float>(1 / l) : 0.0f;
    }
  std::vector<long long> ranks(triplets.size());
  auto work = [&](size_t from, size_t to) {
    std::vector<float> query(d);
    for (size_t i = from; i < to; i++) {
      const LinkTriplet &x = triplets[i];
      const float *head = words.values.data() + x.head * d;
      const float *rel = relations.values.data() + x.relation * d;
      for (long long k = 0; k < d; k++) query[k] = head[k] + (composed ? rel[k] : 0.0f);
      // The query's own length is left out: it would scale all candidates of a triplet alike and
      // leave their order as it is.
      auto value = [&](long long w) {
        return Dot(query.data(), candidates.values.data() + w * d, d) * inverse_length[w];
      };
      const float truth = value(x.tail);
      // The rank is one plus the number of rivals not strictly below the tail. The negated
      // comparison also counts NaN scores against it, so a NaN tail comes last.
      long long rank = 1;
      for (long long w = 0; w < n; w++)
        if (w != x.tail && w != x.head && !(value(w) < truth)) rank++;
      ranks[i] = rank;
    }
  };
  const size_t count = triplets.size();
  // Each index writes only its own element of ranks, so no lock is needed, and summing later in
  // index order makes the result independent of the thread count.
  ParallelFor(static_cast<long long>(count), threads, 1,
              [&](long long begin, long long end) { work(static_cast<size_t>(begin), static_cast<size_t>(end)); });
  LinkResult r;
  r.triplets = static_cast<long long>(count);
  for (long long rank : ranks) {
    r.mrr += 1.0 / rank;
    r.hits10 += rank <= 10 ? 1 : 0;
    r.mean_rank += rank;
  }
  // Ranks 1 and 4 give an mrr of 0.625 and a mean rank of 2.5; without triplets the means stay 0.
  if (count > 0) {
    r.mrr /= count;
    r.hits10 /= count;
    r.mean_rank /= count;
  }
  return r;
}

}  // namespace tamarisk
