// Synonym, antonym and relation steps on hand-sized cases, and how the
// worker schedules them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/cpu.h"
#include "knowledge/knowledge.h"
#include "model/model.h"
#include "run/run.h"
#include "test_util.h"
#include "train/train.h"
#include "train/vecmath.h"
#include "vocab/vocab.h"

using namespace tamarisk;
using namespace tamarisk_test;

namespace {

// The worker generator and the table slot of a draw, written out here so the
// expected draws do not come from the code under test.
unsigned long long Advance(unsigned long long s) { return s * 25214903917ULL + 11; }
long long Slot(unsigned long long s) { return static_cast<long long>((s >> 16) % 100000000ULL); }

// The sigmoid as the lookup table gives it: entry (int)((f + 6) * 83) of
// e^x / (e^x + 1) sampled at x = (i * 0.002 - 1) * 6, in single precision.
float TableSigmoid(float f) {
  int i = static_cast<int>((f + 6) * 83);
  float x = (static_cast<float>(i) * 0.002f - 1) * 6;
  float e = expf(x);
  return e / (e + 1);
}

// Words keep the given order: index 0 first, the rest by falling count.
void BuildVocab(const std::vector<std::string> &words) {
  FreshState();
  ClearWordIndex(EditVocabulary());
  EditSettings().min_count = 1;
  long long count = 100;
  for (const auto &w : words) vocab[AddWordToVocab(EditVocabulary(), w.c_str())].count = count--;
  SortVocab(EditVocabulary(), EditSettings());
  for (size_t i = 0; i < words.size(); i++) ASSERT_EQ(SearchVocab(EditVocabulary(), words[i].c_str()), static_cast<int>(i));
}

real *Matrix() { return static_cast<real *>(calloc(vocab_size * layer1_size, sizeof(real))); }

void SetRow(real *m, long long word, std::vector<float> values) {
  for (size_t k = 0; k < values.size(); k++) m[word * layer1_size + k] = values[k];
}

void ExpectRow(const real *m, long long word, std::vector<float> expected) {
  for (size_t k = 0; k < expected.size(); k++) {
    EXPECT_FLOAT_EQ(m[word * layer1_size + k], expected[k]) << "word " << word << " component " << k;
  }
}

void ReadKnowledge(const std::string &dir, const std::string &syn, const std::string &ant, const std::string &tri) {
  if (!tri.empty()) {
    ReadTriplets(WriteFile(dir + "/tri.txt", tri), EditSettings(), EditVocabulary(), EditKnowledge());
    EditKnowledge().flag_triplet = 1;
  }
  if (!syn.empty()) {
    ReadSynonyms(WriteFile(dir + "/syn.txt", syn), EditSettings(), EditVocabulary(), EditKnowledge());
    EditKnowledge().flag_synonym = 1;
  }
  if (!ant.empty()) {
    ReadAntonyms(WriteFile(dir + "/ant.txt", ant), EditSettings(), EditVocabulary(), EditKnowledge());
    EditKnowledge().flag_antonym = 1;
  }
}

class LexicalStep : public ::testing::Test {
 protected:
  void TearDown() override { ResetGlobalState(); }
  std::string dir_ = TempDir();
};

// Vocabulary of the step tests: the centre word w, the listed word v and two
// noise words n and m.
enum { kEnd = 0, kW = 1, kV = 2, kN = 3, kM = 4 };

TEST_F(LexicalStep, SynonymStepScoresFixedInputAgainstCentreAndDraws) {
  ASSERT_NO_FATAL_FAILURE(BuildVocab({"</s>", "w", "v", "n", "m"}));
  EditSettings().layer1_size = 2;
  EditSettings().negative = 4;
  EditSettings().alpha_syn = 0.5f;
  EditSettings().belta_syn = 0.25f;
  SetAlpha(schedule, 0.125f);  // the context rate must play no part
  ReadKnowledge(dir_, "w v\n", "", "");
  EditModel().syn0 = Matrix();
  EditModel().syn1lex = Matrix();
  SetRow(syn0, kV, {1, 2});
  SetRow(syn0, kW, {9, 9});
  SetRow(syn1lex, kW, {-4, -2});    // x.y = -8: below -6, label 1 gives g = +rate
  SetRow(syn1lex, kN, {0.5f, 0.25f});  // x.y = 1: from the table
  SetRow(syn1lex, kM, {0.25f, -0.5f});  // x.y = -0.75: from the table
  SetRow(syn1lex, kV, {7, 7});      // would saturate if v were not skipped

  // Four draws: n, then w and v (both end their turn), then a slot holding
  // the sentence end, which is replaced by state % (vocab_size - 1) + 1 and
  // must come out as m. Pick the start state that gives this.
  unsigned long long start_state = 0, s[5];
  for (unsigned long long cand = 1;; cand++) {
    s[0] = cand;
    for (int d = 1; d <= 4; d++) s[d] = Advance(s[d - 1]);
    long long a = Slot(s[1]), b = Slot(s[2]), c = Slot(s[3]), d = Slot(s[4]);
    if (s[4] % 4 + 1 == kM && a != b && a != c && a != d && b != c && b != d && c != d) {
      start_state = cand;
      break;
    }
  }
  EmptyTable();
  PinSlot(Slot(s[1]), kN);
  PinSlot(Slot(s[2]), kW);
  PinSlot(Slot(s[3]), kV);

  std::vector<real> e(2, 99);
  unsigned long long state = start_state;
  SynonymObjective(GlobalSteps(), kW, state, e.data());

  const float x0 = 1, x1 = 2, rate = 0.5f, weight = 0.25f;
  const float g_w = 1 * rate;
  const float g_n = (0 - TableSigmoid(1.0f)) * rate;
  const float g_m = (0 - TableSigmoid(-0.75f)) * rate;
  // e collects g times each row as it was before its turn, unweighted.
  const float e0 = g_w * -4 + g_n * 0.5f + g_m * 0.25f;
  const float e1 = g_w * -2 + g_n * 0.25f + g_m * -0.5f;
  ExpectRow(syn1lex, kW, {-4 + g_w * weight * x0, -2 + g_w * weight * x1});
  ExpectRow(syn1lex, kN, {0.5f + g_n * weight * x0, 0.25f + g_n * weight * x1});
  ExpectRow(syn1lex, kM, {0.25f + g_m * weight * x0, -0.5f + g_m * weight * x1});
  ExpectRow(syn1lex, kV, {7, 7});
  ExpectRow(syn0, kV, {x0 + weight * e0, x1 + weight * e1});
  ExpectRow(syn0, kW, {9, 9});
  EXPECT_FLOAT_EQ(e[0], e0);
  EXPECT_FLOAT_EQ(e[1], e1);
  // One generator step per sampling turn, skipped turns included.
  EXPECT_EQ(state, s[4]);
}

TEST_F(LexicalStep, AntonymStepSwapsLabelsAndUsesItsOwnRates) {
  ASSERT_NO_FATAL_FAILURE(BuildVocab({"</s>", "w", "v", "n", "m"}));
  EditSettings().layer1_size = 2;
  EditSettings().negative = 2;
  EditSettings().alpha_ant = 0.25f;
  EditSettings().belta_ant = 0.5f;
  EditSettings().alpha_syn = 4;  // a mix-up with the synonym settings would show
  EditSettings().belta_syn = 4;
  ReadKnowledge(dir_, "", "w v\n", "");
  EditModel().syn0 = Matrix();
  EditModel().syn1lex = Matrix();
  SetRow(syn0, kV, {1, 2});
  SetRow(syn1lex, kW, {4, 2});       // x.y = 8 against the centre (label 0): g = -rate
  SetRow(syn1lex, kN, {-4, -2});     // x.y = -8 against a draw (label 1): g = +rate
  SetRow(syn1lex, kM, {0.5f, -0.5f});  // x.y = -0.5: from the table

  unsigned long long s1 = Advance(7), s2 = Advance(s1);
  ASSERT_NE(Slot(s1), Slot(s2));
  EmptyTable();
  PinSlot(Slot(s1), kN);
  PinSlot(Slot(s2), kM);
  std::vector<real> e(2, 0);
  unsigned long long state = 7;
  AntonymObjective(GlobalSteps(), kW, state, e.data());

  const float rate = 0.25f, weight = 0.5f;
  const float g_w = -rate, g_n = rate, g_m = (1 - TableSigmoid(-0.5f)) * rate;
  ExpectRow(syn1lex, kW, {4 + g_w * weight * 1, 2 + g_w * weight * 2});
  ExpectRow(syn1lex, kN, {-4 + g_n * weight * 1, -2 + g_n * weight * 2});
  ExpectRow(syn1lex, kM, {0.5f + g_m * weight * 1, -0.5f + g_m * weight * 2});
  ExpectRow(syn0, kV, {1 + weight * (g_w * 4 + g_n * -4 + g_m * 0.5f), 2 + weight * (g_w * 2 + g_n * -2 + g_m * -0.5f)});
  EXPECT_EQ(state, s2);
}

// The same with either kind of row prefetch: a prefetch must never change a
// value.
class RelationStep : public LexicalStep, public ::testing::WithParamInterface<bool> {};

TEST_P(RelationStep, TrainsHeadAndRelationWithTheSameGradient) {
  if (GetParam() && !HasWritePrefetch()) GTEST_SKIP() << "no PREFETCHW on this processor";
  write_prefetch = GetParam();
  enum { kTail = 1, kHead = 2, kNoise = 3 };
  ASSERT_NO_FATAL_FAILURE(BuildVocab({"</s>", "w", "h", "n"}));
  EditSettings().layer1_size = 2;
  EditSettings().negative = 3;
  EditSettings().alpha_rel = 0.5f;
  EditSettings().belta_rel = 0.25f;
  ReadKnowledge(dir_, "", "", "h rel w\n");
  ASSERT_EQ(relation_num, 1);
  EditModel().syn0 = Matrix();
  EditModel().syn1rel = Matrix();
  SetRelationVectors({{0.5f, -1}});
  SetRow(syn0, kHead, {0.5f, 1.5f});  // z = syn2[0] + syn0[h] = (1, 0.5)
  SetRow(syn0, kTail, {3, 3});
  SetRow(syn1rel, kTail, {2, 1});     // z.y = 2.5: table, label 1
  SetRow(syn1rel, kHead, {-1, 2});    // z.y = 0: the head drawn is a negative
  SetRow(syn1rel, kNoise, {-8, 4});   // z.y = -6 exactly: still the table (index 0)

  // Draws: the head, the tail (ends its turn), the noise word.
  unsigned long long s1 = Advance(5), s2 = Advance(s1), s3 = Advance(s2);
  ASSERT_TRUE(Slot(s1) != Slot(s2) && Slot(s1) != Slot(s3) && Slot(s2) != Slot(s3));
  EmptyTable();
  PinSlot(Slot(s1), kHead);
  PinSlot(Slot(s2), kTail);
  PinSlot(Slot(s3), kNoise);
  std::vector<real> z(2, 0), e(2, 0);
  unsigned long long state = 5;
  RelationObjective(GlobalSteps(), kTail, state, z.data(), e.data());

  const float rate = 0.5f, weight = 0.25f, z0 = 1, z1 = 0.5f;
  const float g_t = (1 - TableSigmoid(2.5f)) * rate;
  const float g_h = (0 - TableSigmoid(0)) * rate;
  const float g_n = (0 - TableSigmoid(-6)) * rate;
  const float e0 = g_t * 2 + g_h * -1 + g_n * -8;
  const float e1 = g_t * 1 + g_h * 2 + g_n * 4;
  ExpectRow(syn1rel, kTail, {2 + g_t * weight * z0, 1 + g_t * weight * z1});
  ExpectRow(syn1rel, kHead, {-1 + g_h * weight * z0, 2 + g_h * weight * z1});
  ExpectRow(syn1rel, kNoise, {-8 + g_n * weight * z0, 4 + g_n * weight * z1});
  ExpectRow(syn0, kHead, {0.5f + weight * e0, 1.5f + weight * e1});
  EXPECT_FLOAT_EQ(syn2[0], 0.5f + weight * e0);
  EXPECT_FLOAT_EQ(syn2[1], -1 + weight * e1);
  ExpectRow(syn0, kTail, {3, 3});
  EXPECT_FLOAT_EQ(z[0], z0);
  EXPECT_FLOAT_EQ(z[1], z1);
  EXPECT_EQ(state, s3);
}
INSTANTIATE_TEST_SUITE_P(Prefetch, RelationStep, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &p) { return p.param ? "ForWriting" : "ForReading"; });

