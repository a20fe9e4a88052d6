// Mistakes in the inputs, settings and output names of a run: each ends
// with a message that names the cause (status 1) or goes on with a warning
// on standard error, and never trains for nothing or writes a wrong file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

using namespace tamarisk_test;

namespace {

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST(InputChecks, EachMistakeIsNamed) {
  const std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "a b c a b\nb a c\n");
  const std::string bom = "\xEF\xBB\xBF";
  WriteFile(dir + "/bom.txt", bom + "a b c a b\nb a c\n");
  WriteFile(dir + "/neg.voc", "a 5\nb -3\nc 2\n");
  WriteFile(dir + "/crlf.voc", "the 0\r\ncat 5\r\n</s> 3\r\nsat 4\r\n");
  WriteFile(dir + "/twice.voc", "</s> 5\nb 3\n</s> 2\n");
  WriteFile(dir + "/bom.voc", bom + "a 5\nb 3\n");
  WriteFile(dir + "/bom.syn", bom + "a\tb\n");
  WriteFile(dir + "/bom.tri", bom + "a r b\n");
  WriteFile(dir + "/dup.syn", "a b\nb c\na b\na b\n");
  WriteFile(dir + "/dup.tri", "a r b\na r b\na s b\n");
  WriteFile(dir + "/comma.syn", "a,b\nb,c\n\n");
  WriteFile(dir + "/unknown.ant", "a b\n" + std::string(100, 'x') + "\n" + [] {
    std::string lines;
    for (int i = 0; i < 200; i++) lines += "x" + std::to_string(i) + " a\n";
    return lines;
  }());
  WriteFile(dir + "/short.tri", "a r\n");
  WriteFile(dir + "/c.gz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8) + "junk");
  WriteFile(dir + "/c.xz", std::string("\xfd" "7zXZ\x00\x00\x04", 8));
  WriteFile(dir + "/c.zst", std::string("\x28\xb5\x2f\xfd\x24\x05", 6));
  WriteFile(dir + "/c.bz2", std::string("BZh91AY&SY\x12\x34", 12));
  WriteFile(dir + "/bzh.txt", "BZh is not a magic number\n");
  std::string words;
  for (int i = 0; i < 1000; i++) words += "w" + std::to_string(i) + " ";
  WriteFile(dir + "/big.txt", words + "\n");
  WriteFile(dir + "/empty.txt", "\n\n");
  WriteFile(dir + "/one.voc", "a 5\n");
  const std::string long_name(251, 'v');  // the theta name is 257 bytes, over NAME_MAX
  struct Case {
    const char *what;
    std::string args;
    int status;
    std::string out, err;  // parts of standard output and standard error ("" checks nothing)
    std::string file = "", content = "";  // a file the run writes and what it holds
    std::string shell = "";               // run in the shell after this
    bool before_counting = false;         // refused before the corpus is read
    std::string not_err = "";             // must not be on standard error
  };
  const Case cases[] = {
      // Fatal messages keep their text on standard output; standard error,
      // another file here, gets a copy, with the cause where the text lacks it.
      {"missing corpus", "-train missing.txt -output v", 1, "ERROR: training data file not found!\n",
       "ERROR: training data file not found! (missing.txt: No such file or directory)\n"},
      {"missing vocabulary file", "-train c.txt -read-vocab none -output v", 1, "Vocabulary file not found\n",
       "Vocabulary file not found\n"},
      // A negative count would make the sampling table NaN.
      {"negative count", "-train c.txt -read-vocab neg.voc -output v", 1,
       "ERROR: vocabulary file neg.voc, line 2: a negative count: -3\n", ""},
      // CR LF lines read as extra sentence ends (count 0, cut by -min-count
      // 1); the file's own </s> line is no repeat of them.
      {"CR LF vocabulary with </s> inside", "-train c.txt -read-vocab crlf.voc -save-vocab crlf.out", 0, "", "",
       "crlf.out", "the 0\ncat 5\nsat 4\n</s> 3\n"},
      {"</s> written twice", "-train c.txt -read-vocab twice.voc -save-vocab twice.out", 1,
       "ERROR: vocabulary file twice.voc, line 3: a repeated word: </s>\n", ""},
      // A byte-order mark is no part of the first word of any input.
      {"mark in the vocabulary file", "-train c.txt -read-vocab bom.voc -save-vocab bom.out", 0, "",
       "warning: vocabulary file bom.voc starts with a UTF-8 byte-order mark; it is skipped\n", "bom.out",
       "a 5\nb 3\n"},
      {"mark in the corpus", "-train bom.txt -save-vocab bomc.out", 0, "",
       "warning: training data file bom.txt starts with a UTF-8 byte-order mark; it is skipped\n", "bomc.out",
       "</s> 2\na 3\nb 3\nc 2\n"},
      {"mark in the synonym file", "-train c.txt -output v -synonym bom.syn", 0,
       "synonyms file total line: 1, words: 1, ignore words: 0\n",
       "warning: synonym file bom.syn starts with a UTF-8 byte-order mark; it is skipped\n"},
      {"mark in the triplet file", "-train c.txt -output v -triplet bom.tri", 0,
       "triplet file total line: 1, relation num: 1, match: 1\n",
       "warning: triplet file bom.tri starts with a UTF-8 byte-order mark; it is skipped\n"},
      // Repeated lines are stored, counted and trained as written (a repeat
      // weights its pair); -unique-pairs 1 keeps the first only.
      {"repeated synonym lines", "-train c.txt -output v -synonym dup.syn", 0,
       "synonyms file total line: 4, words: 2, ignore words: 0\n",
       "warning: synonym file dup.syn: 2 lines repeat an earlier pair and are trained again (-unique-pairs 1 stores "
       "each once; the first: line 3 'a b')\n"},
      {"repeated triplet lines", "-train c.txt -output v -triplet dup.tri", 0,
       "triplet file total line: 3, relation num: 2, match: 3\n",
       "warning: triplet file dup.tri: 1 line repeats an earlier triplet and is trained again (-unique-pairs 1 stores "
       "each once; the first: line 2 'a r b')\n"},
      {"repeated synonym lines stored once", "-train c.txt -output v -synonym dup.syn -unique-pairs 1", 0,
       "synonyms file total line: 2, words: 2, ignore words: 0\n",
       "warning: synonym file dup.syn: 2 lines repeat an earlier pair and are skipped (the first: line 3 'a b')\n"},
      {"repeated triplet lines stored once", "-train c.txt -output v -triplet dup.tri -unique-pairs 1", 0,
       "triplet file total line: 3, relation num: 2, match: 2\n",
       "warning: triplet file dup.tri: 1 line repeats an earlier triplet and is skipped (the first: line 2 'a r b')\n"},
      // Neither -output nor -save-vocab, and nothing ignored: the
      // statistics-only run, which counts and reports the vocabulary.
      {"statistics-only run", "-train c.txt", 0, "Vocab size: ", "", "", "", "", false},
      {"statistics-only run, missing corpus", "-cbow 1 -train missing.txt", 1,
       "ERROR: training data file not found!\n", ""},
      // Files read once to their end: a device would never end, a
      // directory gives no name; a pipe is read like a file.
      {"/dev/zero as vocabulary", "-train c.txt -read-vocab /dev/zero -output v", 1,
       "ERROR: vocabulary file /dev/zero is a character device; it must be a regular file (or a pipe)\n", "", "", "",
       "", true},
      {"directory as vocabulary", "-train c.txt -read-vocab . -save-vocab x.voc", 1,
       "ERROR: vocabulary file . is a directory; it must be a regular file (or a pipe)\n", "", "", "", "", true},
      {"/dev/zero as synonyms", "-train c.txt -output v -synonym /dev/zero", 1,
       "ERROR: synonym file /dev/zero is a character device", "", "", "", "", true},
      {"/dev/urandom as antonyms", "-train c.txt -output v -antonym /dev/urandom", 1,
       "ERROR: antonym file /dev/urandom is a character device", "", "", "", "", true},
      {"/dev/zero as triplets", "-train c.txt -output v -triplet /dev/zero", 1,
       "ERROR: triplet file /dev/zero is a character device", "", "", "", "", true},
      {"synonyms from a pipe", "-train c.txt -output v -synonym /dev/stdin", 0,
       "synonyms file total line: 1, words: 1, ignore words: 0\n", "", "", "", "printf 'a b\\n' |"},
      // Legal, but nothing would move the vectors from their initial draw.
      {"no output objective", "-train c.txt -output v -negative 0 -hs 0", 0, "",
       "warning: -negative 0 with -hs 0: no output objective trains the input vectors; they stay as initialised\n"},
      // Refused by training with its own message; no "used as given" first.
      {"rate that is NaN", "-train c.txt -output v -alpha nan", 1, "ERROR: -alpha must be a finite number (got nan)\n",
       "", "", "", "", true, "used as given"},
      // A file that gives (almost) no usable line says why.
      {"comma-separated synonyms", "-train c.txt -output v -synonym comma.syn", 0,
       "synonyms file total line: 0, words: 0, ignore words: 0\n",
       "warning: synonym file comma.syn: 0 of 2 lines give a usable pair; the first that does not is line 1 'a,b': 1 "
       "field where 2 are needed (fields are separated by spaces or tabs, not ',')\n"},
      {"under 1 % usable", "-train c.txt -output v -antonym unknown.ant", 0,
       "antonyms file total line: 1, words: 1, ignore words: 200\n",
       "warning: antonym file unknown.ant: 1 of 202 lines give a usable pair; the first that does not is line 2 '" +
           std::string(60, 'x') + "...': 1 field where 2 are needed\n"},
      {"triplet of two fields", "-train c.txt -output v -triplet short.tri", 0, "",
       "the first that does not is line 1 'a r': 2 fields where 3 are needed\n"},
      // Compressed data is decompressed; cut short it is an error, not a
      // corpus of binary junk.
      {"corrupt gzip corpus", "-train c.gz -output v", 1,
       "ERROR: cannot read training data c.gz: corrupt gzip stream", ""},
      {"xz header cut short", "-train c.xz -save-vocab x.voc", 1, "is compressed (xz)", ""},
      {"truncated zstd corpus", "-train c.zst -output v", 1, "ERROR: cannot read training data c.zst: truncated", ""},
      {"truncated bzip2 corpus", "-train c.bz2 -output v -read-vocab bom.voc", 1,
       "ERROR: cannot read training data c.bz2: truncated bzip2 stream", ""},
      {"text starting with BZh", "-train bzh.txt -save-vocab bzh.voc", 0, "Vocab size: 7\n", ""},
      // Every result name is checked before the corpus is counted.
      {"theta name too long", "-train c.txt -output " + long_name, 1,
       "ERROR: cannot create output file " + long_name + ".theta: File name too long\n", "", "", "", "", true},
      {"output through a file", "-train c.txt -output c.txt/v", 1,
       "ERROR: cannot create output file c.txt/v: Not a directory\n", "", "", "", "", true},
      // No theta file is created among the device nodes.
      {"/dev/null as output", "-train c.txt -output /dev/null", 0, "",
       "warning: -output /dev/null is in a directory of devices: no theta file is written beside it\n"},
      {"/dev/full as output", "-train c.txt -output /dev/full", 1,
       "ERROR: cannot write output file /dev/full: No space left on device\n", ""},
      // Past a file size limit the write fails like on a full disk.
      {"file size limit", "-train big.txt -output u.vec -size 20", 1,
       "ERROR: cannot write output file u.vec.theta: File too large\n"
       "ERROR: cannot write output file u.vec: File too large\n",
       "", "", "", "ulimit -f 40 &&"},
      // A run that would write nothing, train nothing or train at rate 0.
      {"no file to write", "-train c.txt -outptu v.txt", 1,
       "ERROR: this run would write no file: neither -output nor -save-vocab is given; ignored: '-outptu v.txt'\n",
       "", "", "", "", true},
      {"corpus of line ends only", "-train empty.txt -output v", 1,
       "ERROR: the vocabulary holds no word besides </s>: no word of empty.txt occurs -min-count 1 times or more", ""},
      {"vocabulary file of one word", "-train c.txt -read-vocab one.voc -output v", 1,
       "ERROR: the vocabulary from one.voc holds no word besides a with -min-count 1: there is nothing to train\n", ""},
      {"rate that is no number", "-train c.txt -output v -alpha abc", 1,
       "ERROR: -alpha must be above 0 to train (got 0)\n", "warning: -alpha 'abc' is not a number; read as 0\n", "",
       "", "", true},
      {"negative rate", "-train c.txt -output v -alpha -0.5", 1, "ERROR: -alpha must be above 0 to train (got -0.5)\n",
       "", "", "", "", true},
      // More classes than words would stay empty at the cost of their centroids.
      {"more classes than words", "-train c.txt -output k.txt -classes 2000000000", 0, "",
       "warning: -classes 2000000000 is more than the 4 words of the vocabulary; 4 classes are formed\n", "k.txt",
       "</s> 0\na 1\nb 2\nc 3\n"},
  };
  // Another run may have left them; these runs must not touch them.
  const std::string dev_theta[] = {"/dev/null.theta", "/dev/full.theta"};
  std::vector<std::string> dev_before;
  for (const std::string &name : dev_theta) dev_before.push_back(Exists(name) ? ReadFile(name) : "absent");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = RunShell("cd '" + dir + "' && " + c.shell + " '" TAMARISK_BINARY
                           "' -min-count 1 -threads 1 -size 4 -iter 1 " + c.args + " 2>stderr");
    r.error = ReadFile(dir + "/stderr");
    if (c.before_counting) {
      EXPECT_FALSE(Has(r.output, "train_file:")) << r.output;
    }
    EXPECT_EQ(r.status, c.status) << r.output << r.error;
    EXPECT_TRUE(Has(r.output, c.out)) << r.output;
    EXPECT_TRUE(Has(r.error, c.err)) << r.error;
    if (!c.not_err.empty()) {
      EXPECT_FALSE(Has(r.error, c.not_err)) << r.error;
    }
    if (!c.file.empty()) {
      EXPECT_EQ(ReadFile(dir + "/" + c.file), c.content);
    }
  }
  for (const std::string &name : DirEntries(dir)) EXPECT_FALSE(Has(name, ".tmp")) << name;
  for (int i = 0; i < 2; i++) EXPECT_EQ(Exists(dev_theta[i]) ? ReadFile(dev_theta[i]) : "absent", dev_before[i]);
  EXPECT_FALSE(Exists(dir + "/" + long_name));
}

