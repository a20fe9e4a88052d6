#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "globals.h"
#include "test_util.h"
#include "vocab/vocab.h"

using namespace tamarisk;

namespace {

// A sorted vocabulary of the test's own from (text, count) pairs added in
// this order.
struct SortedVocab {
  Vocabulary voc;
  explicit SortedVocab(const std::vector<std::pair<std::string, long long>> &words) {
    AllocateVocab(voc);
    for (const auto &[text, count] : words) {
      int a = AddWordToVocab(voc, text.c_str());  // may move the table
      voc.vocab[a].count = count;
    }
    Settings st = DefaultSettings();
    st.min_count = 1;
    SortVocab(voc, st);
  }
  ~SortedVocab() { ResetVocab(voc); }
  SortedVocab(const SortedVocab &) = delete;
  SortedVocab &operator=(const SortedVocab &) = delete;
};

}  // namespace

TEST(WordIndex, FindsEveryWordAndNoAbsentOne) {
  std::vector<std::pair<std::string, long long>> words = {{"</s>", 3}};
  for (int i = 0; i < 5000; i++) words.emplace_back(std::string("w").append(std::to_string(i * 7919 % 100003)), 1 + i % 13);
  // Bytes above 0x7F and a text repeated with different counts (as a
  // vocabulary file may hold): the repeated text resolves to its first entry.
  words.push_back({"\xc3\xa9t\xc3\xa9", 4});
  words.push_back({"w14", 40});
  words.push_back({"w14", 2});
  const SortedVocab sorted(words);
  const Vocabulary &voc = sorted.voc;
  for (long long a = 0; a < voc.vocab_size; a++) {
    long long first = 0;
    while (strcmp(voc.vocab[first].word, voc.vocab[a].word) != 0) first++;
    ASSERT_EQ(SearchVocab(voc, voc.vocab[a].word), first) << voc.vocab[a].word;
  }
  EXPECT_NE(SearchVocab(voc, "w14"), -1);
  for (const char *absent : {"", "w", "w100004", "zzz", "\xc3"}) EXPECT_EQ(SearchVocab(voc, absent), -1) << absent;
}

TEST(WordIndex, FindsAWordAddedAfterSorting) {
  SortedVocab sorted({{"</s>", 1}, {"a", 5}, {"b", 2}});
  int c = AddWordToVocab(sorted.voc, "c");
  EXPECT_EQ(SearchVocab(sorted.voc, "c"), c);
  EXPECT_EQ(SearchVocab(sorted.voc, "a"), 1);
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