// negative 0: only turn 0, no draw, no table. A list is trained entry by
// entry, each from what the one before left: the same entry twice shows it
// (the reader stores a repeated line once, so the lists are lengthened here).
TEST_F(LexicalStep, NegativeZeroRunsTurnZeroWithoutTable) {
  ASSERT_NO_FATAL_FAILURE(BuildVocab({"</s>", "w", "v", "h"}));
  EditSettings().layer1_size = 2;
  EditSettings().negative = 0;
  EditSettings().alpha_syn = 0.5f;
  EditSettings().belta_syn = 0.25f;
  EditSettings().alpha_rel = 0.5f;
  EditSettings().belta_rel = 0.25f;
  ReadKnowledge(dir_, "w v\n", "", "h r w\n");
  EditKnowledge().synonyms.at(1).push_back(2);
  EditKnowledge().triplets.at(1).push_back(EditKnowledge().triplets.at(1)[0]);
  ASSERT_EQ(table, nullptr);
  EditModel().syn0 = Matrix();
  EditModel().syn1lex = Matrix();
  EditModel().syn1rel = Matrix();
  SetRelationVectors({{0.25f, 0.5f}});
  SetRow(syn0, 2, {1, 2});
  SetRow(syn0, 3, {0.75f, -0.5f});
  SetRow(syn1lex, 1, {0.5f, 0.5f});
  SetRow(syn1rel, 1, {1, 1});
  std::vector<real> z(2, 0), e(2, 0);
  unsigned long long state = 42;
  SynonymObjective(GlobalSteps(), 1, state, e.data());
  RelationObjective(GlobalSteps(), 1, state, z.data(), e.data());
  EXPECT_EQ(state, 42u);

  // Synonym: x = (1, 2), y = (0.5, 0.5), twice.
  float x[2] = {1, 2}, y[2] = {0.5f, 0.5f};
  for (int step = 0; step < 2; step++) {
    float g = (1 - TableSigmoid(x[0] * y[0] + x[1] * y[1])) * 0.5f;
    float e0 = g * y[0], e1 = g * y[1];
    y[0] += g * 0.25f * x[0];
    y[1] += g * 0.25f * x[1];
    x[0] += 0.25f * e0;
    x[1] += 0.25f * e1;
  }
  ExpectRow(syn0, 2, {x[0], x[1]});
  ExpectRow(syn1lex, 1, {y[0], y[1]});
  // Relation: head (0.75, -0.5), relation (0.25, 0.5), tail row (1, 1), twice;
  // z is taken afresh from head and relation at the start of each step.
  float h[2] = {0.75f, -0.5f}, r[2] = {0.25f, 0.5f}, t[2] = {1, 1};
  for (int step = 0; step < 2; step++) {
    float zz[2] = {r[0] + h[0], r[1] + h[1]};
    float g = (1 - TableSigmoid(zz[0] * t[0] + zz[1] * t[1])) * 0.5f;
    float e0 = g * t[0], e1 = g * t[1];
    t[0] += g * 0.25f * zz[0];
    t[1] += g * 0.25f * zz[1];
    h[0] += 0.25f * e0;
    h[1] += 0.25f * e1;
    r[0] += 0.25f * e0;
    r[1] += 0.25f * e1;
  }
  ExpectRow(syn0, 3, {h[0], h[1]});
  ExpectRow(syn1rel, 1, {t[0], t[1]});
  EXPECT_FLOAT_EQ(syn2[0], r[0]);
  EXPECT_FLOAT_EQ(syn2[1], r[1]);
}

