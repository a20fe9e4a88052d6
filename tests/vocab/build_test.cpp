// Counting a corpus, sorting and pruning, and the vocabulary file (reading
// with its count format, writing, and reading back what was written).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "globals.h"
#include "test_util.h"
#include "vocab/vocab.h"

using namespace tamarisk;
using tamarisk_test::WriteFile;

namespace {

using Entries = std::vector<std::pair<std::string, long long>>;

// Copies the words and counts out of the table in index order, so the result stays usable after
// the vocabulary is reset.
Entries EntriesOf(const Vocabulary &voc) {
  Entries e;
  for (long long i = 0; i < voc.vocab_size; i++) e.emplace_back(voc.vocab[i].word, voc.vocab[i].count);
  return e;
}

// Equality up to the order among equal counts behind index 0, which the sort
// leaves open; the counts themselves must be in descending order.
void ExpectEntries(const Entries &actual, const Entries &expected) {
  // A failed ASSERT leaves only this helper and the calling test goes on. The size check and the
  // return on empty lists also protect the accesses to element 0 and begin() + 1 below.
  ASSERT_EQ(actual.size(), expected.size()) << testing::PrintToString(actual);
  if (actual.empty()) return;
  EXPECT_EQ(actual[0], expected[0]);
  // Starts at 2 because index 0 is exempt from the order: with </s> 1, a 2, b 1 the first pair
  // compared is a and b.
  for (size_t i = 2; i < actual.size(); i++) {
    EXPECT_GE(actual[i - 1].second, actual[i].second) << "not sorted at " << i;
  }
  // Puts ties into one agreed order, count downwards and then word upwards, so both lists can be
  // compared directly whatever order the sort gave to equal counts.
  auto order = [](const auto &a, const auto &b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  };
  Entries a(actual.begin() + 1, actual.end()), b(expected.begin() + 1, expected.end());
  std::sort(a.begin(), a.end(), order);
  std::sort(b.begin(), b.end(), order);
  EXPECT_EQ(a, b);
}

// The stages run on a vocabulary and settings of the test's own.
class VocabBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    Fresh();
    dir_ = tamarisk_test::TempDir();
  }
  void TearDown() override { ResetVocab(voc_); }

  // An empty table and the default settings, as at start-up.
  void Fresh() {
    // The reset comes first, so Fresh can be called again and again within one test, as the loops
    // over cases do.
    ResetVocab(voc_);
    AllocateVocab(voc_);
    // The settings go back to their defaults as well, so a test must set min_count, debug_mode and
    // the file names after Fresh, not before.
    st_ = DefaultSettings();
  }
  Entries CurrentEntries() const { return EntriesOf(voc_); }

  std::string Path(const std::string &name) const { return dir_ + "/" + name; }

  // Counts `corpus` from a file and returns what was printed.
  std::string Count(const std::string &corpus) {
    // WriteFile returns the path it wrote, which becomes the training file. Each call writes
    // corpus.txt anew, and the file stays there for a later ReadVocab in the same test.
    st_.train_file = WriteFile(Path("corpus.txt"), corpus);
    testing::internal::CaptureStdout();
    LearnVocabFromTrainFile(voc_, st_);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  std::string Read(const std::string &vocab_text) {
    st_.read_vocab_file = WriteFile(Path("vocab.txt"), vocab_text);
    // ReadVocab gets a training file too. Its ten bytes show up only as file_size, while the words
    // and counts come from the vocabulary text.
    st_.train_file = WriteFile(Path("corpus.txt"), "0123456789");
    testing::internal::CaptureStdout();
    ReadVocab(voc_, st_);
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  Vocabulary voc_;
  Settings st_;
  std::string dir_;
};

}  // namespace

