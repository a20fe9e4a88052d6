// -max-vocab: the most frequent entries kept where -min-count drops words,
// on a vocabulary of the test's own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "globals.h"
#include "test_util.h"
#include "vocab/vocab.h"

using namespace tamarisk;

namespace {

using Entries = std::vector<std::pair<std::string, long long>>;

Entries EntriesOf(const Vocabulary &voc) {
  Entries e;
  for (long long i = 0; i < voc.vocab_size; i++) e.emplace_back(voc.vocab[i].word, voc.vocab[i].count);
  return e;
}

// A table as counting leaves it: the sentence end first, then the words in
// the order they first appeared ("c" before "b", with the same count).
struct Table {
  Vocabulary voc;
  Table() {
    AllocateVocab(voc);
    for (const auto &[word, count] : Entries{{"</s>", 4}, {"a", 5}, {"c", 3}, {"b", 3}, {"d", 2}, {"e", 1}}) {
      voc.vocab[AddWordToVocab(voc, word.c_str())].count = count;
    }
  }
  ~Table() { ResetVocab(voc); }
  Table(const Table &) = delete;
  Table &operator=(const Table &) = delete;
};

}  // namespace

TEST(MaxVocab, KeepsTheMostFrequentEntriesBesidesMinCount) {
  const struct {
    const char *what;
    long long max_vocab;
    int min_count;
    Entries kept;
  } cases[] = {
      {"no limit", 0, 1, {{"</s>", 4}, {"a", 5}, {"c", 3}, {"b", 3}, {"d", 2}, {"e", 1}}},
      {"smaller: the tie goes to the word seen first", 3, 1, {{"</s>", 4}, {"a", 5}, {"c", 3}}},
      {"equal to the vocabulary", 6, 1, {{"</s>", 4}, {"a", 5}, {"c", 3}, {"b", 3}, {"d", 2}, {"e", 1}}},
      {"larger", 100, 1, {{"</s>", 4}, {"a", 5}, {"c", 3}, {"b", 3}, {"d", 2}, {"e", 1}}},
      {"1: the sentence end alone", 1, 1, {{"</s>", 4}}},
      {"min-count drops more", 5, 3, {{"</s>", 4}, {"a", 5}, {"c", 3}, {"b", 3}}},
      {"max-vocab drops more", 2, 3, {{"</s>", 4}, {"a", 5}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Table t;
    Settings st = DefaultSettings();
    st.max_vocab = c.max_vocab;
    st.min_count = c.min_count;
    SortVocab(t.voc, st);
    EXPECT_EQ(EntriesOf(t.voc), c.kept);
    long long total = 0;
    for (const auto &[word, count] : c.kept) total += count;
    EXPECT_EQ(t.voc.train_words, total) << "the dropped words' tokens are not counted";
    // Dropped words are unknown; kept ones are found at their entries.
    for (long long i = 0; i < t.voc.vocab_size; i++) EXPECT_EQ(SearchVocab(t.voc, t.voc.vocab[i].word), i);
    if (c.kept.size() < 6) {
      EXPECT_EQ(SearchVocab(t.voc, "e"), -1);
    }
    // The tree and the sampling table are built on the kept words.
    CreateBinaryTree(t.voc);
    InitUnigramTable(t.voc);
    for (long long i = 0; i < t.voc.vocab_size; i++) {
      const VocabEntry &e = t.voc.vocab[i];
      ASSERT_GE(e.code_len, 1);
      if (t.voc.vocab_size > 1) {
        for (int d = 0; d < e.code_len; d++) EXPECT_LT(e.path[d], t.voc.vocab_size - 1);
      }
    }
    EXPECT_EQ(t.voc.table[t.voc.table_runs - 1].word, t.voc.vocab_size - 1);
  }
}

// The sort hands the table over at its new size; words appended afterwards
// (as a model file's new words are) grow it instead of writing past it.
TEST(MaxVocab, WordsAppendedAfterTheSortFitTheTable) {
  Table t;
  Settings st = DefaultSettings();
  st.max_vocab = 2;
  st.min_count = 1;
  SortVocab(t.voc, st);
  for (int i = 0; i < 1500; i++) AddWordToVocab(t.voc, ("new" + std::to_string(i)).c_str());
  ASSERT_EQ(t.voc.vocab_size, 1502);
  EXPECT_GE(t.voc.vocab_max_size, t.voc.vocab_size + 2);
  EXPECT_EQ(SearchVocab(t.voc, "new1499"), 1501);
}

// Counting in shares and in one pass keep the same entries.
TEST(MaxVocab, CountedCorpusIsCutTheSameByEitherCount) {
  const std::string dir = tamarisk_test::TempDir();
  std::string corpus;
  for (int line = 0; line < 2000; line++) {
    for (int w = 0; w <= line % 40; w++) corpus += "w" + std::to_string(w) + " ";
    corpus += "\n";
  }
  Settings st = DefaultSettings();
  st.train_file = tamarisk_test::WriteFile(dir + "/c.txt", corpus);
  st.min_count = 1;
  st.max_vocab = 10;
  st.quiet = true;
  Entries by_chunks[2];
  for (int chunks : {1, 3}) {
    Vocabulary voc;
    AllocateVocab(voc);
    LearnVocabFromTrainFile(voc, st, chunks);
    by_chunks[chunks == 3] = EntriesOf(voc);
    ResetVocab(voc);
  }
  ASSERT_EQ(by_chunks[0].size(), 10u);
  EXPECT_EQ(by_chunks[0], by_chunks[1]);
  EXPECT_EQ(by_chunks[0][1].first, "w0");
  EXPECT_EQ(by_chunks[0][9].first, "w8");
}

TEST(MaxVocab, ZeroOrNegativeIsRefusedNamingTheOption) {
  for (const char *value : {"0", "-3"}) {
    SCOPED_TRACE(value);
    std::vector<std::string> args = {"tamarisk", "-train", "c.txt", "-max-vocab", value};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          tamarisk_test::ExitOnError([&] {
            Settings st = DefaultSettings();
            ReadSettings(st, static_cast<int>(args.size()), argv.data());
          });
        },
        ::testing::ExitedWithCode(1),
        "^ERROR: -max-vocab wants a whole number of at least 1: '" + std::string(value) + "' is out of range\n$");
  }
  // Through the program, a vocabulary cut to the sentence end is refused
  // naming the option that cut it.
  const std::string dir = tamarisk_test::TempDir();
  tamarisk_test::WriteFile(dir + "/c.txt", "a b c a b a\n");
  tamarisk_test::RunResult r = tamarisk_test::RunTamarisk("-train c.txt -output v -min-count 1 -max-vocab 1", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("ERROR: -max-vocab 1 keeps no word besides </s>"), std::string::npos) << r.output;
}