TEST_F(LexicalStep, SaturationAtTheRightEndGivesNoChange) {
  // Label 1 with a score above 6 and label 0 with a score below -6 give
  // g = 0: neither row moves.
  ASSERT_NO_FATAL_FAILURE(BuildVocab({"</s>", "w", "v", "n"}));
  EditSettings().layer1_size = 2;
  EditSettings().negative = 1;
  ReadKnowledge(dir_, "w v\n", "", "");
  EditModel().syn0 = Matrix();
  EditModel().syn1lex = Matrix();
  SetRow(syn0, 2, {1, 2});
  SetRow(syn1lex, 1, {4, 2});    // 8
  SetRow(syn1lex, 3, {-4, -2});  // -8
  EmptyTable();
  PinSlot(Slot(Advance(3)), 3);
  std::vector<real> e(2, 0);
  unsigned long long state = 3;
  SynonymObjective(GlobalSteps(), 1, state, e.data());
  ExpectRow(syn0, 2, {1, 2});
  ExpectRow(syn1lex, 1, {4, 2});
  ExpectRow(syn1lex, 3, {-4, -2});
}

TEST_F(LexicalStep, WordsWithoutEntriesFindNothingAndAddNothing) {
  ASSERT_NO_FATAL_FAILURE(BuildVocab({"</s>", "a", "b", "c"}));
  ReadKnowledge(dir_, "a b\n", "b c\n", "a r b\n");
  EXPECT_NE(FindSynonyms(EditKnowledge(), 1), nullptr);
  EXPECT_NE(FindAntonyms(EditKnowledge(), 2), nullptr);
  EXPECT_NE(FindTriplets(EditKnowledge(), 2), nullptr);
  for (long long word : {0LL, 2LL, 3LL, -1LL, 4LL}) EXPECT_EQ(FindSynonyms(EditKnowledge(), word), nullptr) << word;
  for (long long word : {0LL, 1LL, 3LL}) EXPECT_EQ(FindAntonyms(EditKnowledge(), word), nullptr) << word;
  for (long long word : {0LL, 1LL, 3LL}) EXPECT_EQ(FindTriplets(EditKnowledge(), word), nullptr) << word;
  EXPECT_EQ(synonyms.size(), 1u);
  EXPECT_EQ(antonyms.size(), 1u);
  EXPECT_EQ(triplets.size(), 1u);
}

