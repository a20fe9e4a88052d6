// The CBOW and skip-gram steps on hand-built models small enough to follow
// by hand: every expected update below is worked out from chosen rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "globals.h"
#include "model/model.h"
#include "run/run.h"
#include "test_util.h"
#include "train/train.h"
#include "vocab/vocab.h"

using namespace tamarisk;
using tamarisk_test::EmptyTable;
using tamarisk_test::PinSlot;
using tamarisk_test::FreshState;
using tamarisk_test::GlobalSteps;

namespace {

using Vec = std::vector<float>;

// A power of two, so scaling by it adds no rounding. MakeModel installs it as the learning rate,
// and the expected gradients below have the form (target - sigmoid) * kAlpha.
constexpr float kAlpha = 0.5f;

// The tests' own copy of the random step, used to predict which state a draw leaves behind. The
// unsigned product wraps modulo 2^64, which is well defined.
unsigned long long Lcg(unsigned long long s) { return s * 25214903917ULL + 11; }
// Drops the low 16 bits and reduces the rest to 0..99999999, the sampling-table index a draw reads
// from state s. Pass the state after the step, as in Slot(Lcg(s0)).
long long Slot(unsigned long long s) { return static_cast<long long>((s >> 16) % 100000000ULL); }

// The sigmoid the table holds for activation f: slot (int)((f + 6) * 83),
// sampled at x = (slot * 0.002 - 1) * 6.
float TableSigmoidAt(int slot) {
  // Slot 0 stands for x = -6 and slot 996 for x = 5.952, so an activation of exactly 6 does not
  // get the sigmoid of 6.
  double x = (slot * 0.002 - 1) * 6;
  return static_cast<float>(std::exp(x) / (std::exp(x) + 1));
}
// Meant for f in [-6, 6]. The cast truncates: f = 0.875 gives 570.625, hence slot 570, which was
// sampled at x = 0.84. Using the exact sigmoid instead would miss the 1e-6 tolerance of ExpectRow.
float TableSigmoid(float f) { return TableSigmoidAt(static_cast<int>((f + 6.0f) * 83.0f)); }

// The length of a sets the loop, so b must be at least as long.
float DotOf(const Vec &a, const Vec &b) {
  float s = 0;
  for (size_t k = 0; k < a.size(); k++) s += a[k] * b[k];
  return s;
}
// y + g * x
Vec Plus(const Vec &y, float g, const Vec &x) {
  // Works on a copy, so callers can keep using the old row. The expected gradients depend on that,
  // since they combine rows as they were before the update.
  Vec r = y;
  for (size_t k = 0; k < y.size(); k++) r[k] += g * x[k];
  return r;
}

// A model of the given words with zero matrices and an all-zero sampling
// table.
void MakeModel(const std::vector<const char *> &words, long long dim) {
  FreshState();
  EditSettings().layer1_size = dim;
  ClearWordIndex(EditVocabulary());  // empty slots, as the vocabulary builders leave them
  // Words get their indices in the order added. The tests rely on it when they hard-code "</s>" as
  // 0, "w" as 1 and so on.
  for (const char *w : words) AddWordToVocab(EditVocabulary(), w);
  // Must follow the AddWordToVocab loop, because vocab_size is only final then.
  const size_t cells = static_cast<size_t>(vocab_size * dim);
  // All three matrices are allocated whichever objective a test turns on, so SetRow and Row can
  // address any of them.
  EditModel().syn0 = static_cast<real *>(calloc(cells, sizeof(real)));
  EditModel().syn1 = static_cast<real *>(calloc(cells, sizeof(real)));
  EditModel().syn1neg = static_cast<real *>(calloc(cells, sizeof(real)));
  EmptyTable();
  // Both objectives start off and the window is one word. A test enables what it needs after this
  // call, since calling MakeModel again resets these settings.
  EditSettings().hs = 0;
  EditSettings().negative = 0;
  EditSettings().window = 1;
  SetAlpha(schedule, kAlpha);
}

// The row stride is the global layer1_size, so MakeModel must have run, and v must not be longer
// than that or it spills into the next row.
void SetRow(real *m, long long r, const Vec &v) {
  for (size_t k = 0; k < v.size(); k++) m[r * layer1_size + k] = v[k];
}
Vec Row(const real *m, long long r) { return Vec(m + r * layer1_size, m + (r + 1) * layer1_size); }

// For rows that were trained, where rounding may differ slightly from the step's own arithmetic.
// Rows that must stay untouched are compared with EXPECT_EQ instead, which allows no difference.
void ExpectRow(const real *m, long long r, const Vec &expected) {
  Vec got = Row(m, r);
  for (size_t k = 0; k < expected.size(); k++) EXPECT_NEAR(got[k], expected[k], 1e-6) << "row " << r << " [" << k << "]";
}

// One step with a single context word: sentence (context, centre).
long long StepWithOneContext(long long centre, long long context, unsigned long long &state) {
  // The centre sits at position 1 of 2 with shrink 0, so the only neighbour is position 0. The
  // CBOW mean of one word is that word's row, which lets both modes share the same expected
  // numbers.
  long long sentence[2] = {context, centre};
  Vec hidden(layer1_size, 0), grad(layer1_size, 0);
  // The mode comes from the global setting, so tests must set cbow before calling.
  if (cbow) return CbowStep(GlobalSteps(), centre, sentence, 2, 1, 0, hidden.data(), grad.data(), state);
  SkipGramStep(GlobalSteps(), centre, sentence, 2, 1, 0, grad.data(), state);
  // Skip-gram reports no context count here; -1 cannot be mistaken for one.
  return -1;
}

TEST(ContextStep, HierarchicalSoftmaxSkipsNodesAtOrBeyondSix) {
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode ? "cbow" : "skip-gram");
    MakeModel({"</s>", "w", "a", "b", "c"}, 4);
    EditSettings().hs = 1;
    EditSettings().cbow = mode;
    const long long w = 1, a = 2;
    // Nodes 1 and 2 are given the codes their scores contradict: code 1 wants 0 at f = 6, and code
    // 0 wants 1 at f = -6. Training them would give gradients near -0.5 and 0.5, so a missing skip
    // shows clearly.
    char code[4] = {0, 1, 0, 1};
    int path[4] = {0, 1, 2, 3};
    vocab[w].code = code;
    vocab[w].path = path;
    vocab[w].code_len = 4;
    // The components are sums of powers of two, so the dot products are exact and nodes 1 and 2
    // land precisely on the bounds.
    const Vec x = {0.5f, 1, -0.5f, 2};
    const Vec o0 = {0.25f, 0.5f, 0.5f, 0.25f};  // f = 0.875
    const Vec o1 = {2, 1, 0, 2};                 // f = 6: skipped
    const Vec o2 = {-2, -1, 0, -2};              // f = -6: skipped
    const Vec o3 = {-0.5f, 0.25f, 1, -0.125f};   // f = -0.75
    SetRow(syn0, a, x);
    SetRow(syn1, 0, o0);
    SetRow(syn1, 1, o1);
    SetRow(syn1, 2, o2);
    SetRow(syn1, 3, o3);
    unsigned long long state = 7;
    long long used = StepWithOneContext(w, a, state);
    if (mode) {
      EXPECT_EQ(used, 1);
    }
    EXPECT_EQ(state, 7u) << "hierarchical softmax draws nothing";

