#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "globals.h"
#include "test_util.h"
#include "vocab/vocab.h"

using namespace tamarisk;

namespace {

// Builds a sorted vocabulary from (text, count) pairs added in this order.
void MakeVocab(const std::vector<std::pair<std::string, long long>> &words) {
  tamarisk_test::FreshState();
  min_count = 1;
  memset(vocab_hash, 0xFF, kVocabHashSize * sizeof(int));
  vocab_size = 0;
  for (const auto &[text, count] : words) {
    int a = AddWordToVocab(text.c_str());  // may move `vocab`
    vocab[a].count = count;
  }
  SortVocab();
}

}  // namespace

TEST(WordIndex, AgreesWithHashIndexForEveryWordAndForAbsentOnes) {
  std::vector<std::pair<std::string, long long>> words = {{"</s>", 3}};
  for (int i = 0; i < 5000; i++) words.emplace_back(std::string("w").append(std::to_string(i * 7919 % 100003)), 1 + i % 13);
  // Bytes above 0x7F and a text repeated with different counts (as a
  // vocabulary file may hold): both must resolve as the hash index does.
  words.push_back({"\xc3\xa9t\xc3\xa9", 4});
  words.push_back({"w14", 40});
  words.push_back({"w14", 2});
  MakeVocab(words);
  for (long long a = 0; a < vocab_size; a++) {
    ASSERT_EQ(FindWord(vocab[a].word), SearchVocab(vocab[a].word)) << vocab[a].word;
  }
  EXPECT_EQ(FindWord("w14"), SearchVocab("w14"));
  for (const char *absent : {"", "w", "w100004", "zzz", "\xc3"}) EXPECT_EQ(FindWord(absent), -1) << absent;
}

TEST(WordIndex, FallsBackToHashIndexWhenTableGrowsAfterSorting) {
  MakeVocab({{"</s>", 1}, {"a", 5}, {"b", 2}});
  int c = AddWordToVocab("c");
  EXPECT_EQ(FindWord("c"), c);
  EXPECT_EQ(FindWord("a"), SearchVocab("a"));
}
