// Runs of the program through the vocabulary stage: what a run without
// -output does and prints, the order of a complete run's output, and how bad
// input and failing files end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <dirent.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "test_util.h"

using namespace tamarisk_test;

namespace {

// Compared byte for byte from the start of the output, so a changed default rate, a new digit or a
// reordered name fails most tests here. Runs that fail later on still print it first.
const char kEcho[] =
    "alpha:0.050000, alpha_syn:0.025000, alpha_ant:0.001000, alpha_rel:0.010000\n"
    "belta_syn:0.700000, belta_ant:0.200000, belta_rel:0.800000\n";

}  // namespace

// Covers a run that gets -train and -save-vocab but no -output, first with the default messages
// and then at -debug 0.
TEST(VocabRun, WithoutOutputOnlyTheVocabularyIsBuilt) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "a b a\n");
  RunResult r = RunTamarisk("-train c.txt -min-count 1 -save-vocab v.txt -threads 3", dir);
  EXPECT_EQ(r.status, 0);
  // The corpus "a b a" plus its line feed makes 4 words, because each line end counts as one </s>.
  // word_num:2 leaves </s> out, while the vocabulary size of 3 includes it.
  EXPECT_EQ(r.output, std::string(kEcho) +
                          "Starting training using file c.txt\n"
                          "train_file: c.txt \n"
                          "word_num:2\n"
                          "Vocab size: 3\n"
                          "Words in train file: 4\n");
  // </s> keeps the first place although "a" is more frequent; only the entries after it are
  // ordered by falling count.
  EXPECT_EQ(ReadFile(dir + "/v.txt"), "</s> 1\na 2\nb 1\n");
  // The exact listing is what shows that no vector or relation file was written.
  EXPECT_EQ(DirEntries(dir), (std::vector<std::string>{"c.txt", "v.txt"}));

  // Quiet: the train_file line is printed whatever the debug mode.
  std::string quiet = TempDir();
  WriteFile(quiet + "/c.txt", "a b a\n");
  // Saving to /dev/null keeps the directory listing below down to the corpus alone.
  r = RunTamarisk("-train c.txt -debug 0 -save-vocab /dev/null", quiet);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, std::string(kEcho) + "Starting training using file c.txt\ntrain_file: c.txt \n");
  EXPECT_EQ(DirEntries(quiet), (std::vector<std::string>{"c.txt"}));
}

TEST(VocabRun, ReadVocabularyIsSavedAgainInIndexOrder) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "irrelevant\n");
  WriteFile(dir + "/in.txt", "x 3\nz 5\ny 7\nw 1\n");
  // -min-count 2 drops "w 1", which leaves 3 words and 3 + 5 + 7 = 15 occurrences.
  RunResult r = RunTamarisk("-train c.txt -read-vocab in.txt -save-vocab out.txt -min-count 2", dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, std::string(kEcho) +
                          "Starting training using file c.txt\n"
                          "Vocab size: 3\n"
                          "Words in train file: 15\n");
  // The first entry of the file stays first even with the lowest count, as </s> does in a counted
  // vocabulary; the others follow by falling count, so y 7 moves ahead of z 5.
  EXPECT_EQ(ReadFile(dir + "/out.txt"), "x 3\ny 7\nz 5\n");
  EXPECT_EQ(ReadFile(dir + "/in.txt"), "x 3\nz 5\ny 7\nw 1\n");
}

TEST(VocabRun, CompleteRunPrintsItsStagesInOrder) {
  std::string dir = TempDir();
  std::string corpus;
  // Each line has 9 words and a line end, so 50 lines give the 500 words expected below. "the"
  // occurs twice per line, which leaves 8 distinct words, or 9 with </s>.
  for (int i = 0; i < 50; i++) corpus += "the quick brown fox jumps over the lazy dog\n";
  WriteFile(dir + "/c.txt", corpus);
  // The knowledge files are empty but present, so each still prints its summary line with zeros.
  for (const char *f : {"t.txt", "s.txt", "a.txt"}) WriteFile(dir + "/" + f, "");
  RunResult r = RunTamarisk(
      "-train c.txt -output vec.txt -size 4 -iter 1 -threads 1 -min-count 1 -antonym a.txt -synonym s.txt "
      "-triplet t.txt",
      dir);
  EXPECT_EQ(r.status, 0);
  // Fewer than 10,000 words: no progress line, only the closing line.
  const std::string stages = std::string(kEcho) +
                             "Starting training using file c.txt\n"
                             "train_file: c.txt \n"
                             "word_num:8\n"
                             "Vocab size: 9\n"
                             "Words in train file: 500\n"
                             "triplet file total line: 0, relation num: 0, match: 0\n"
                             "synonyms file total line: 0, words: 0, ignore words: 0\n"
                             "antonyms file total line: 0, words: 0, ignore words: 0\n";
  // The fixed part is compared as plain text; only the closing line, whose time varies, needs the
  // pattern below.
  EXPECT_EQ(r.output.substr(0, stages.size()), stages);
  // regex_match has to cover the whole remainder, so an extra progress line would fail here. The
  // std::min keeps substr from throwing when the output is shorter than expected.
  EXPECT_TRUE(std::regex_match(r.output.substr(std::min(stages.size(), r.output.size())),
                               std::regex("Time: [0-9]+\\.[0-9][0-9] s  Written: vec.txt, vec.txt.theta, "
                                          "relation.vec, relation2id\n")))
      << r.output;
  EXPECT_EQ(DirEntries(dir), (std::vector<std::string>{"a.txt", "c.txt", "relation.vec", "relation2id",
                                                              "s.txt", "t.txt", "vec.txt", "vec.txt.theta"}));
}