    // Slot 570 holds about 0.698, so g0 is about 0.151. For node 3, f = -0.75 falls in slot 435,
    // which holds about 0.314, so g3 is about -0.157.
    const float g0 = (1 - TableSigmoid(0.875f)) * kAlpha;  // code 0: target 1
    const float g3 = (0 - TableSigmoid(-0.75f)) * kAlpha;  // code 1: target 0
    ExpectRow(syn1, 0, Plus(o0, g0, x));
    EXPECT_EQ(Row(syn1, 1), o1);
    EXPECT_EQ(Row(syn1, 2), o2);
    ExpectRow(syn1, 3, Plus(o3, g3, x));
    // The input row moves by gradients taken against the node rows as they were before their own
    // updates, o0 and o3.
    ExpectRow(syn0, a, Plus(Plus(x, g0, o0), g3, o3));
    EXPECT_EQ(Row(syn0, w), Vec(4, 0)) << "the centre word's input row is not trained";
  }
}

// Unlike hierarchical softmax, negative sampling does not skip a score outside [-6, 6]: the
// sigmoid is taken as 0 or 1, so the gradient is either zero or the full rate.
TEST(ContextStep, NegativeSamplingSaturatesBeyondSix) {
  const Vec x = {1, 2};
  struct Case {
    const char *name;
    Vec pos_row, neg_row;  // syn1neg rows of the centre word and of the noise word
    float g_pos, g_neg;
  };
  // At exactly 6 the table still applies: slot 996 gives a positive gradient of about 0.0013,
  // where saturation would give 0. That gap is far above the tolerance, so the case fixes which
  // side of the bound 6 belongs to.
  const Case cases[] = {
      {"both already met", {2, 3}, {-2, -3}, 0, 0},                      // f = 8 and -8
      {"both fully missed", {-2, -3}, {2, 3}, kAlpha, -kAlpha},          // f = -8 and 8
      {"exactly six uses the table ends", {2, 2}, {-2, -2},              // f = 6 and -6
       (1 - TableSigmoidAt(996)) * kAlpha, (0 - TableSigmoidAt(0)) * kAlpha},
      {"inside the range", {0.25f, -0.5f}, {0.5f, 0.125f},               // f = -0.75 and 0.75
       (1 - TableSigmoid(-0.75f)) * kAlpha, (0 - TableSigmoid(0.75f)) * kAlpha},
  };
  for (int mode : {1, 0}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(mode ? "cbow: " : "skip-gram: ") + c.name);
      MakeModel({"</s>", "w", "a", "n"}, 2);
      EditSettings().negative = 1;
      EditSettings().cbow = mode;
      const long long w = 1, a = 2, n = 3;
      SetRow(syn0, a, x);
      SetRow(syn1neg, w, c.pos_row);
      SetRow(syn1neg, n, c.neg_row);
      const unsigned long long s0 = 12345, s1 = Lcg(s0);
      // The table is read after the state advances, so the pinned slot belongs to s1, not s0. Left
      // at zero, the slot would trigger the fallback draw instead.
      PinSlot(Slot(s1), static_cast<int>(n));
      unsigned long long state = s0;
      StepWithOneContext(w, a, state);
      EXPECT_EQ(state, s1) << "one draw per negative";
      ExpectRow(syn1neg, w, Plus(c.pos_row, c.g_pos, x));
      ExpectRow(syn1neg, n, Plus(c.neg_row, c.g_neg, x));
      ExpectRow(syn0, a, Plus(Plus(x, c.g_pos, c.pos_row), c.g_neg, c.neg_row));
    }
  }
}

