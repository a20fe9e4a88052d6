// vecgen: writes a word-vector file of random vectors, for timing the tools
// that read vectors.
//
//   vecgen WORDS DIM BINARY SEED [NAMES] > file
//
// BINARY 0 writes the trainer's text form (six decimals, each value followed
// by a space), 1 its binary form. Values are uniform in [-1, 1). The first
// rows take their words from NAMES (one per line, duplicates skipped), so
// that an evaluation set finds them; the other rows are w0, w1, ...
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: vecgen WORDS DIM BINARY SEED [NAMES] > file\n");
    return 1;
  }
  const long long words = atoll(argv[1]), dim = atoll(argv[2]);
  const bool binary = atoi(argv[3]) != 0;
  uint64_t state = strtoull(argv[4], nullptr, 10);
  std::vector<std::string> names;
  if (argc > 5) {
    std::ifstream in(argv[5]);
    std::set<std::string> seen;
    for (std::string w; in >> w && static_cast<long long>(names.size()) < words;) {
      if (seen.insert(w).second) names.push_back(w);
    }
  }
  // splitmix64: fast and good enough for test data.
  auto next = [&state]() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  };
  std::vector<char> buf(1 << 22);
  size_t used = 0;
  auto flush = [&]() {
    fwrite(buf.data(), 1, used, stdout);
    used = 0;
  };
  auto put = [&](const char *p, size_t n) {
    if (used + n > buf.size()) flush();
    for (size_t i = 0; i < n; i++) buf[used++] = p[i];
  };
  std::string header = std::to_string(words) + " " + std::to_string(dim) + "\n";
  put(header.data(), header.size());
  for (long long r = 0; r < words; r++) {
    std::string w = "w";
    if (r < static_cast<long long>(names.size())) {
      w = names[r];
    } else {
      w += std::to_string(r);
    }
    w += ' ';
    put(w.data(), w.size());
    for (long long d = 0; d < dim; d++) {
      const float v = static_cast<float>(static_cast<double>(next() >> 11) * 0x1.0p-52 - 1.0);
      if (binary) {
        put(reinterpret_cast<const char *>(&v), sizeof v);
      } else {
        char num[32];
        auto res = std::to_chars(num, num + sizeof num, static_cast<double>(v), std::chars_format::fixed, 6);
        *res.ptr++ = ' ';
        put(num, static_cast<size_t>(res.ptr - num));
      }
    }
    put("\n", 1);
  }
  flush();
  return fflush(stdout) == 0 ? 0 : 1;
}
