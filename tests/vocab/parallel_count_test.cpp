#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "globals.h"
#include "test_util.h"
#include "vocab/vocab.h"

using namespace tamarisk;

namespace {

struct Counted {
  std::vector<std::pair<std::string, long long>> entries;
  long long train_words, file_size;
  std::string output;
};

// chunks 0: as a run counts with `threads` workers.
Counted Count(const std::string &corpus, int chunks, int threads = 1) {
  Settings st = DefaultSettings();
  st.num_threads = threads;
  st.min_count = 2;
  st.debug_mode = 2;
  st.train_file = corpus;
  Vocabulary voc;
  AllocateVocab(voc);
  testing::internal::CaptureStdout();
  LearnVocabFromTrainFile(voc, st, chunks);
  Counted c{{}, voc.train_words, voc.file_size, testing::internal::GetCapturedStdout()};
  for (long long a = 0; a < voc.vocab_size; a++) c.entries.emplace_back(voc.vocab[a].word, voc.vocab[a].count);
  ResetVocab(voc);
  return c;
}

// Tokens of every kind the tokenizer treats specially, so that a share
// boundary in the wrong place would change some count.
std::string TrickyCorpus(unsigned seed, bool final_line_feed) {
  std::mt19937 gen(seed);
  const std::vector<std::string> pieces = {"the", "cat", "a\rb", "x\r\n", "\n", "\n\n", "\t", "  ",
                                           std::string(150, 'q'), std::string("ab\0cd", 5), "\xc3\xa9t\xc3\xa9",
                                           "\v", "\f"};
  std::string text;
  while (text.size() < 2000000) {
    int r = static_cast<int>(gen() % 100);
    if (r < 60) {
      text += "w" + std::to_string(gen() % 3000);
    } else {
      text += pieces[gen() % pieces.size()];
    }
    text += (gen() % 9 == 0) ? "\n" : " ";
  }
  text += "tail";
  if (final_line_feed) text += "\n";
  return text;
}

}  // namespace

// Counting in parallel shares must give exactly what one pass gives: the same
// entries in the same order with the same counts, the same totals and the
// same lines on standard output (progress figures included).
TEST(ParallelCount, SharesGiveTheSequentialResult) {
  std::string dir = tamarisk_test::TempDir();
  for (bool final_lf : {false, true}) {
    std::string corpus = tamarisk_test::WriteFile(dir + "/c.txt", TrickyCorpus(final_lf ? 3 : 4, final_lf));
    Counted one = Count(corpus, 1);
    ASSERT_GT(one.train_words, 200000);
    ASSERT_NE(one.output.find("200K\r"), std::string::npos);
    // {0, 1}: one share read block by block, as a one-thread run counts.
    for (auto [chunks, threads] : std::vector<std::pair<int, int>>{{0, 1}, {0, 12}, {2, 1}, {3, 1}, {7, 1}, {16, 1}, {64, 1}}) {
      Counted many = Count(corpus, chunks, threads);
      EXPECT_EQ(many.entries, one.entries) << chunks << " " << threads;
      EXPECT_EQ(many.train_words, one.train_words) << chunks << " " << threads;
      EXPECT_EQ(many.file_size, one.file_size) << chunks << " " << threads;
      EXPECT_EQ(many.output, one.output) << chunks << " " << threads;
    }
  }
}

// A corpus without any line feed cannot be split; it is counted whole.
TEST(ParallelCount, CorpusWithoutLineFeeds) {
  std::string dir = tamarisk_test::TempDir();
  std::string text;
  for (int i = 0; i < 50000; i++) text += "w" + std::to_string(i % 700) + " ";
  std::string corpus = tamarisk_test::WriteFile(dir + "/c.txt", text);
  Counted one = Count(corpus, 1);
  Counted many = Count(corpus, 8);
  EXPECT_EQ(many.entries, one.entries);
  EXPECT_EQ(many.train_words, 50000);
}

// Words of up to three ASCII bytes all share a hash tag, so a share looks
// at the stored text of every such word it meets in its probe; a longer one
// must not be compared past the end of a shorter stored word (the last text
// of a share ends its buffer). This corpus, found by the fuzzer, read past
// it under AddressSanitizer.
TEST(ParallelCount, ShortWordsSharingATagAreComparedWithinTheirText) {
  std::string dir = tamarisk_test::TempDir();
  const std::string text = "het ?the cat sthe mat\nth\xee e1d\n\xe1t sat\no2e t hmat\n ";
  std::string corpus = tamarisk_test::WriteFile(dir + "/c.txt", text);
  Counted one = Count(corpus, 1);
  for (int chunks : {2, 3, 4}) {
    Counted many = Count(corpus, chunks);
    EXPECT_EQ(many.entries, one.entries) << chunks;
    EXPECT_EQ(many.train_words, one.train_words) << chunks;
  }
}