TEST_F(VocabBuild, CountsSortsAndPrunesACorpus) {
  // In "a b a\n" the counts are </s> 1, a 2 and b 1, so train_words is 4. With min_count 2, b goes
  // and 3 remain, while </s> stays at index 0 although it was seen once. In these cases word_num
  // is the number of distinct words other than </s> before pruning: "x y x " prints 2 even though
  // only </s> is kept. Debug mode 0 leaves out the statistics but not the train_file line.
  struct Case {
    std::string corpus;
    int min_count;
    int debug;
    Entries entries;
    long long train_words;
    std::string stats;  // printed after the train_file line
  };
  const Case cases[] = {
      {"a b a\n", 1, 2, {{"</s>", 1}, {"a", 2}, {"b", 1}}, 4, "word_num:2\nVocab size: 3\nWords in train file: 4\n"},
      {"a b a\n", 2, 2, {{"</s>", 1}, {"a", 2}}, 3, "word_num:2\nVocab size: 2\nWords in train file: 3\n"},
      {"a b a\n", 1, 1, {{"</s>", 1}, {"a", 2}, {"b", 1}}, 4, "word_num:2\nVocab size: 3\nWords in train file: 4\n"},
      {"a b a\n", 1, 0, {{"</s>", 1}, {"a", 2}, {"b", 1}}, 4, ""},
      // No line feed: the sentence end stays at index 0 with count 0.
      {"x y x ", 5, 2, {{"</s>", 0}}, 0, "word_num:2\nVocab size: 1\nWords in train file: 0\n"},
      // The default cut: v (4 times) goes, and with it its share of train_words.
      {"w w w w w v v v v\n", 5, 2, {{"</s>", 1}, {"w", 5}}, 6,
       "word_num:2\nVocab size: 2\nWords in train file: 6\n"},
      // Index 0 is never sorted away, even when rarer than the rest.
      {"c c c b b a\n", 1, 2, {{"</s>", 1}, {"c", 3}, {"b", 2}, {"a", 1}}, 7,
       "word_num:3\nVocab size: 4\nWords in train file: 7\n"},
      {"", 1, 2, {{"</s>", 0}}, 0, "word_num:0\nVocab size: 1\nWords in train file: 0\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.corpus) + " min_count " + std::to_string(c.min_count) + " debug " +
                 std::to_string(c.debug));
    Fresh();
    st_.min_count = c.min_count;
    st_.debug_mode = c.debug;
    std::string out = Count(c.corpus);
    EXPECT_EQ(out, "train_file: " + Path("corpus.txt") + " \n" + c.stats);
    ExpectEntries(CurrentEntries(), c.entries);
    EXPECT_EQ(voc_.train_words, c.train_words);
    EXPECT_EQ(voc_.file_size, static_cast<long long>(c.corpus.size()));
    // The rebuilt index finds every kept word at its new place, and no other.
    for (long long i = 0; i < voc_.vocab_size; i++) EXPECT_EQ(SearchVocab(voc_, voc_.vocab[i].word), i);
    // Holds for the one case with min_count 2, where b occurs once. Another case with this
    // min_count would have to lose its b as well.
    if (c.min_count == 2) {
      EXPECT_EQ(SearchVocab(voc_, "b"), -1);
    }
  }
}

TEST_F(VocabBuild, ProgressFigureEveryHundredThousandTokens) {
  std::string corpus;
  // 250000 tokens pass the 100000 mark twice, and the last 50000 add no further figure. There is
  // no line feed in the corpus, so </s> keeps count 0 but still makes the vocabulary size 2.
  for (int i = 0; i < 250000; i++) corpus += "a ";
  st_.debug_mode = 2;
  std::string out = Count(corpus);
  EXPECT_EQ(out, "train_file: " + Path("corpus.txt") +
                     " \n100K\r200K\rword_num:1\nVocab size: 2\nWords in train file: 250000\n");
  Fresh();
  st_.debug_mode = 1;
  out = Count(corpus);
  EXPECT_EQ(out.find("K\r"), std::string::npos) << out;
}

TEST_F(VocabBuild, SortVocabOrdersByFullCountsAndRebuildsTheIndex) {
  // Emptied by hand, index and size together, so that "first" takes index 0, the place the sort
  // leaves alone.
  ClearWordIndex(voc_);
  voc_.vocab_size = 0;
  // 2^32 + 1 would be 1 if cut to 32 bits and would then fall below min_count 2, so keeping "big"
  // shows that the full count is used. "first" also has count 1 but is kept for its place.
  const Entries input = {{"first", 1}, {"three", 3}, {"big", (1LL << 32) + 1}, {"two", 2}, {"zero", 0}, {"seven", 7}};
  for (const auto &[w, n] : input) voc_.vocab[AddWordToVocab(voc_, w.c_str())].count = n;
  st_.min_count = 2;
  SortVocab(voc_, st_);
  const Entries expected = {{"first", 1}, {"big", (1LL << 32) + 1}, {"seven", 7}, {"three", 3}, {"two", 2}};
  // The order can be compared directly because no two counts behind index 0 are equal.
  EXPECT_EQ(CurrentEntries(), expected);
  EXPECT_EQ(voc_.train_words, 1 + (1LL << 32) + 1 + 7 + 3 + 2);
  for (long long i = 0; i < voc_.vocab_size; i++) {
    EXPECT_EQ(SearchVocab(voc_, voc_.vocab[i].word), i);
    // The codes and paths are the Huffman tree's, built later.
    EXPECT_EQ(voc_.vocab[i].code_len, 0);
    EXPECT_EQ(voc_.vocab[i].code, nullptr);
    EXPECT_EQ(voc_.vocab[i].path, nullptr);
  }
  EXPECT_EQ(SearchVocab(voc_, "zero"), -1);

  VocabEntry small{}, large{};
  small.count = 5;
  // The difference 2^40 - 5 cut to 32 bits is -5, which would turn the order round. A comparison
  // that returns the narrowed difference fails here.
  large.count = 1LL << 40;
  EXPECT_GT(VocabCompare(&small, &large), 0);
  EXPECT_LT(VocabCompare(&large, &small), 0);
  EXPECT_EQ(VocabCompare(&small, &small), 0);
}

