// The synonym and antonym objectives move word vectors the way they should:
// a whole run on a generated corpus, compared with the same run without
// the list.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

using namespace tamarisk_test;

namespace {

// 200 words in 10 topics of 20; every line holds 20 words of one topic.
// Words of different topics are not related by the corpus.
constexpr int kTopics = 10, kTopicWords = 20, kLines = 5000, kLineWords = 20;

std::string Word(int i) {
  std::string word = "w";
  word += std::to_string(i);
  return word;
}

std::string Corpus() {
  std::mt19937 gen(20240607);  // its output sequence is fixed by the standard
  std::string text;
  for (int line = 0; line < kLines; line++) {
    const int topic = static_cast<int>(gen() % kTopics);
    for (int k = 0; k < kLineWords; k++) {
      text += Word(topic * kTopicWords + static_cast<int>(gen() % kTopicWords));
      text += k + 1 < kLineWords ? ' ' : '\n';
    }
  }
  return text;
}

// The measured pairs (a, b) = (w_i, w_(i+100)) come from topics 0 and 5;
// each has a pivot p = w_(i+40) from topic 2. The objectives act on a
// listed word's input vector through the centre word's syn1lex row, so two
// words are drawn together or apart by sharing a centre word: the pivot.
struct Pair {
  int a, b, p;
};
std::vector<Pair> Pairs() {
  std::vector<Pair> pairs;
  for (int i = 0; i < 20; i += 2) pairs.push_back({i, i + 100, i + 40});
  return pairs;
}

std::string Lines(bool a_side, bool b_side) {
  std::string text;
  for (const Pair &q : Pairs()) {
    if (a_side) text += Word(q.p) + " " + Word(q.a) + "\n";
    if (b_side) text += Word(q.p) + " " + Word(q.b) + "\n";
  }
  return text;
}

std::map<std::string, std::vector<double>> ReadVectors(const std::string &path) {
  std::map<std::string, std::vector<double>> vectors;
  std::istringstream in(ReadFile(path));
  long long words = 0, size = 0;
  in >> words >> size;
  for (long long i = 0; i < words; i++) {
    std::string word;
    in >> word;
    std::vector<double> v(size);
    for (auto &x : v) in >> x;
    vectors[word] = v;
  }
  return vectors;
}

double MeanPairCosine(const std::string &path) {
  auto vectors = ReadVectors(path);
  double sum = 0;
  for (const Pair &q : Pairs()) {
    const auto &x = vectors.at(Word(q.a));
    const auto &y = vectors.at(Word(q.b));
    double dot = 0, xx = 0, yy = 0;
    for (size_t k = 0; k < x.size(); k++) {
      dot += x[k] * y[k];
      xx += x[k] * x[k];
      yy += y[k] * y[k];
    }
    sum += dot / std::sqrt(xx * yy);
  }
  return sum / static_cast<double>(Pairs().size());
}

// Each row: options added to every run, for the ways of training the lists
// (skip-gram with -knowledge-sg, the bounded steps of -knowledge-sample);
// each must still move the pairs.
class KnowledgeEffect : public testing::TestWithParam<const char *> {};

INSTANTIATE_TEST_SUITE_P(Modes, KnowledgeEffect,
                         testing::Values("", "-cbow 0 -knowledge-sg 1 ", "-knowledge-sample 1 ",
                                         "-cbow 0 -knowledge-sg 1 -knowledge-sample 1 "));

TEST_P(KnowledgeEffect, SynonymsDrawTogetherAntonymsPushApart) {
  const std::string dir = TempDir();
  WriteFile(dir + "/corpus.txt", Corpus());
  WriteFile(dir + "/syn_a.txt", Lines(true, false));
  WriteFile(dir + "/syn_ab.txt", Lines(true, true));
  WriteFile(dir + "/ant_b.txt", Lines(false, true));
  // One thread: the three runs differ only by their lists.
  const std::string common =
      std::string("-train corpus.txt -size 20 -threads 1 -iter 3 -min-count 1 -debug 0 ") + GetParam();
  // Every run lists each a as a synonym of its pivot, which ties the input
  // vector of a to the pivot's syn1lex row; b is then listed on one side.
  RunResult base = RunTamarisk(common + "-output base.txt -synonym syn_a.txt", dir);
  RunResult syn = RunTamarisk(common + "-output syn.txt -synonym syn_ab.txt", dir);
  // With the default antonym rate and weight (0.001, 0.2) the push is small
  // on a corpus this size (a fall of about 0.06); 0.01 and 0.7 make it clear.
  RunResult ant = RunTamarisk(
      common + "-output ant.txt -synonym syn_a.txt -antonym ant_b.txt -alpha-ant 0.01 -belta-ant 0.7", dir);
  ASSERT_EQ(base.status, 0) << base.output;
  ASSERT_EQ(syn.status, 0) << syn.output;
  ASSERT_EQ(ant.status, 0) << ant.output;
  const double c_base = MeanPairCosine(dir + "/base.txt");
  const double c_syn = MeanPairCosine(dir + "/syn.txt");
  const double c_ant = MeanPairCosine(dir + "/ant.txt");
  RecordProperty("cosines", std::to_string(c_base) + " " + std::to_string(c_syn) + " " + std::to_string(c_ant));
  EXPECT_GT(c_syn, c_base + 0.1) << "base " << c_base << ", with b as synonym " << c_syn;
  EXPECT_LT(c_ant, c_base - 0.1) << "base " << c_base << ", with b as antonym " << c_ant;
}

}  // namespace

namespace {

// Triplets (a, r, p) and (b, r, p) with a shared tail p: both heads are
// trained, through the relation vector r, to predict p's syn1rel row, so a
// and b are drawn together as synonyms of one pivot are.
std::string TripletLines(bool b_side) {
  std::string text;
  for (const Pair &q : Pairs()) {
    text += Word(q.a) + " similar " + Word(q.p) + "\n";
    if (b_side) text += Word(q.b) + " similar " + Word(q.p) + "\n";
  }
  return text;
}

}  // namespace

// Several workers train their own copies of the relation vectors and merge
// them now and then; the relation objective must still do its work.
TEST(KnowledgeEffectThreads, TripletsSharingATailDrawTheirHeadsTogetherOnSeveralThreads) {
  const std::string dir = TempDir();
  WriteFile(dir + "/corpus.txt", Corpus());
  WriteFile(dir + "/tri_a.txt", TripletLines(false));
  WriteFile(dir + "/tri_ab.txt", TripletLines(true));
  const std::string common = "-train corpus.txt -size 20 -threads 4 -iter 3 -min-count 1 -debug 0 -alpha-rel 0.05 ";
  RunResult base = RunTamarisk(common + "-output base.txt -triplet tri_a.txt", dir);
  ASSERT_EQ(base.status, 0) << base.output;
  RunResult rel = RunTamarisk(common + "-output rel.txt -triplet tri_ab.txt", dir);
  ASSERT_EQ(rel.status, 0) << rel.output;
  const double c_base = MeanPairCosine(dir + "/base.txt");
  const double c_rel = MeanPairCosine(dir + "/rel.txt");
  RecordProperty("cosines", std::to_string(c_base) + " " + std::to_string(c_rel));
  EXPECT_GT(c_rel, c_base + 0.1) << "base " << c_base << ", with b as a head of the same tails " << c_rel;
}
