// Synthetic corpus for the benchmarks: TOKENS words drawn from VOCAB distinct
// lower-case words with Zipf-like frequencies, written to standard output
// in lines of about WORDS_PER_LINE words. The same arguments always give the
// same bytes.
//
//   zipfgen TOKENS VOCAB SEED [WORDS_PER_LINE]      (default 20 words a line)
//
// Rank r (0-based) is drawn with probability proportional to 1 / (r + 2.7),
// frequent ranks get shorter words (2 to 10 letters), and line lengths vary
// uniformly between half and one and a half times WORDS_PER_LINE.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

struct SplitMix64 {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, 1) with 53 random bits.
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  // Uniform in [0, n); the bias of the modulo is irrelevant here.
  uint64_t Below(uint64_t n) { return Next() % n; }
};

bool ParseCount(const char *text, long long min, long long *out) {
  errno = 0;
  char *end = nullptr;
  long long v = strtoll(text, &end, 10);
  if (end == text || *end != 0 || errno == ERANGE || v < min) return false;
  *out = v;
  return true;
}

// Distinct words, shorter for the frequent ranks as in natural text: the
// typical length grows with the logarithm of the rank.
std::vector<std::string> MakeWords(long long vocab, SplitMix64 &rng) {
  std::vector<std::string> words;
  words.reserve(vocab);
  std::unordered_set<std::string> seen;
  seen.reserve(vocab * 2);
  for (long long r = 0; r < vocab; r++) {
    const int typical = 2 + static_cast<int>(std::log10(static_cast<double>(r) + 1.0) * 1.5);
    for (int attempt = 0;; attempt++) {
      // Short lengths run out of distinct strings quickly; move up when stuck.
      int length = typical + static_cast<int>(rng.Below(3)) - 1 + attempt / 8;
      length = std::clamp(length, 2, 10);
      std::string w(length, 'a');
      for (char &c : w) c = static_cast<char>('a' + rng.Below(26));
      if (seen.insert(w).second) {
        words.push_back(std::move(w));
        break;
      }
    }
  }
  return words;
}

class Output {
 public:
  ~Output() { Flush(); }
  void Put(const char *p, size_t n) {
    if (used_ + n > sizeof buf_) Flush();
    memcpy(buf_ + used_, p, n);
    used_ += n;
  }
  void Flush() {
    if (used_ > 0 && fwrite(buf_, 1, used_, stdout) != used_) {
      perror("zipfgen: write");
      exit(1);
    }
    used_ = 0;
  }

 private:
  char buf_[1 << 20];
  size_t used_ = 0;
};

}  // namespace

int main(int argc, char **argv) {
  long long tokens = 0, vocab = 0, seed = 0, per_line = 20;
  if (argc < 4 || argc > 5 || !ParseCount(argv[1], 0, &tokens) || !ParseCount(argv[2], 1, &vocab) ||
      !ParseCount(argv[3], 0, &seed) || (argc == 5 && !ParseCount(argv[4], 1, &per_line))) {
    fprintf(stderr, "usage: zipfgen TOKENS VOCAB SEED [WORDS_PER_LINE]\n");
    return 2;
  }
  // 10-letter strings: 26^10 is far more than any sensible vocabulary, but
  // the retry loop needs room, so refuse absurd sizes.
  if (vocab > 100000000) {
    fprintf(stderr, "zipfgen: VOCAB must be at most 100000000\n");
    return 2;
  }
  SplitMix64 rng{static_cast<uint64_t>(seed)};
  const std::vector<std::string> words = MakeWords(vocab, rng);

  std::vector<double> cumulative(vocab);
  double total = 0;
  for (long long r = 0; r < vocab; r++) {
    total += 1.0 / (static_cast<double>(r) + 2.7);
    cumulative[r] = total;
  }
  for (double &c : cumulative) c /= total;
  cumulative.back() = 1.0;
  // Guide table: the ranks that bucket k of [0, 1) can map to start at
  // guide[k], so each draw searches a few entries instead of the whole table.
  constexpr long long kBuckets = 1 << 16;
  std::vector<long long> guide(kBuckets + 1);
  for (long long k = 0, r = 0; k <= kBuckets; k++) {
    const double edge = static_cast<double>(k) / kBuckets;
    while (r < vocab - 1 && cumulative[r] <= edge) r++;
    guide[k] = r;
  }

  static Output out;
  const long long min_line = std::max(1LL, per_line / 2);
  const long long span = std::max(1LL, per_line + 1 - min_line + per_line / 2);
  long long left_in_line = min_line + static_cast<long long>(rng.Below(span));
  for (long long t = 0; t < tokens; t++) {
    const double u = rng.Unit();
    const long long k = static_cast<long long>(u * kBuckets);
    const auto first = cumulative.begin() + guide[k], last = cumulative.begin() + guide[k + 1] + 1;
    const long long r = std::upper_bound(first, last, u) - cumulative.begin();
    const std::string &w = words[std::min(r, vocab - 1)];
    out.Put(w.data(), w.size());
    if (--left_in_line == 0 || t + 1 == tokens) {
      out.Put("\n", 1);
      left_in_line = min_line + static_cast<long long>(rng.Below(span));
    } else {
      out.Put(" ", 1);
    }
  }
  out.Flush();
  return 0;
}