// The sort and the index are built on several threads in stretches: equal
// counts (most of them here) must keep their order across the stretches,
// a repeated text must resolve to its first entry, and the vocabulary file
// must come out in order, whatever the number of threads.
TEST_F(VocabBuild, SortAndIndexOnThreadsKeepTheOrderOfEqualCounts) {
  Entries input;
  unsigned state = 7;
  for (int i = 0; i < 300000; i++) {
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same counts on
    // every run. They lie between 0 and 39, so about 7500 entries share each count.
    state = state * 1103515245u + 12345u;
    input.emplace_back("w" + std::to_string(i), (state >> 16) % 40);
  }
  // Count 2 is below the min_count of 3 used here. Index 0 must survive it, while "gone" with the
  // same count must not.
  input[0] = {"</s>", 2};
  input[1000] = {"dup", 30};
  // The later "dup" has the higher count and so moves in front of the earlier one. A lookup has to
  // follow the sorted order, not the order in which the words were added.
  input[250000] = {"dup", 35};
  input[2] = {"gone", 2};
  Entries expected(input);
  // The reference result: a stable sort behind index 0 keeps equal counts in input order, and the
  // removal after it does not disturb that order.
  std::stable_sort(expected.begin() + 1, expected.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
  expected.erase(std::remove_if(expected.begin() + 1, expected.end(), [](const auto &e) { return e.second < 3; }),
                 expected.end());
  std::string file;
  long long total = 0;
  for (const auto &[w, n] : expected) {
    file += w + " " + std::to_string(n) + "\n";
    total += n;
  }
  for (int threads : {1, 2, 5, 12}) {
    Fresh();
    // Makes the first appended word, </s>, land at index 0, where the expected list has it.
    voc_.vocab_size = 0;
    st_.num_threads = threads;
    st_.min_count = 3;
    for (const auto &[w, n] : input) {
      const int a = AppendWordToVocab(voc_, w.c_str());  // may move the table
      voc_.vocab[a].count = n;
    }
    SortVocab(voc_, st_);
    ASSERT_EQ(CurrentEntries(), expected) << threads;
    EXPECT_EQ(voc_.train_words, total) << threads;
    // Wrong lookups are added up and checked once, so a broken index gives one failure and not one
    // for every word. "dup" is left out because its second row rightly resolves to the first.
    long long misses = 0;
    for (long long i = 0; i < voc_.vocab_size; i++) {
      misses += strcmp(voc_.vocab[i].word, "dup") != 0 && SearchVocab(voc_, voc_.vocab[i].word) != i;
    }
    EXPECT_EQ(misses, 0) << threads;
    // 35 sorts before 30.
    EXPECT_EQ(SearchVocab(voc_, "dup"),
              std::find(expected.begin(), expected.end(), Entries::value_type{"dup", 35}) - expected.begin());
    EXPECT_EQ(SearchVocab(voc_, "gone"), -1);
    st_.save_vocab_file = Path("v.txt");
    SaveVocab(voc_, st_);
    EXPECT_EQ(tamarisk_test::ReadFile(Path("v.txt")), file) << threads;
  }
}

TEST_F(VocabBuild, ReadVocabFileFormats) {
  // A word without a number takes the next number even across a line end: in "b\n7 2\n", b gets 7
  // and the 2 left over becomes a word with count 0. For the same reason the two blank lines in a
  // row before "c 3" give one sentence end, not two, since the search for a count skips the
  // second. With CR LF the line feed left after each count is read as a sentence end of count 0,
  // which min_count 1 prunes.
  struct Case {
    const char *what;
    std::string text;
    int min_count;
    Entries entries;
  };
  const Case cases[] = {
      {"sorted behind the first line, pruned", "x 3\nz 5\ny 7\nw 1\n", 2, {{"x", 3}, {"y", 7}, {"z", 5}}},
      {"no final line feed", "x 3\ny 7", 1, {{"x", 3}, {"y", 7}}},
      {"CR LF, pruned by min_count 1", "a 5\r\nb 3\r\n", 1, {{"a", 5}, {"b", 3}}},
      {"CR LF keeps empty sentence ends with min_count 0", "a 5\r\nb 3\r\n", 0,
       {{"a", 5}, {"b", 3}, {"</s>", 0}, {"</s>", 0}}},
      {"a line without a count keeps 0", "a 5\nb\nc 2\n", 1, {{"a", 5}, {"c", 2}}},
      {"... and stays with min_count 0", "a 5\nb\nc 2\n", 0, {{"a", 5}, {"c", 2}, {"b", 0}}},
      {"a countless line takes the number that starts the next one", "a 5\nb\n7 2\n", 0,
       {{"a", 5}, {"b", 7}, {"2", 0}}},
      {"the first line is never pruned", "a\nb 4\n", 1, {{"a", 0}, {"b", 4}}},
      {"signs and spacing", "p +4\nq   -0\nr\t6\n", -5, {{"p", 4}, {"r", 6}, {"q", 0}}},
      {"64-bit counts", "p 1\nq 5000000000\nr 4294967297\n", 1, {{"p", 1}, {"q", 5000000000LL}, {"r", 4294967297LL}}},
      {"blank lines are sentence ends, which may repeat", "</s> 4\n\nb 2\n\n\nc 3\n", 0,
       {{"</s>", 4}, {"c", 3}, {"b", 2}, {"</s>", 0}, {"</s>", 0}}},
      {"empty file", "", 1, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Fresh();
    st_.min_count = c.min_count;
    std::string out = Read(c.text);
    // Compared without regard to the order of ties, since several cases keep more than one entry
    // of count 0.
    ExpectEntries(CurrentEntries(), c.entries);
    long long sum = 0;
    for (const auto &e : c.entries) sum += e.second;
    EXPECT_EQ(voc_.train_words, sum);
    EXPECT_EQ(out, "Vocab size: " + std::to_string(c.entries.size()) + "\nWords in train file: " +
                       std::to_string(sum) + "\n");
    // The size of the ten-digit corpus written by Read, not that of the vocabulary file.
    EXPECT_EQ(voc_.file_size, 10);
  }
}

TEST_F(VocabBuild, SavedVocabularyReadsBackTheSame) {
  st_.min_count = 2;
  // Five lines give </s> 5, "the" occurs 4 times and "cat" twice, and the other words occur once
  // and are pruned. That leaves 5 + 4 + 2 = 11 training words.
  Count("the cat sat\non the mat\nthe cat ran\nthe end\nx y z\n");
  const Entries counted = CurrentEntries();
  const long long counted_words = voc_.train_words;
  ASSERT_EQ(counted.size(), 3u);  // </s>, the, cat
  st_.save_vocab_file = Path("saved.txt");
  SaveVocab(voc_, st_);
  EXPECT_EQ(tamarisk_test::ReadFile(Path("saved.txt")), "</s> 5\nthe 4\ncat 2\n");

  Fresh();
  // Fresh has put back the default settings, so the limit is set again. At 2 it just keeps "cat",
  // as it did in the first pass.
  st_.min_count = 2;
  st_.read_vocab_file = Path("saved.txt");
  st_.train_file = Path("corpus.txt");
  // Captured only to keep the statistics out of the test's own output; the text is thrown away.
  testing::internal::CaptureStdout();
  ReadVocab(voc_, st_);
  testing::internal::GetCapturedStdout();
  // The counts 5, 4 and 2 have no ties, so the order must match exactly too.
  EXPECT_EQ(CurrentEntries(), counted);
  EXPECT_EQ(voc_.train_words, counted_words);
}

TEST_F(VocabBuild, SaveVocabWritesWordAndCountPerLine) {
  ClearWordIndex(voc_);
  voc_.vocab_size = 0;
  // SortVocab is not called here, so the file has to show the table as it stands: counts 0,
  // 5000000000, -3 and 1 in the order added, with nothing sorted or dropped.
  voc_.vocab[AddWordToVocab(voc_, "</s>")].count = 0;
  voc_.vocab[AddWordToVocab(voc_, "big")].count = 5000000000LL;
  voc_.vocab[AddWordToVocab(voc_, "neg")].count = -3;
  // Two bytes outside ASCII and a vertical tab, which isspace counts as white space. The word must
  // be written byte for byte, without escapes or quotes.
  voc_.vocab[AddWordToVocab(voc_, "\xC3\xA9\v")].count = 1;
  st_.save_vocab_file = Path("v.txt");
  SaveVocab(voc_, st_);
  EXPECT_EQ(tamarisk_test::ReadFile(Path("v.txt")), "</s> 0\nbig 5000000000\nneg -3\n\xC3\xA9\v 1\n");
}