// A diverged model scores NaN. No update may turn that into a table index
// (far out of bounds): hierarchical softmax skips the node, negative
// sampling saturates to a finite gradient.
TEST(ContextStep, NaNScoresNeverReachTheSigmoidTable) {
  for (int mode : {1, 0}) {
    for (int use_hs : {1, 0}) {
      SCOPED_TRACE(std::string(mode ? "cbow, " : "skip-gram, ") + (use_hs ? "hs" : "negative"));
      MakeModel({"</s>", "w", "a", "n"}, 2);
      EditSettings().cbow = mode;
      EditSettings().hs = use_hs;
      EditSettings().negative = use_hs ? 0 : 1;
      const long long w = 1, a = 2, n = 3;
      char code[1] = {0};
      int path[1] = {0};
      vocab[w].code = code;
      vocab[w].path = path;
      vocab[w].code_len = 1;
      // One NaN component is enough to make the score NaN against any row, while component 1 stays
      // usable for checking the gradient.
      SetRow(syn0, a, {NAN, 1});
      const Vec o = {0.5f, 0.25f};
      SetRow(syn1, 0, o);
      SetRow(syn1neg, w, o);
      SetRow(syn1neg, n, o);
      const unsigned long long s0 = 12345;
      PinSlot(Slot(Lcg(s0)), static_cast<int>(n));
      unsigned long long state = s0;
      StepWithOneContext(w, a, state);
      if (use_hs) {
        // Exact equality also rules out a NaN written into the row, since NaN never equals
        // anything.
        EXPECT_EQ(Row(syn1, 0), o) << "the node is skipped";
      } else {
        // Component 1 of the input is 1, so it moves by the gradient itself.
        EXPECT_TRUE(std::isfinite(Row(syn1neg, w)[1])) << Row(syn1neg, w)[1];
        // Component 0 is left unchecked: even a zero gradient times NaN is NaN.
        EXPECT_TRUE(std::isfinite(Row(syn1neg, n)[1])) << Row(syn1neg, n)[1];
      }
    }
  }
}

