#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "knowledge/knowledge.h"
#include "model/model.h"
#include "run/run.h"
#include "test_util.h"
#include "vocab/vocab.h"

using namespace tamarisk;
using namespace tamarisk_test;

namespace {

// A sorted vocabulary of `words` entries, ready for InitMatrices.
void SetUpVocab(int words, long long size) {
  FreshState();
  std::vector<long long> counts;
  for (int i = 0; i < words; i++) counts.push_back(100 - i);
  AddNumberedWords(counts);
  SortVocab(EditVocabulary(), EditSettings());
  EditSettings().layer1_size = size;
}

bool Aligned(const void *p) { return reinterpret_cast<uintptr_t>(p) % 128 == 0; }

// The relation vectors as the design draws them: rejection sampling with two
// rand() draws per attempt, written out here from the stated formulas.
std::vector<float> ExpectedRelationVectors(int relations, long long size) {
  const double pi_factor = 0.3989422804014327;
  const double mu = 0, sigma = 1.0 / size, lo = -6 / sqrt(size), hi = 6 / sqrt(size);
  const double peak = pi_factor / sigma;
  std::vector<float> out;
  srand(1);
  for (long long n = 0; n < relations * size; n++) {
    double x, y, t;
    do {
      x = lo + ::rand() * ((hi - lo) / 2147483648.0);
      y = pi_factor / sigma * exp(-(x - mu) * (x - mu) / (2 * sigma * sigma));
      t = 0 + ::rand() * ((peak - 0) / 2147483648.0);
    } while (t > y);
    out.push_back(static_cast<float>(x));
  }
  return out;
}

}  // namespace

TEST(SigmoidTable, Values) {
  FreshState();
  auto sigma = [](float x) {
    float e = expf(x);
    return e / (e + 1);
  };
  EXPECT_FLOAT_EQ(expTable[0], sigma(-6.0f));
  EXPECT_EQ(expTable[500], 0.5f);
  EXPECT_FLOAT_EQ(expTable[999], sigma((999 * 0.002f - 1) * 6));
  for (int i = 1; i < 1000; i++) ASSERT_GT(expTable[i], expTable[i - 1]) << "slot " << i;
  EXPECT_LT(Sigmoid(expTable, 0.0f), 0.5f);  // index 498 lies below the centre
}

// With every slot holding its own index, the lookup returns the index.
TEST(SigmoidTable, LookupIndex) {
  FreshState();
  for (int i = 0; i <= 1000; i++) expTable[i] = static_cast<float>(i);
  const struct {
    float f;
    int index;
  } cases[] = {
      {0.0f, 498},   {6.0f, 996},  {-6.0f, 0},   {5.999f, 995}, {-5.99f, 0}, {-5.98f, 1},
      {1.0f, 581},   {-1.0f, 415},
      // 6 - 2^-21 + 6 rounds to 12 in single precision.
      {nextafterf(6.0f, 0.0f), 996},
  };
  for (const auto &c : cases) EXPECT_EQ(Sigmoid(expTable, c.f), static_cast<float>(c.index)) << "f = " << c.f;
}

