// Workers' copies of shared rows: every gain a copy makes reaches the shared
// rows exactly once, and a step trains the copy only for the copied rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "model/model.h"
#include "run/run.h"
#include "shared_run.h"
#include "train/sampling.h"
#include "train/train.h"
#include "vocab/vocab.h"

using namespace tamarisk;

namespace {

class RowCopies : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGlobalState();
    EditSettings().layer1_size = 8;  // one vector register's worth
    EditVocabulary().vocab_size = kCopiedRows + 6;
    // Values that are sums of powers of two, so every merge is exact.
    matrix_.resize(static_cast<size_t>(vocab_size * layer1_size));
    for (size_t i = 0; i < matrix_.size(); i++) matrix_[i] = static_cast<real>(i % 7) * 0.25f;
    initial_ = matrix_;
  }
  void TearDown() override {
    a_ = RowCopy{};
    b_ = RowCopy{};
    ResetGlobalState();
  }
  real &Shared(long long row, int k) { return matrix_[static_cast<size_t>(row * layer1_size + k)]; }
  real Initial(long long row, int k) const { return initial_[static_cast<size_t>(row * layer1_size + k)]; }
  static real &Copied(RowCopy &c, long long row, int k) { return c.rows[row * layer1_size + k]; }

  std::vector<real> matrix_, initial_;
  RowCopy a_, b_;
};

// Two workers gain on the same row and on rows of their own; each merge adds
// a copy's gains since its last merge, so merging twice adds nothing more,
// and a merge hands the worker the other's gains.
TEST_F(RowCopies, EveryGainReachesTheSharedRowsOnce) {
  InitRowCopy(a_, matrix_.data(), vocab_size, layer1_size);
  InitRowCopy(b_, matrix_.data(), vocab_size, layer1_size);
  ASSERT_EQ(a_.count, kCopiedRows);
  Copied(a_, 0, 0) += 1.5f;
  Copied(a_, kCopiedRows - 1, 1) -= 0.5f;
  Copied(b_, 0, 0) += 0.25f;
  Copied(b_, 3, 1) += 2;
  MergeRowCopy(a_);
  EXPECT_EQ(Shared(0, 0), Initial(0, 0) + 1.5f);
  EXPECT_EQ(Shared(kCopiedRows - 1, 1), Initial(kCopiedRows - 1, 1) - 0.5f);
  MergeRowCopy(b_);
  MergeRowCopy(a_);  // no new gains: nothing added again
  EXPECT_EQ(Shared(0, 0), Initial(0, 0) + 1.75f);
  EXPECT_EQ(Shared(3, 1), Initial(3, 1) + 2);
  EXPECT_EQ(Shared(kCopiedRows - 1, 1), Initial(kCopiedRows - 1, 1) - 0.5f);
  // Both copies now hold the shared values, b's gains in a's copy too.
  for (long long r = 0; r < kCopiedRows; r++) {
    for (int k = 0; k < layer1_size; k++) {
      ASSERT_EQ(Copied(a_, r, k), Shared(r, k)) << "row " << r;
      ASSERT_EQ(Copied(b_, r, k), Shared(r, k)) << "row " << r;
    }
  }
  // The rows beyond the copy are not touched.
  for (long long r = kCopiedRows; r < vocab_size; r++) EXPECT_EQ(Shared(r, 0), Initial(r, 0));
}

// A single row's merge takes that row only, and a later merge of all rows
// does not add its gain a second time.
TEST_F(RowCopies, OneRowMergesAlone) {
  InitRowCopy(a_, matrix_.data(), vocab_size, layer1_size);
  Copied(a_, 2, 0) += 1;
  Copied(a_, 5, 0) += 1;
  MergeCopiedRow(a_, 2);
  EXPECT_EQ(Shared(2, 0), Initial(2, 0) + 1);
  EXPECT_EQ(Shared(5, 0), Initial(5, 0));
  MergeRowCopy(a_);
  EXPECT_EQ(Shared(2, 0), Initial(2, 0) + 1);
  EXPECT_EQ(Shared(5, 0), Initial(5, 0) + 1);
}

// In a step, noise words below the copy's count train the copy, other
// noise words and the centre word the shared rows; a noise row whose
// updates have moved it far enough is merged at once.
TEST_F(RowCopies, AStepTrainsCopiedNoiseRowsInTheCopy) {
  InitExpTable(EditModel());
  InitRowCopy(a_, matrix_.data(), vocab_size, layer1_size);
  const long long centre = 4, copied = 1, shared = kCopiedRows + 2;
  const std::vector<real> x = {0.5f, 0.25f, 0, 0, 0, 0, 0, 0.125f};
  std::vector<real> e(8, 0);
  const long long targets[2] = {copied, shared};
  // Rate small enough that the copied row's move stays below the merge bound.
  const real small = kRowMergeMove / 4;
  ScoreCenterThenNoise(expTable, x.data(), centre, centre, 1, small, 1, CopiedRows(matrix_.data(), layer1_size, &a_), targets, 2, e.data());
  EXPECT_NE(Shared(centre, 0), Initial(centre, 0));
  EXPECT_EQ(Copied(a_, centre, 0), Initial(centre, 0));
  EXPECT_NE(Shared(shared, 0), Initial(shared, 0));
  EXPECT_EQ(Shared(copied, 0), Initial(copied, 0));
  const real trained = Copied(a_, copied, 0);
  EXPECT_NE(trained, Initial(copied, 0));
  MergeRowCopy(a_);
  EXPECT_FLOAT_EQ(Shared(copied, 0), trained);
  // A rate whose one update moves the row past the bound: merged at once.
  ScoreCenterThenNoise(expTable, x.data(), centre, centre, 1, kRowMergeMove * 4, 1, CopiedRows(matrix_.data(), layer1_size, &a_), targets, 2,
                       e.data());
  EXPECT_EQ(Shared(copied, 0), Copied(a_, copied, 0));
  EXPECT_NE(Shared(copied, 0), trained);
}

}  // namespace