// Three draws cover three paths: the first hits the centre and is dropped, the second reads an
// empty slot and falls back to word 6, the third reads word 3 from the table.
TEST(ContextStep, NoiseEqualToCentreIsSkippedAndSlotZeroFallsBack) {
  MakeModel({"</s>", "w", "a", "n1", "n2", "n3", "n4"}, 2);
  EditSettings().negative = 3;
  EditSettings().cbow = 1;
  const long long w = 1, a = 2;
  const Vec x = {0.5f, -0.25f};
  SetRow(syn0, a, x);
  std::vector<Vec> before(vocab_size);
  for (long long r = 0; r < vocab_size; r++) {
    // Each row differs from the others, so an update applied to the wrong word cannot pass. The
    // values are small enough to keep the scores inside the table's range.
    before[r] = {0.25f - 0.0625f * r, 0.125f + 0.03125f * r};
    SetRow(syn1neg, r, before[r]);
  }
  const unsigned long long s0 = 12345, s1 = Lcg(s0), s2 = Lcg(s1), s3 = Lcg(s2);
  PinSlot(Slot(s1), static_cast<int>(w));  // first draw hits the centre word
  // Slot(s2) stays 0: the draw falls back to s2 % 6 + 1, which is 6 here.
  ASSERT_EQ(s2 % 6 + 1, 6u);
  PinSlot(Slot(s3), 3);
  unsigned long long state = s0;
  StepWithOneContext(w, a, state);
  EXPECT_EQ(state, s3) << "a skipped draw is not replaced";

  Vec grad(2, 0);
  // All three scores use the original x, because the input row only receives the summed gradient
  // after the last target.
  const float g_w = (1 - TableSigmoid(DotOf(x, before[w]))) * kAlpha;
  grad = Plus(grad, g_w, before[w]);
  const float g6 = (0 - TableSigmoid(DotOf(x, before[6]))) * kAlpha;
  grad = Plus(grad, g6, before[6]);
  const float g3 = (0 - TableSigmoid(DotOf(x, before[3]))) * kAlpha;
  grad = Plus(grad, g3, before[3]);
  ExpectRow(syn1neg, w, Plus(before[w], g_w, x));  // the positive update only
  ExpectRow(syn1neg, 6, Plus(before[6], g6, x));
  ExpectRow(syn1neg, 3, Plus(before[3], g3, x));
  for (long long r : {0, 2, 4, 5}) EXPECT_EQ(Row(syn1neg, r), before[r]) << "row " << r;
  ExpectRow(syn0, a, Plus(x, 1, grad));
}

TEST(ContextStep, DrawNegativeReadsTableWithFallback) {
  MakeModel({"</s>", "a", "b", "c", "d"}, 2);
  const unsigned long long s0 = 12345, s1 = Lcg(s0);
  PinSlot(Slot(s1), 4);
  unsigned long long state = s0;
  EXPECT_EQ(DrawNegative(GlobalSteps(), state), 4);
  EXPECT_EQ(state, s1);
  // Clears the slot pinned above, so the table is all zero again and the loop sees only the
  // fallback.
  PinSlot(Slot(s1), 0);
  // Slot 0 falls back to the whole state mod 4, plus 1: words 1 to 4.
  for (unsigned long long seed = 1; seed <= 16; seed++) {
    state = seed;
    // Modulo 4 this is (seed + 3) % 4 + 1, so seeds 1, 2, 3, 4 give words 1, 2, 3, 4, and the
    // sixteen seeds reach each word four times.
    const long long expected = static_cast<long long>(Lcg(seed) % 4 + 1);
    EXPECT_EQ(DrawNegative(GlobalSteps(), state), expected) << "seed " << seed;
  }

  // A single-word vocabulary has no other word to fall back on; the draw
  // must still return a valid index.
  MakeModel({"</s>"}, 2);
  state = s0;
  // The fallback's modulus, vocabulary size minus one, would be 0 here. The result is index 0, and
  // the state still advances by one step.
  EXPECT_EQ(DrawNegative(GlobalSteps(), state), 0);
  EXPECT_EQ(state, s1);
}

