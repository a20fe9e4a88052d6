// Training on a real corpus must place clearly related words closer than
// unrelated ones. The pairs were fixed before any model was looked at.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "test_util.h"

using namespace tamarisk_test;

namespace {

struct Vectors {
  std::vector<std::string> words;  // in file order: by falling count after "</s>"
  std::map<std::string, std::vector<float>> rows;
};

Vectors ReadBinary(const std::string &file) {
  Vectors v;
  size_t pos = file.find('\n');
  long long count = 0, dim = 0;
  if (sscanf(file.c_str(), "%lld %lld", &count, &dim) != 2 || pos == std::string::npos) return v;
  pos++;
  for (long long i = 0; i < count && pos < file.size(); i++) {
    size_t sp = file.find(' ', pos);
    if (sp == std::string::npos || sp + 1 + 4 * dim + 1 > file.size()) break;
    std::string word = file.substr(pos, sp - pos);
    std::vector<float> row(dim);
    memcpy(row.data(), file.data() + sp + 1, 4 * dim);
    pos = sp + 1 + 4 * dim + 1;
    v.words.push_back(word);
    v.rows[word] = row;
  }
  return v;
}

double Cosine(const std::vector<float> &a, const std::vector<float> &b) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t k = 0; k < a.size(); k++) {
    ab += a[k] * b[k];
    aa += a[k] * a[k];
    bb += b[k] * b[k];
  }
  return ab / std::sqrt(aa * bb);
}

const std::pair<const char *, const char *> kRelated[] = {
    {"king", "prince"},   {"gold", "silver"},      {"father", "son"},        {"brother", "sister"},
    {"sheep", "goats"},   {"day", "night"},        {"heaven", "earth"},      {"bread", "wine"},
    {"east", "west"},     {"mother", "daughter"},  {"horses", "chariots"},   {"sword", "spear"},
};

void CheckModel(const std::string &mode) {
  // About 2.4M words per model: seconds, also in the sanitized build.
  std::string dir = TempDir();
  RunResult r = RunTamarisk("-train '" TAMARISK_SOURCE_DIR
                            "/data/kjv.txt' -output v.bin -binary 1 -size 50 -iter 3 -threads 4 -min-count 5 -debug 0 " +
                                mode,
                            dir);
  ASSERT_EQ(r.status, 0) << r.output;
  Vectors v = ReadBinary(ReadFile(dir + "/v.bin"));
  ASSERT_GT(v.words.size(), 1000u);

  // Random pairs among the 1000 most frequent words (index 0 is "</s>").
  std::mt19937 gen(20240611);
  std::uniform_int_distribution<size_t> pick(1, 1000);
  double random_sum = 0;
  const int random_pairs = 200;
  for (int i = 0; i < random_pairs; i++) {
    size_t a = pick(gen), b = pick(gen);
    if (a == b) b = a % 1000 + 1;
    random_sum += Cosine(v.rows[v.words[a]], v.rows[v.words[b]]);
  }
  const double random_mean = random_sum / random_pairs;

  double related_sum = 0;
  int above = 0;
  for (const auto &[a, b] : kRelated) {
    ASSERT_TRUE(v.rows.count(a) && v.rows.count(b)) << a << " " << b;
    double c = Cosine(v.rows[a], v.rows[b]);
    related_sum += c;
    above += c > random_mean;
    printf("  %-8s %-9s %.3f\n", a, b, c);
  }
  const int n = static_cast<int>(std::size(kRelated));
  const double related_mean = related_sum / n;
  printf("  related mean %.3f, random mean %.3f, %d of %d above\n", related_mean, random_mean, above, n);
  EXPECT_GT(related_mean, random_mean + 0.15);
  EXPECT_GE(above, n * 3 / 4);
}

TEST(Quality, CbowPlacesRelatedWordsCloser) { CheckModel("-cbow 1"); }

TEST(Quality, SkipGramPlacesRelatedWordsCloser) { CheckModel("-cbow 0"); }

}  // namespace
