#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "globals.h"
#include "model/model.h"
#include "run/run.h"
#include "test_util.h"
#include "train/train.h"
#include "vocab/vocab.h"

using namespace tamarisk;
using tamarisk_test::GlobalSteps;

// A window far larger than any sentence covers the whole sentence, at once
// and without overflowing the window arithmetic.
TEST(Window, HugeWindowCoversTheSentence) {
  tamarisk_test::FreshState();
  EditSettings().min_count = 1;
  for (const char *w : {"</s>", "a", "b", "c", "d"}) vocab[AddWordToVocab(EditVocabulary(), w)].count = 1;
  SortVocab(EditVocabulary(), EditSettings());
  EditSettings().layer1_size = 2;
  EditSettings().hs = 0;
  EditSettings().negative = 0;
  EditModel().syn0 = static_cast<real *>(calloc(vocab_size * layer1_size, sizeof(real)));
  std::vector<real> hidden(2), grad(2);
  const long long sentence[] = {1, 2, 3, 4, 1, 2};
  unsigned long long state = 1;
  struct Case {
    int window;
    long long shrink, cursor, expected;
  } cases[] = {
      {INT_MAX, 0, 0, 5},
      {INT_MAX, INT_MAX - 2LL, 3, 4},  // radius 2: positions 1..5 but the centre
      {INT_MAX, INT_MAX - 1LL, 5, 1},  // radius 1 at the sentence end
      {3, 1, 2, 4},
  };
  for (const Case &c : cases) {
    EditSettings().window = c.window;
    hidden.assign(2, 0);
    EXPECT_EQ(CbowStep(GlobalSteps(), sentence[c.cursor], sentence, 6, c.cursor, c.shrink, hidden.data(), grad.data(), state),
              c.expected)
        << c.window << " " << c.shrink << " " << c.cursor;
  }
  EXPECT_EQ(state, 1u);  // no noise draws without negative sampling
  ResetGlobalState();
}