TEST(ContextStep, BothObjectivesAddTheirGradients) {
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode ? "cbow" : "skip-gram");
    MakeModel({"</s>", "w", "a"}, 2);
    EditSettings().hs = 1;
    EditSettings().negative = 1;
    EditSettings().cbow = mode;
    const long long w = 1, a = 2;
    char code[1] = {1};
    int path[1] = {0};
    vocab[w].code = code;
    vocab[w].path = path;
    vocab[w].code_len = 1;
    // The scores are 0.25 against o_hs and -0.125 against o_ns, both with the untouched x. If the
    // first objective changed the input before the second scored it, g_ns would no longer match.
    const Vec x = {1, -0.5f}, o_hs = {0.5f, 0.5f}, o_ns = {0.25f, 0.75f};
    SetRow(syn0, a, x);
    SetRow(syn1, 0, o_hs);
    SetRow(syn1neg, w, o_ns);
    const unsigned long long s0 = 99;
    PinSlot(Slot(Lcg(s0)), static_cast<int>(w));  // the only noise draw is skipped
    unsigned long long state = s0;
    StepWithOneContext(w, a, state);
    const float g_hs = (0 - TableSigmoid(0.25f)) * kAlpha;
    const float g_ns = (1 - TableSigmoid(-0.125f)) * kAlpha;
    ExpectRow(syn1, 0, Plus(o_hs, g_hs, x));
    ExpectRow(syn1neg, w, Plus(o_ns, g_ns, x));
    // Both gradients go into one buffer and reach the input row together.
    ExpectRow(syn0, a, Plus(Plus(x, g_hs, o_hs), g_ns, o_ns));
  }
}

TEST(ContextStep, CbowAveragesRepeatedContextAndGivesEachPositionTheGradient) {
  MakeModel({"</s>", "w", "a", "b"}, 2);
  EditSettings().hs = 1;
  EditSettings().window = 2;
  EditSettings().cbow = 1;
  const long long w = 1, a = 2, b = 3;
  char code[1] = {0};
  int path[1] = {0};
  vocab[w].code = code;
  vocab[w].path = path;
  vocab[w].code_len = 1;
  const Vec ra = {0.5f, -1}, rb = {1, 0.25f}, o = {0.5f, 0.5f};
  SetRow(syn0, a, ra);
  SetRow(syn0, b, rb);
  SetRow(syn1, 0, o);
  // With the centre at position 2 and window 2, positions 0, 1 and 3 are context and position 4 is
  // past the end, so the step returns 3.
  long long sentence[4] = {a, b, w, a};
  Vec hidden(2, 0), grad(2, 0);
  unsigned long long state = 1;
  EXPECT_EQ(CbowStep(GlobalSteps(), w, sentence, 4, 2, 0, hidden.data(), grad.data(), state), 3);

  // The word a counts twice: (0.5 + 0.5 + 1) / 3 = 0.667 and (-1 - 1 + 0.25) / 3 = -0.583. The
  // score against o is then about 0.042.
  const Vec mean = {(2 * 0.5f + 1) / 3, (2 * -1 + 0.25f) / 3};
  const float g = (1 - TableSigmoid(DotOf(mean, o))) * kAlpha;
  ExpectRow(syn1, 0, Plus(o, g, mean));
  // The gradient is not divided by the context count: each position adds the whole g * o, so a, at
  // two positions, moves by twice that.
  ExpectRow(syn0, a, Plus(ra, 2 * g, o));
  ExpectRow(syn0, b, Plus(rb, g, o));
  EXPECT_EQ(Row(syn0, w), Vec(2, 0));
}

