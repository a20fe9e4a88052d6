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
  EditSettings().min_count = 1;
  ClearWordIndex(EditVocabulary());
  EditVocabulary().vocab_size = 0;
  for (const auto &[text, count] : words) {
    int a = AddWordToVocab(EditVocabulary(), text.c_str());  // may move `vocab`
    vocab[a].count = count;
  }
  SortVocab(EditVocabulary(), EditSettings());
}

}  // namespace

TEST(WordIndex, FindsEveryWordAndNoAbsentOne) {
  std::vector<std::pair<std::string, long long>> words = {{"</s>", 3}};
  for (int i = 0; i < 5000; i++) words.emplace_back(std::string("w").append(std::to_string(i * 7919 % 100003)), 1 + i % 13);
  // Bytes above 0x7F and a text repeated with different counts (as a
  // vocabulary file may hold): the repeated text resolves to its first entry.
  words.push_back({"\xc3\xa9t\xc3\xa9", 4});
  words.push_back({"w14", 40});
  words.push_back({"w14", 2});
  MakeVocab(words);
  for (long long a = 0; a < vocab_size; a++) {
    long long first = 0;
    while (strcmp(vocab[first].word, vocab[a].word) != 0) first++;
    ASSERT_EQ(SearchVocab(EditVocabulary(), vocab[a].word), first) << vocab[a].word;
  }
  EXPECT_NE(SearchVocab(EditVocabulary(), "w14"), -1);
  for (const char *absent : {"", "w", "w100004", "zzz", "\xc3"}) EXPECT_EQ(SearchVocab(EditVocabulary(), absent), -1) << absent;
}

TEST(WordIndex, FindsAWordAddedAfterSorting) {
  MakeVocab({{"</s>", 1}, {"a", 5}, {"b", 2}});
  int c = AddWordToVocab(EditVocabulary(), "c");
  EXPECT_EQ(SearchVocab(EditVocabulary(), "c"), c);
  EXPECT_EQ(SearchVocab(EditVocabulary(), "a"), 1);
}

namespace {

// Words "x0", "x1", ... whose home slot in table `t` is `home`.
std::vector<std::string> WordsAtHome(const WordTable &t, unsigned long long home, int count) {
  std::vector<std::string> found;
  for (int i = 0; static_cast<int>(found.size()) < count; i++) {
    std::string w = "x" + std::to_string(i);
    if (WordTableHome(t, FullWordHash(w.c_str())) == home) found.push_back(w);
  }
  return found;
}

}  // namespace

TEST(WordIndex, ProbingWrapsFromTheLastSlotToSlotZero) {
  WordTable t;
  WordTableInit(t, 0);
  const unsigned long long last = t.slots.size() - 1;
  std::vector<std::string> w = WordsAtHome(t, last, 3);
  WordTableAdd(t, w[0].c_str(), FullWordHash(w[0].c_str()), 0);
  WordTableAdd(t, w[1].c_str(), FullWordHash(w[1].c_str()), 1);
  EXPECT_EQ(t.slots[last].id, 0);
  EXPECT_EQ(t.slots[0].id, 1);
  EXPECT_EQ(WordTableFind(t, w[0].c_str(), FullWordHash(w[0].c_str())), 0);
  EXPECT_EQ(WordTableFind(t, w[1].c_str(), FullWordHash(w[1].c_str())), 1);
  // An absent word with the same home probes past slot 0 and stops at slot 1.
  EXPECT_EQ(WordTableFind(t, w[2].c_str(), FullWordHash(w[2].c_str())), -1);
}

TEST(WordIndex, WordsSharingAHomeSlotAreBothFoundThroughGrowth) {
  WordTable t;
  WordTableInit(t, 0);
  std::vector<std::string> w = WordsAtHome(t, 77, 3);
  WordTableAdd(t, w[0].c_str(), FullWordHash(w[0].c_str()), 0);
  WordTableAdd(t, w[1].c_str(), FullWordHash(w[1].c_str()), 1);
  EXPECT_EQ(WordTableFind(t, w[2].c_str(), FullWordHash(w[2].c_str())), -1);
  // Enough words to double the table twice; all stay findable.
  const size_t before = t.slots.size();
  for (int i = 0; i < 2000; i++) {
    std::string x = "y" + std::to_string(i);
    WordTableAdd(t, x.c_str(), FullWordHash(x.c_str()), 2 + i);
  }
  EXPECT_GE(t.slots.size(), 4 * before);
  EXPECT_EQ(WordTableFind(t, w[0].c_str(), FullWordHash(w[0].c_str())), 0);
  EXPECT_EQ(WordTableFind(t, w[1].c_str(), FullWordHash(w[1].c_str())), 1);
  for (int i = 0; i < 2000; i++) {
    std::string x = "y" + std::to_string(i);
    ASSERT_EQ(WordTableFind(t, x.c_str(), FullWordHash(x.c_str())), 2 + i);
  }
}