// Every case must end with status 1 and its message as the last line of standard output.
TEST(VocabRun, FailingFilesEndTheRunWithAMessage) {
  struct Case {
    const char *what;
    std::string args;
    std::string message;  // expected in the last line of the output
  };
  // The cases fail at different moments: nodir/v.txt cannot be created, /dev/full opens but
  // refuses the data, and /tmp exists but is not a readable file.
  const Case cases[] = {
      {"vocabulary file in a missing directory", "-train c.txt -save-vocab nodir/v.txt",
       "Cannot create vocabulary file nodir/v.txt"},
      {"vocabulary file on a full device", "-train c.txt -save-vocab /dev/full",
       "Cannot write vocabulary file /dev/full"},
      // A directory stands for its files; without one there is nothing to read.
      {"corpus directory without a file", "-train empty -save-vocab v.txt",
       "ERROR: the training data directory empty holds no file to train on"},
      {"vocabulary file that cannot be read", "-train c.txt -read-vocab /tmp -save-vocab v.txt", "is a directory"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = TempDir();
    WriteFile(dir + "/c.txt", "a b a\n");
    // Made for every case though only one trains on it; "nodir" is deliberately never made.
    mkdir((dir + "/empty").c_str(), 0755);
    RunResult r = RunTamarisk(c.args, dir);
    EXPECT_EQ(r.status, 1);
    // Searching only the last line also proves that nothing is printed after the message.
    EXPECT_NE(LastLine(r.output).find(c.message), std::string::npos) << r.output;
  }
}

// Each case is one run with its own corpus and, if given, its own vocabulary file. The table holds
// both odd input that must still succeed and missing files that must fail.
TEST(VocabRun, BadInput) {
  // Longer than the 98 bytes a word keeps. The corpus below adds a second word that differs only
  // in its 151st byte, so both are cut to the same entry, with count 2.
  const std::string long_run(150, 'x');
  std::string high;
  // The counter is an int because an unsigned char could never pass 0xFF and end the loop. The 128
  // bytes form one word, of which the first 98, 0x80 to 0xE1, are kept.
  for (int b = 0x80; b <= 0xFF; b++) high += static_cast<char>(b);
  struct Case {
    const char *what;
    std::string corpus;     // c.txt, absent when "-"
    // "-" passes the option without creating the file, which gives the missing-file case.
    std::string vocab_in;   // in.txt for -read-vocab, unused when empty
    // Looked at only when the expected status is 0.
    std::string saved;      // expected v.txt
    int status;
    // Left empty, it skips the comparison, for cases where only the saved words matter.
    std::string tail;       // expected output after the echo and the starting line
  };
  // The NUL case passes its length, 17, since a plain literal would end at the first NUL. Its
  // tokens give "ab" twice, "y" once and three line ends, 6 words in all. The empty corpus shows
  // that </s> stays in the vocabulary even with count 0, below -min-count 1.
  const Case cases[] = {
      {"empty corpus", "", "", "</s> 0\n", 0, "train_file: c.txt \nword_num:0\nVocab size: 1\nWords in train file: 0\n"},
      {"only line feeds", "\n\n\n", "", "</s> 3\n", 0,
       "train_file: c.txt \nword_num:0\nVocab size: 1\nWords in train file: 3\n"},
      // A word ends at its first NUL byte; a token that starts with one is
      // not a word at all (an empty word could not be read back).
      {"NUL bytes", std::string("ab\0cd ab\n\0\0\n\0x y\n", 17), "", "</s> 3\nab 2\ny 1\n", 0,
       "train_file: c.txt \nword_num:2\nVocab size: 3\nWords in train file: 6\n"},
      {"CR LF line ends", "a b\r\nb\r\n", "", "</s> 2\nb 2\na 1\n", 0,
       "train_file: c.txt \nword_num:2\nVocab size: 3\nWords in train file: 5\n"},
      {"150-byte word", long_run + " " + long_run + "y\n", "", "</s> 1\n" + long_run.substr(0, 98) + " 2\n", 0, ""},
      {"bytes 0x80 to 0xFF", high + " \xC3\xA9 \xC3\xA9\n", "", "</s> 1\n\xC3\xA9 2\n" + high.substr(0, 98) + " 1\n", 0,
       ""},
      {"vocabulary file with CR LF", "x\n", "a 5\r\nb 3\r\n", "a 5\nb 3\n", 0,
       "Vocab size: 2\nWords in train file: 8\n"},
      {"vocabulary line without a count", "x\n", "a 5\nb\nc 2\n", "a 5\nc 2\n", 0,
       "Vocab size: 2\nWords in train file: 7\n"},
      {"missing corpus", "-", "", "", 1, "train_file: c.txt \nERROR: training data file not found!\n"},
      {"missing vocabulary file", "x\n", "-", "", 1, "Vocabulary file not found\n"},
      {"vocabulary file present, corpus missing", "-", "a 5\nb 3\n", "", 1,
       "Vocab size: 2\nWords in train file: 8\nERROR: training data file not found!\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = TempDir();
    if (c.corpus != "-") WriteFile(dir + "/c.txt", c.corpus);
    std::string args = "-train c.txt -min-count 1 -save-vocab v.txt";
    if (!c.vocab_in.empty()) {
      args += " -read-vocab in.txt";
      if (c.vocab_in != "-") WriteFile(dir + "/in.txt", c.vocab_in);
    }
    RunResult r = RunTamarisk(args, dir);
    EXPECT_EQ(r.status, c.status) << r.output;
    const std::string head = std::string(kEcho) + "Starting training using file c.txt\n";
    // Checked for failing cases as well: the echo and the starting line come before any input file
    // is found missing.
    EXPECT_EQ(r.output.substr(0, head.size()), head);
    if (!c.tail.empty()) {
      EXPECT_EQ(r.output.substr(std::min(head.size(), r.output.size())), c.tail);
    }
    if (c.status == 0) {
      EXPECT_EQ(ReadFile(dir + "/v.txt"), c.saved);
    } else {
      // Counts the input files this case really created, 0 to 2. The directory must hold exactly
      // that many after a failure, so not even a partial v.txt may remain.
      const size_t inputs = (c.corpus != "-") + (!c.vocab_in.empty() && c.vocab_in != "-");
      EXPECT_EQ(DirEntries(dir).size(), inputs) << "a failed run leaves no file behind";
    }
  }
}

// Vocabulary files whose entries cannot be used as they are: refused with
// the line, where there is one, instead of becoming unreachable entries,
// an empty word or counts that overflow.
TEST(VocabRun, UnusableVocabularyFilesAreRefused) {
  struct Case {
    std::string vocab, args, says;
  };
  const Case cases[] = {
      {"a 5\nb 3\n\na 2\n", "", "ERROR: vocabulary file in.txt, line 4: a repeated word: a\n"},
      {"</s> 5\nb 3\n</s> 2\n", "", "ERROR: vocabulary file in.txt, line 3: a repeated word: </s>\n"},
      {std::string("a 5\n\0b 3\n", 9), "", "ERROR: vocabulary file in.txt, line 2: a word starting with a NUL byte\n"},
      {"a 9223372036854775807\nb 1\n", "", "ERROR: the word counts add up to more than 9223372036854775806"},
      {"a 99999999999999999999999\n", "", "ERROR: the word counts add up to more than"},
      {"a 5000000000000000000\nb 5000000000000000000\n", "", "ERROR: the word counts add up to more than"},
      {"a 4611686018427387904\nb 1\n", "-output v -iter 5",
       "ERROR: 5 passes over 4611686018427387905 words are more than 64-bit counters hold"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.vocab + " " + c.args);
    std::string dir = TempDir();
    WriteFile(dir + "/c.txt", "a b\n");
    WriteFile(dir + "/in.txt", c.vocab);
    RunResult r =
        RunTamarisk("-train c.txt -read-vocab in.txt -min-count 1 -threads 1 -save-vocab /dev/null " + c.args, dir);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    // A total that wrapped around would be printed with a minus sign.
    EXPECT_EQ(r.output.find("Words in train file: -"), std::string::npos) << r.output;
    // Only the last case names v as its output; being refused, it must not have created it.
    EXPECT_FALSE(Exists(dir + "/v"));
  }
  // Counts of 10^15 and more are fine for training, with the tree too.
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "a b c a b\n");
  // The two large counts next to a count of 1 also give the tree of -hs 1 very uneven weights.
  WriteFile(dir + "/in.txt", "a 1000000000000000\nb 1000000000000000\nc 1\n");
  RunResult r = RunTamarisk("-train c.txt -read-vocab in.txt -min-count 1 -threads 1 -hs 1 -size 4 -output v", dir);
  EXPECT_EQ(r.status, 0) << r.output;
  // The header of the vector file: 3 words of 4 values each.
  EXPECT_EQ(ReadFile(dir + "/v").substr(0, 4), "3 4\n");
}