TEST(ContextStep, CbowContextCountFollowsWindowAndSentenceEdges) {
  const long long w = 1, a = 2, b = 3;
  struct Case {
    std::vector<long long> sentence;
    // The reach on each side is window - shrink; expected counts the positions within it, without
    // the centre.
    long long cursor, window, shrink, expected;
  };
  const Case cases[] = {
      {{w}, 0, 5, 0, 0},                      // a one-word sentence has no context
      {{w, a}, 0, 1, 0, 1},                   // left edge
      {{a, b, w, a}, 2, 2, 0, 3},             // right edge cuts one position
      {{a, b, w, a}, 2, 2, 1, 2},             // shrink 1: distance 1 only
      {{a, b, a, w, a, b, a}, 3, 5, 3, 4},    // shrink 3 of 5: distance up to 2
  };
  // With 0, neither objective is on: the step must still count its context but leave the weights
  // and the random state alone. With 1, hierarchical softmax and two negatives run together.
  for (int objectives : {0, 1}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << "objectives " << objectives << ", size " << c.sentence.size() << ", shrink "
                                      << c.shrink);
      MakeModel({"</s>", "w", "a", "b"}, 2);
      EditSettings().cbow = 1;
      EditSettings().window = static_cast<int>(c.window);
      EditSettings().hs = objectives;
      EditSettings().negative = objectives ? 2 : 0;
      char code[1] = {0};
      int path[1] = {0};
      vocab[w].code = code;
      vocab[w].path = path;
      vocab[w].code_len = 1;
      for (long long r = 0; r < vocab_size; r++) {
        SetRow(syn0, r, {0.125f * r, -0.25f});
        SetRow(syn1, r, {0.5f, 0.25f * r});
        SetRow(syn1neg, r, {-0.5f, 0.125f * r});
      }
      // Eight floats are the whole matrix: 4 words of 2 components.
      const std::vector<float> s0(syn0, syn0 + 8), s1(syn1, syn1 + 8), sn(syn1neg, syn1neg + 8);
      Vec hidden(2, 0), grad(2, 0);
      unsigned long long state = 5;
      long long used = CbowStep(GlobalSteps(), w, c.sentence.data(), static_cast<long long>(c.sentence.size()), c.cursor, c.shrink,
                                hidden.data(), grad.data(), state);
      EXPECT_EQ(used, c.expected);
      // An empty context must end the step before any noise is drawn, so the state is still 5 even
      // with negatives enabled.
      if (objectives == 0 || c.expected == 0) {
        EXPECT_EQ(std::vector<float>(syn0, syn0 + 8), s0);
        EXPECT_EQ(std::vector<float>(syn1, syn1 + 8), s1);
        EXPECT_EQ(std::vector<float>(syn1neg, syn1neg + 8), sn);
        EXPECT_EQ(state, 5u);
      }
    }
  }
}

TEST(ContextStep, SkipGramTrainsPreviousThenNextWord) {
  MakeModel({"</s>", "w", "p", "q"}, 2);
  EditSettings().hs = 1;
  EditSettings().cbow = 0;
  EditSettings().window = 1;
  const long long w = 1, p = 2, q = 3;
  char code[1] = {0};
  int path[1] = {0};
  vocab[w].code = code;
  vocab[w].path = path;
  vocab[w].code_len = 1;
  const Vec o0 = {0.5f, 0.25f}, rp = {1, 0.5f}, rq = {0.75f, -0.5f};
  SetRow(syn1, 0, o0);
  SetRow(syn0, p, rp);
  SetRow(syn0, q, rq);
  // The centre is in the middle, so the window of 1 reaches exactly p on the left and q on the
  // right.
  long long sentence[3] = {p, w, q};
  Vec grad(2, 0);
  unsigned long long state = 3;
  SkipGramStep(GlobalSteps(), w, sentence, 3, 1, 0, grad.data(), state);

  // p first, against the untouched node; then q against the node as p left it.
  const float g1 = (1 - TableSigmoid(DotOf(rp, o0))) * kAlpha;
  // The first score is 0.625, from slot 549, so g1 is about 0.179 and the node moves to about
  // (0.679, 0.339). Training q first would give different numbers in all three rows.
  const Vec o1 = Plus(o0, g1, rp);
  const float g2 = (1 - TableSigmoid(DotOf(rq, o1))) * kAlpha;
  ExpectRow(syn0, p, Plus(rp, g1, o0));
  // Holds no trace of g1 * o0, so the shared grad buffer must be cleared between the two context
  // words.
  ExpectRow(syn0, q, Plus(rq, g2, o1));
  ExpectRow(syn1, 0, Plus(o1, g2, rq));
  EXPECT_EQ(Row(syn0, w), Vec(2, 0));
}

}  // namespace