// --- the worker ---------------------------------------------------------

// A tiny run of the worker on one thread. With hs 0 and negative 0 the
// context step changes nothing, so every parameter change comes from the
// knowledge steps, and no sampling table exists.
class WorkerKnowledge : public ::testing::Test {
 protected:
  void TearDown() override { ResetGlobalState(); }

  void Prepare(const std::string &corpus) {
    FreshState();
    EditSettings().train_file = WriteFile(dir_ + "/corpus.txt", corpus);
    EditSettings().min_count = 1;
    EditSettings().debug_mode = 0;
    EditSettings().layer1_size = 3;
    EditSettings().window = 1;
    EditSettings().sample = 0;
    EditSettings().hs = 0;
    EditSettings().negative = 0;
    EditSettings().num_threads = 1;
    EditSettings().iter = 1;
    LearnVocabFromTrainFile(EditVocabulary(), EditSettings());
    w_ = SearchVocab(EditVocabulary(), "w");
    c_ = SearchVocab(EditVocabulary(), "c");
    v_ = SearchVocab(EditVocabulary(), "v");
    ASSERT_TRUE(w_ > 0 && c_ > 0 && v_ > 0);
    // v also has entries of every kind; it must never get a step, since it
    // stands alone on its line (or, in the second corpus, every word does).
    ReadKnowledge(dir_, "w v\nv w\n", "w v\nv c\n", "v rel w\nw other v\n");
    InitGlobalModel();
    ASSERT_EQ(table, nullptr);
    // The steps of one centre word commute as long as their gradient
    // factors stay put; large rates and output rows move the scores enough
    // between steps for the order to show.
    EditSettings().alpha_syn = EditSettings().alpha_ant = EditSettings().alpha_rel = 0.5f;
    for (long long i = 0; i < vocab_size * layer1_size; i++) {
      syn1lex[i] = 0.5f * static_cast<real>(i % 7) - 1.5f;
      syn1rel[i] = 0.5f * static_cast<real>(i % 5) - 1.0f;
    }
  }

