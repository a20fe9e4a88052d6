// The memory estimate of a run and its check against the memory available.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "globals.h"
#include "knowledge/knowledge.h"
#include "run/memory.h"
#include "test_util.h"
#include "vocab/vocab.h"

using namespace tamarisk;

// Three words ("</s>", "ab", "c"), -size 10 with negative sampling and one
// synonym pair, added up by hand.
TEST(MemoryEstimate, SmallRunByHand) {
  Vocabulary voc;
  AllocateVocab(voc);
  for (const char *w : {"</s>", "ab", "c"}) voc.vocab[AddWordToVocab(voc, w)].count = 2;
  Settings st = DefaultSettings();
  st.min_count = 1;
  st.layer1_size = 10;
  SortVocab(voc, st);
  Knowledge k;
  k.synonyms[1] = WordList{2};
  k.synonym_index.assign(3, nullptr);
  k.flag_synonym = true;

  const MemoryEstimate e = EstimateMemory(st, voc, k);
  // Entries: 3 words and the spare record, 40 bytes each and 8 for the
  // owner of the text = 192; texts
  // "</s>", "ab", "c" with their NULs = 10; the index: 1024 slots of 16
  // bytes and the 10 bytes of text = 16394; codes and paths: a balanced
  // tree over 3 words is 2 deep, a code of 2 and a path of 3 per word, 5
  // bytes per cell: 3 * 4 * 5 = 60.
  EXPECT_EQ(e.vocabulary, 192 + 10 + 16394 + 60);
  // A run per word (3 * 8 bytes) and buckets of 2^17 slots, at most 1024:
  // 10^8 slots make 763 of them, 4 bytes each.
  EXPECT_EQ(e.sampling_table, 24 + 763 * 4);
  // syn0, syn1neg and syn1lex (synonyms): 3 rows of 10 floats each.
  EXPECT_EQ(e.matrices, 3 * 3 * 10 * 4);
  // One map entry (48 bytes of node, 24 of list header, one int) and the
  // per-word view of 3 pointers.
  EXPECT_EQ(e.knowledge, 48 + 24 + 4 + 3 * 8);
  EXPECT_EQ(e.to_come, 360 + 3076 + 60);
  EXPECT_EQ(e.Total(), 16656 + 3076 + 360 + 100);

  // Hierarchical softmax alone: syn1 instead of syn1neg, no sampling table.
  st.negative = 0;
  st.hs = 1;
  const MemoryEstimate hs = EstimateMemory(st, voc, k);
  EXPECT_EQ(hs.sampling_table, 0);
  EXPECT_EQ(hs.matrices, 360);
  ResetVocab(voc);
}

TEST(MemoryEstimate, RefusedWhenWhatIsToComeExceedsTheAvailable) {
  MemoryEstimate e;
  e.vocabulary = 1 << 20;
  e.matrices = 300 << 20;
  e.to_come = 300 << 20;
  // What is in memory already does not count against what is left.
  CheckMemoryFits(e, 300 << 20, false);
  CheckMemoryFits(e, -1, false);                 // unknown: no check
  CheckMemoryFits(e, 100 << 20, true);           // -force 1
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        tamarisk_test::ExitOnError([&] { CheckMemoryFits(e, 100 << 20, false); });
      },
      ::testing::ExitedWithCode(1),
      "^ERROR: the run needs about 300.0 MB more memory \\(matrices, sampling table, codes\\), but 100.0 MB is "
      "available; lower -size or -max-vocab, or give -force 1 to try anyway\n$");
  EXPECT_EQ(MemoryLine(e, 2LL << 30),
            "Memory: vocabulary 1.0 MB, sampling table 0.0 MB, matrices 300.0 MB, knowledge 0.0 MB; 301.0 MB in all, "
            "300.0 MB of it still to allocate, 2.0 GB available");
}

// Through the program: the line at -debug 1, and the refusal under an
// address-space limit (which would stop a sanitizer's own start).
TEST(MemoryEstimate, ProgramPrintsTheEstimateAndRefusesARunThatCannotFit) {
  const std::string dir = tamarisk_test::TempDir();
  std::string corpus;
  for (int w = 0; w < 3000; w++) corpus += "w" + std::to_string(w) + " w" + std::to_string(w) + "\n";
  tamarisk_test::WriteFile(dir + "/c.txt", corpus);
  tamarisk_test::RunResult small =
      tamarisk_test::RunTamarisk("-train c.txt -output v -min-count 1 -size 4 -iter 1 -threads 1 -debug 1", dir);
  EXPECT_EQ(small.status, 0) << small.error;
  EXPECT_EQ(small.error.rfind("Memory: vocabulary ", 0), 0u) << small.error;
  tamarisk_test::RunResult quiet =
      tamarisk_test::RunTamarisk("-train c.txt -output v -min-count 1 -size 4 -iter 1 -threads 1 -debug 0", dir);
  EXPECT_EQ(quiet.error, "");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // 3001 words of 20000 floats in syn0 and syn1neg: 458 MB, over a 400 MB limit.
  tamarisk_test::RunResult big = tamarisk_test::RunShell(
      "cd '" + dir + "' && ulimit -v 400000 && '" TAMARISK_BINARY "' -train c.txt -output v -min-count 1 -size 20000 "
      "-threads 1 -debug 0 2>&1");
  EXPECT_EQ(big.status, 1);
  EXPECT_NE(big.output.find("ERROR: the run needs about 458."), std::string::npos) << big.output;
  EXPECT_NE(big.output.find("give -force 1 to try anyway\n"), std::string::npos) << big.output;
#endif
}
