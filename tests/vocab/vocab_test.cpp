// The word table and its hash index: hash values, appending, growth and
// the full-table refusal (probing is in word_index_test).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "globals.h"
#include "test_util.h"
#include "vocab/vocab.h"

using namespace tamarisk;

namespace {

// An empty table of the test's own, as the builders leave it before their
// first word.
class VocabTable : public ::testing::Test {
 protected:
  void SetUp() override { AllocateVocab(voc_); }
  void TearDown() override { ResetVocab(voc_); }
  Vocabulary voc_;
};

}  // namespace

TEST(WordHash, KnownValues) {
  struct Case {
    std::string word;
    unsigned long long slot;
  };
  const Case cases[] = {
      {"", 0},
      {"a", 97},
      {"abc", 6432038},
      {"</s>", 1609500},
      {"the", 7688513},
      {"\xC3", 19551555},  // the byte counts as -61
      {"\xFF\xFE", 19551357},
      {"caf\xC3\xA9", 7826454},
      // Long enough for the 64-bit value to wrap before the modulo.
      {"abcdefghijklmnopqrstuvwxyz", 10551583},
  };
  for (const Case &c : cases) EXPECT_EQ(FullWordHash(c.word.c_str()) % kVocabHashSize, c.slot) << c.word;
}

TEST_F(VocabTable, WordsOfTheSameHashAreBothFound) {
  ASSERT_EQ(FullWordHash("beajr") % kVocabHashSize, FullWordHash("aaaa") % kVocabHashSize);
  AddWordToVocab(voc_, "aaaa");
  AddWordToVocab(voc_, "beajr");
  EXPECT_EQ(SearchVocab(voc_, "aaaa"), 0);
  EXPECT_EQ(SearchVocab(voc_, "beajr"), 1);
  EXPECT_EQ(SearchVocab(voc_, "aaab"), -1);
  EXPECT_EQ(voc_.vocab_size, 2) << "a search must not add";
}

TEST_F(VocabTable, AddingTheSameTextTwiceMakesTwoEntries) {
  EXPECT_EQ(AddWordToVocab(voc_, "x"), 0);
  voc_.vocab[0].count = 7;
  EXPECT_EQ(AddWordToVocab(voc_, "x"), 1);
  EXPECT_EQ(voc_.vocab_size, 2);
  EXPECT_EQ(voc_.vocab[1].count, 0);
  EXPECT_STREQ(voc_.vocab[1].word, "x");
  EXPECT_EQ(SearchVocab(voc_, "x"), 0);
}

TEST_F(VocabTable, GrowsWhenTheNineHundredNinetyEighthWordIsAdded) {
  for (int i = 0; i < 997; i++) {
    std::string w = "w" + std::to_string(i);
    ASSERT_EQ(AddWordToVocab(voc_, w.c_str()), i);
    voc_.vocab[i].count = i;
  }
  EXPECT_EQ(voc_.vocab_max_size, 1000);
  EXPECT_EQ(AddWordToVocab(voc_, "w997"), 997);
  EXPECT_EQ(voc_.vocab_max_size, 2000);
  // The records survive the move.
  for (int i = 0; i < 998; i++) {
    std::string w = "w" + std::to_string(i);
    ASSERT_EQ(SearchVocab(voc_, w.c_str()), i);
    ASSERT_EQ(voc_.vocab[i].count, i == 997 ? 0 : i);
  }
}

TEST_F(VocabTable, OverlongTextKeepsNinetyNineBytes) {
  const std::string word(120, 'q');
  EXPECT_EQ(AddWordToVocab(voc_, word.c_str()), 0);
  EXPECT_EQ(std::string(voc_.vocab[0].word), word.substr(0, 99));
  EXPECT_EQ(SearchVocab(voc_, word.substr(0, 99).c_str()), 0);
}

TEST_F(VocabTable, FullTableIsRefusedInsteadOfProbingForEver) {
  // Pretend the table already holds as many words as it can take; the
  // refusal comes before anything is written.
  EXPECT_EXIT(
      {
        dup2(2, 1);  // the message goes to standard output
        voc_.vocab_size = kVocabHashSize - 1;
        tamarisk_test::ExitOnError([&] { AddWordToVocab(voc_, "one-too-many"); });
      },
      ::testing::ExitedWithCode(1), "Vocabulary is full");
  // Counted shares place their words all at once: room for one word, and a
  // share brings two.
  auto merge_two_words = [&] {
    std::vector<ShareCounts> shares(1);
    shares[0].texts = std::vector<char>{'a', 0, 'b', 0};
    shares[0].offsets = std::vector<unsigned>{0, 2};
    shares[0].counts = std::vector<long long>{1, 1};
    shares[0].tokens = 2;
    MergeShares(voc_, DefaultSettings(), shares);
  };
  EXPECT_EXIT(
      {
        dup2(2, 1);
        voc_.vocab_size = kVocabHashSize - 2;
        tamarisk_test::ExitOnError(merge_two_words);
      },
      ::testing::ExitedWithCode(1), "Vocabulary is full");
}