  struct Params {
    std::vector<real> syn0, syn1lex, syn1rel;
    std::vector<std::vector<real>> syn2;
  };
  Params Save() {
    const long long size = vocab_size * layer1_size;
    return {std::vector<real>(syn0, syn0 + size), std::vector<real>(syn1lex, syn1lex + size),
            std::vector<real>(syn1rel, syn1rel + size), RelationVectors()};
  }
  void Restore(const Params &p) {
    std::copy(p.syn0.begin(), p.syn0.end(), syn0);
    std::copy(p.syn1lex.begin(), p.syn1lex.end(), syn1lex);
    std::copy(p.syn1rel.begin(), p.syn1rel.end(), syn1rel);
    SetRelationVectors(p.syn2);
  }
  static bool Same(const Params &a, const Params &b) {
    return a.syn0 == b.syn0 && a.syn1lex == b.syn1lex && a.syn1rel == b.syn1rel && a.syn2 == b.syn2;
  }

  // The three objectives for centre word w in the given order (0 synonym,
  // 1 antonym, 2 relation).
  Params RunObjectives(const Params &from, std::vector<int> order) {
    Restore(from);
    std::vector<real> z(layer1_size), e(layer1_size);
    unsigned long long state = 0;
    for (int o : order) {
      if (o == 0) SynonymObjective(GlobalSteps(), w_, state, e.data());
      if (o == 1) AntonymObjective(GlobalSteps(), w_, state, e.data());
      if (o == 2) RelationObjective(GlobalSteps(), w_, state, z.data(), e.data());
    }
    return Save();
  }