// Two runs that write the same -output at once leave a vector file and a
// theta file of the same run (told apart by their vector sizes).
TEST(InputChecks, ConcurrentRunsDoNotMixTheirResultFiles) {
  const std::string dir = TempDir();
  WriteFile(dir + "/c.txt", CorpusHead(2000));
  const std::string run = "'" TAMARISK_BINARY "' -train c.txt -output v -min-count 1 -threads 0 -debug 0 -size ";
  int mixed = 0;
  for (int trial = 0; trial < 30; trial++) {
    RunResult r = RunShell("cd '" + dir + "' && (" + run + "20 & " + run + "21 & wait) >/dev/null 2>&1");
    ASSERT_EQ(r.status, 0);
    const std::string vectors = Lines(ReadFile(dir + "/v"))[0], theta = Lines(ReadFile(dir + "/v.theta"))[0];
    if (vectors != theta) mixed++;
  }
  EXPECT_EQ(mixed, 0) << "of 30 trials";
}

// Skipping the mark changes nothing else: the vectors are those of the
// same corpus without it.
TEST(InputChecks, CorpusWithAMarkTrainsAsWithout) {
  const std::string dir = TempDir();
  const std::string text = CorpusHead(300);
  WriteFile(dir + "/plain.txt", text);
  WriteFile(dir + "/bom.txt", "\xEF\xBB\xBF" + text);
  for (const char *threads : {"1", "3"}) {
    SCOPED_TRACE(threads);
    const std::string args = std::string(" -min-count 2 -size 8 -iter 2 -debug 0 -threads ") + threads;
    ASSERT_EQ(RunTamarisk("-train plain.txt -output plain.vec" + args, dir).status, 0);
    ASSERT_EQ(RunTamarisk("-train bom.txt -output bom.vec" + args, dir).status, 0);
    if (std::string(threads) == "1") {
      EXPECT_EQ(ReadFile(dir + "/bom.vec"), ReadFile(dir + "/plain.vec"));
    }
    EXPECT_FALSE(Has(ReadFile(dir + "/bom.vec"), "\xEF\xBB\xBF"));
  }
}

// When standard error is the file standard output goes to, the message is
// written once.
TEST(InputChecks, FatalMessageIsNotRepeatedIntoTheSameFile) {
  const std::string dir = TempDir();
  RunResult r = RunShell("cd '" + dir + "' && '" TAMARISK_BINARY "' -train missing.txt -output v > log 2>&1");
  EXPECT_EQ(r.status, 1);
  const std::string log = ReadFile(dir + "/log");
  EXPECT_TRUE(Has(log, "ERROR: training data file not found!\n")) << log;
  EXPECT_EQ(log.find("not found", log.find("not found") + 1), std::string::npos) << log;
}

}  // namespace