TEST(InitMatrices, AllocatesBySettingsAndFlags) {
  const struct {
    int hs, negative, syn, ant, trip;
  } cases[] = {
      {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 5, 0, 0, 0}, {1, 5, 0, 0, 0},
      {0, 0, 1, 0, 0}, {0, 0, 0, 1, 0}, {0, 0, 0, 0, 1}, {1, 3, 1, 1, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(::testing::Message() << "hs " << c.hs << " negative " << c.negative << " flags " << c.syn << c.ant
                                      << c.trip);
    SetUpVocab(10, 24);
    EditSettings().hs = c.hs;
    EditSettings().negative = c.negative;
    EditKnowledge().flag_synonym = c.syn;
    EditKnowledge().flag_antonym = c.ant;
    EditKnowledge().flag_triplet = c.trip;
    InitGlobalModel();
    ASSERT_NE(syn0, nullptr);
    EXPECT_TRUE(Aligned(syn0));
    const struct {
      real *m;
      bool wanted;
      const char *name;
    } matrices[] = {{syn1, c.hs != 0, "syn1"},
                    {syn1neg, c.negative > 0, "syn1neg"},
                    {syn1lex, c.syn + c.ant > 0, "syn1lex"},
                    {syn1rel, c.trip > 0, "syn1rel"}};
    for (const auto &m : matrices) {
      EXPECT_EQ(m.m != nullptr, m.wanted) << m.name;
      if (m.m == nullptr) continue;
      EXPECT_TRUE(Aligned(m.m)) << m.name;
      for (long long i = 0; i < vocab_size * layer1_size; i++) ASSERT_EQ(m.m[i], 0.0f) << m.name << " " << i;
    }
    // With relation_num 0 even the triplet case has no relation vector.
    EXPECT_EQ(syn2, nullptr);
    EXPECT_EQ(vocab[0].path[0], vocab_size - 2);  // the tree is built last
  }
}

TEST(InitMatrices, InitialValues) {
  SetUpVocab(7, 100);
  EditKnowledge().flag_triplet = 1;
  EditKnowledge().relation_num = 3;
  InitGlobalModel();
  // syn0: the 64-bit recurrence from state 1, low 16 bits per element.
  uint64_t s = 1;
  for (long long i = 0; i < vocab_size * layer1_size; i++) {
    s = s * 25214903917ULL + 11;
    float u = static_cast<float>(s & 0xFFFF) * (1.0f / 65536.0f);
    float want = static_cast<float>((static_cast<double>(u) - 0.5) * (1.0 / 100));
    ASSERT_EQ(syn0[i], want) << "element " << i;
    ASSERT_GE(syn0[i], -0.5f / 100);
    ASSERT_LT(syn0[i], 0.5f / 100);
  }
  ASSERT_NE(syn2, nullptr);
  std::vector<float> got(syn2, syn2 + 3 * 100);
  EXPECT_EQ(got, ExpectedRelationVectors(3, 100));
  for (float x : got) {
    EXPECT_GE(x, -0.6f);
    EXPECT_LT(x, 0.6f);
  }
}

// -init-scale S multiplies every initial input value by S; a power of two
// keeps it exact, so the draws must be the default ones scaled.
TEST(InitMatrices, InitScaleScalesTheInputVectors) {
  SetUpVocab(7, 50);
  InitGlobalModel();
  const std::vector<float> plain(syn0, syn0 + vocab_size * layer1_size);
  for (float scale : {2.0f, 0.25f}) {
    SetUpVocab(7, 50);
    EditSettings().init_scale = scale;
    InitGlobalModel();
    for (size_t i = 0; i < plain.size(); i++) ASSERT_EQ(syn0[i], scale * plain[i]) << scale << " element " << i;
  }
}

// The draws depend on nothing else in the process: not on what the C
// library's generator was seeded with or has drawn meanwhile.
TEST(InitMatrices, TwoInitialisationsAgree) {
  auto init = [](std::vector<float> &s0, std::vector<float> &s2) {
    SetUpVocab(12, 30);
    EditKnowledge().flag_triplet = 1;
    EditKnowledge().relation_num = 4;
    static unsigned disturbance = 7;
    srand(disturbance++);
    ::rand();
    InitGlobalModel();
    s0.assign(syn0, syn0 + vocab_size * layer1_size);
    s2.assign(syn2, syn2 + relation_num * layer1_size);
  };
  std::vector<float> a0, a2, b0, b2;
  init(a0, a2);
  init(b0, b2);
  EXPECT_EQ(a0, b0);
  EXPECT_EQ(a2, b2);
  EXPECT_EQ(a2.size(), 120u);
}

// The relation vectors' generator gives what the C library's rand() gives
// after srand(seed), which earlier releases drew them from; 0 stands for 1
// there, and a seed above 2^31 is taken as a negative 32-bit value.
TEST(LaggedRandom, IsTheCLibrarySequence) {
  for (unsigned seed : {1u, 0u, 12345u, 0x89abcdefu}) {
    LaggedRandom g(seed);
    srand(seed);
    long long first_wrong = -1;
    for (long long i = 0; i < 1000000 && first_wrong < 0; i++) {
      if (g.Next() != ::rand()) first_wrong = i;
    }
    EXPECT_EQ(first_wrong, -1) << "seed " << seed;
  }
}

// A matrix far beyond any address space: the message, not a crash.
TEST(InitMatrices, FailedAllocationIsReported) {
  std::string dir = TempDir();
  std::string vocab_text;
  for (int i = 0; i < 100000; i++) {
    vocab_text += "w" + std::to_string(i);
    vocab_text += " 10\n";
  }
  WriteFile(dir + "/v.txt", vocab_text);
  WriteFile(dir + "/c.txt", "w1 w2 w3\n");
  // A sanitizer build must hand back null instead of aborting.
  setenv("ASAN_OPTIONS", "allocator_may_return_null=1", 1);
  // -force 1: past the estimate, which would refuse the run before allocating.
  RunResult r = RunTamarisk("-train c.txt -read-vocab v.txt -output o.txt -size 2000000000 -threads 0 -force 1", dir);
  unsetenv("ASAN_OPTIONS");
  EXPECT_EQ(r.status, 1);
  EXPECT_GE(r.output.size(), 25u);
  EXPECT_EQ(r.output.substr(r.output.size() > 25 ? r.output.size() - 25 : 0), "Memory allocation failed\n")
      << r.output;
  // Standard error says which matrix, how large, and the option behind it.
  EXPECT_NE(r.error.find("Memory allocation failed (syn0: 100000 rows of -size 2000000000 floats, 8e+05 GB)\n"),
            std::string::npos)
      << r.error;
}

namespace {

// Every matrix of the list is allocated by InitMatrices and watched by both
// divergence checks: a value gone NaN in any of them is seen, in a row the
// sampled check looks at.
TEST(ModelMatrices, EveryMatrixIsAllocatedAndChecked) {
  for (const ModelMatrix &m : ModelMatrices()) {
    SCOPED_TRACE(m.name);
    SetUpVocab(10, 4);
    EditSettings().hs = 1;
    EditSettings().negative = 2;
    EditKnowledge().flag_synonym = EditKnowledge().flag_antonym = EditKnowledge().flag_triplet = 1;
    EditKnowledge().relation_num = 2;
    InitGlobalModel();
    ASSERT_TRUE(m.wanted(EditSettings(), EditKnowledge()));
    ASSERT_NE(m.data(EditModel()), nullptr);
    EXPECT_TRUE(AllRowsUsable(EditModel(), EditSettings(), EditVocabulary(), EditKnowledge()));
    EXPECT_TRUE(SampleRowsUsable(EditModel(), EditSettings(), EditVocabulary(), EditKnowledge(), 5));
    // The root of the tree, a frequent word, the first relation.
    const long long row = m.rows == MatrixRows::kInnerNodes ? RowsInUse(m, EditVocabulary(), EditKnowledge()) - 1 : 1;
    m.data(EditModel())[row * layer1_size + 2] = std::nanf("");
    EXPECT_FALSE(AllRowsUsable(EditModel(), EditSettings(), EditVocabulary(), EditKnowledge()));
    EXPECT_FALSE(SampleRowsUsable(EditModel(), EditSettings(), EditVocabulary(), EditKnowledge(), 5));
    ResetGlobalState();
  }
}

}  // namespace

// A matrix large enough to be drawn on several threads holds the one
// sequence all the same, stretch boundaries included.
TEST(InitMatrices, InputVectorsDrawnOnSeveralThreadsAreTheOneSequence) {
  for (int threads : {1, 3, 7}) {
    SetUpVocab(7, 700001);  // 4.9M values, more than one thread draws
    EditSettings().num_threads = threads;
    InitGlobalModel();
    uint64_t s = 1;
    long long wrong = 0, first_wrong = -1;
    for (long long i = 0; i < vocab_size * layer1_size; i++) {
      s = s * 25214903917ULL + 11;
      float u = static_cast<float>(s & 0xFFFF) * (1.0f / 65536.0f);
      float want = static_cast<float>((static_cast<double>(u) - 0.5) * (1.0 / 700001));
      if (syn0[i] != want && wrong++ == 0) first_wrong = i;
    }
    EXPECT_EQ(wrong, 0) << threads << " threads, first at element " << first_wrong;
  }
}