  std::string dir_ = TempDir();
  long long w_ = -1, c_ = -1, v_ = -1;
};

TEST_F(WorkerKnowledge, SynonymsThenAntonymsThenRelationsOnlyWithContext) {
  // Sentence "w c": w and c each have one context word; only w has entries.
  // Sentence "v": no context.
  ASSERT_NO_FATAL_FAILURE(Prepare("w c\nv\n"));
  const Params initial = Save();
  TrainWorker(GlobalRun(), 0);
  const Params trained = Save();
  const Params expected = RunObjectives(initial, {0, 1, 2});
  EXPECT_TRUE(Same(trained, expected));
  // The test would see another order.
  EXPECT_FALSE(Same(trained, RunObjectives(initial, {1, 0, 2})));
  EXPECT_FALSE(Same(trained, RunObjectives(initial, {2, 0, 1})));
  EXPECT_FALSE(Same(trained, initial));
}

struct NoStepCase {
  const char *name;
  const char *corpus;
  int cbow;
};

class WorkerNoKnowledgeStep : public WorkerKnowledge, public ::testing::WithParamInterface<NoStepCase> {};

TEST_P(WorkerNoKnowledgeStep, ParametersStayAsInitialised) {
  ASSERT_NO_FATAL_FAILURE(Prepare(GetParam().corpus));
  EditSettings().cbow = GetParam().cbow;
  const Params initial = Save();
  TrainWorker(GlobalRun(), 0);
  EXPECT_TRUE(Same(Save(), initial));
}

INSTANTIATE_TEST_SUITE_P(Cases, WorkerNoKnowledgeStep,
                         ::testing::Values(NoStepCase{"OneWordLines", "w\nc\nv\n", 1},
                                           NoStepCase{"SkipGram", "w c\nv\n", 0}),
                         [](const auto &test) { return std::string(test.param.name); });

TEST(KnowledgeMaps, UnchangedByAMultiThreadedRun) {
  // Every word is looked up by every thread many times; only the words with
  // entries may have one afterwards.
  FreshState();
  const std::string dir = TempDir();
  std::string corpus;
  unsigned long long s = 1;
  for (int line = 0; line < 2000; line++) {
    for (int k = 0; k < 10; k++) {
      s = Advance(s);
      corpus += 't';
      corpus += std::to_string((s >> 33) % 50);
      corpus += ' ';
    }
    corpus += "\n";
  }
  EditSettings().train_file = WriteFile(dir + "/corpus.txt", corpus);
  EditSettings().synonym_file = WriteFile(dir + "/syn.txt", "t1 t2\nt1 t3\nt4 t5\n");
  EditSettings().antonym_file = WriteFile(dir + "/ant.txt", "t6 t7\n");
  EditSettings().triplet_file = WriteFile(dir + "/tri.txt", "t8 r t9\nt10 r t9\nt11 q t12\n");
  EditSettings().output_file = (dir + "/vec.txt");
  EditSettings().min_count = 1;
  EditSettings().debug_mode = 0;
  EditSettings().layer1_size = 8;
  EditSettings().negative = 0;
  EditSettings().hs = 1;
  EditSettings().num_threads = 4;
  EditSettings().iter = 2;
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);  // the relation files land here
  RunPlatform alone;
  TrainingRun run(EditSettings(), alone);
  run.Run();
  ASSERT_EQ(chdir(cwd), 0);
  const Knowledge &k = run.knowledge;
  EXPECT_EQ(k.synonyms.size(), 2u);
  EXPECT_EQ(k.antonyms.size(), 1u);
  EXPECT_EQ(k.triplets.size(), 2u);
  EXPECT_EQ(k.synonyms.at(SearchVocab(run.vocabulary, "t1")).size(), 2u);
  EXPECT_EQ(k.triplets.at(SearchVocab(run.vocabulary, "t9")).size(), 2u);
  EXPECT_EQ(k.relation2id.size(), 2u);
}

}  // namespace
