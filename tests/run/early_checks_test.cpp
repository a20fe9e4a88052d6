#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "test_util.h"

using namespace tamarisk_test;

// Places where the result files cannot be written are refused before the
// vocabulary is even counted, so no training time is lost on them.
TEST(EarlyChecks, UnwritableResultPlacesAreRefusedBeforeAnyWork) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "a b a b\n");
  mkdir((dir + "/adir").c_str(), 0755);
  mkdir((dir + "/cwd").c_str(), 0755);
  mkdir((dir + "/cwd/relation.vec").c_str(), 0755);
  WriteFile(dir + "/t.txt", "a r b\n");
  struct Case {
    std::string args, run_dir, message;
  } cases[] = {
      {"-output " + dir + "/missing/v.txt", dir, "cannot create output file " + dir + "/missing/v.txt"},
      {"-output " + dir + "/adir", dir, "cannot write output file " + dir + "/adir: it is a directory"},
      {"-output " + dir + "/v.txt -triplet " + dir + "/t.txt", dir + "/cwd", "cannot write output file relation.vec"},
  };
  for (const Case &c : cases) {
    RunResult r = RunTamarisk("-train " + dir + "/c.txt -min-count 1 -threads 1 " + c.args, c.run_dir);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // Refused before the vocabulary stage: its first line never appears.
    EXPECT_EQ(r.output.find("train_file:"), std::string::npos) << r.output;
  }
  // With classes no relation file is written, so the same place is fine.
  RunResult r = RunTamarisk("-train " + dir + "/c.txt -min-count 1 -threads 1 -classes 2 -output " + dir +
                                "/k.txt -triplet " + dir + "/t.txt",
                            dir + "/cwd");
  EXPECT_EQ(r.status, 0) << r.output;
}

// A device other than a terminal would never end (/dev/zero) or is no
// text: refused before counting. (Pipes, FIFOs and directories are copied
// first: tests/corpus.)
TEST(EarlyChecks, CorpusMustNotBeADevice) {
  std::string dir = TempDir();
  struct Case {
    std::string input, args, says;
  } cases[] = {
      {"", "-train /dev/null -output v", "training data /dev/null is a character device"},
      {"", "-train c.txt -train-also /dev/zero -output v", "training data /dev/zero is a character device"},
      {"< /dev/zero ", "-train - -output v", "training data - (standard input) is a character device"},
  };
  WriteFile(dir + "/c.txt", "a b a b\n");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    RunResult r = RunShell("cd '" + dir + "' && timeout 20 '" TAMARISK_BINARY "' -min-count 1 -threads 2 " + c.args +
                           " " + c.input + "2>/dev/null");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("ERROR: " + c.says), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("ERROR", r.output.find("ERROR") + 1), std::string::npos) << "one message: " << r.output;
    EXPECT_EQ(r.output.find("Vocab size"), std::string::npos) << r.output;
  }
}

// A file the run writes may not be one it reads or another one it writes.
TEST(EarlyChecks, TwoRolesForOneFileAreRefused) {
  std::string dir = TempDir();
  const std::string corpus = "a b a b\nb a\n";
  WriteFile(dir + "/c.txt", corpus);
  WriteFile(dir + "/t.txt", "a r b\n");
  WriteFile(dir + "/s.txt", "a b\n");
  mkdir((dir + "/sub").c_str(), 0755);
  ASSERT_EQ(symlink("c.txt", (dir + "/link").c_str()), 0);
  struct Case {
    std::string args, says;
  } cases[] = {
      {"-save-vocab c.txt", "-train and -save-vocab name the same file"},
      {"-save-vocab link", "-train and -save-vocab name the same file"},
      {"-output sub/../c.txt", "-train and -output name the same file"},
      {"-output v -synonym v.theta", "-synonym and the theta file name the same file"},
      {"-output relation.vec -triplet t.txt", "-output and relation.vec name the same file"},
      {"-output relation2id -triplet t.txt", "-output and relation2id name the same file"},
      {"-output v -save-vocab ./sub/../v", "-save-vocab and -output name the same file"},
      {"-output v -save-vocab v.theta", "-save-vocab and the theta file name the same file"},
      {"-output v -antonym t.txt -triplet t.txt -save-vocab t.txt", "-save-vocab and -triplet name the same file"},
      {"-output v -triplet t.txt -save-relation-output c.txt", "-train and -save-relation-output name the same file"},
      {"-output v -triplet t.txt -save-relation-output relation.vec",
       "relation.vec and -save-relation-output name the same file"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    RunResult r = RunTamarisk("-train c.txt -min-count 1 -threads 1 " + c.args, dir);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("ERROR: " + c.says), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("train_file:"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(dir + "/c.txt"), corpus);
    EXPECT_EQ(ReadFile(dir + "/t.txt"), "a r b\n");
  }
  // A vocabulary file may be rewritten in place: it is read completely first.
  WriteFile(dir + "/voc", "</s> 2\na 3\nb 3\nz 1\n");
  RunResult v = RunTamarisk("-train c.txt -read-vocab voc -save-vocab voc -min-count 2", dir);
  EXPECT_EQ(v.status, 0) << v.output;
  EXPECT_EQ(ReadFile(dir + "/voc").substr(0, 7), "</s> 2\n");
  EXPECT_EQ(ReadFile(dir + "/voc").find("z 1"), std::string::npos);
  // Two inputs may be one file, and with -classes no relation file is written.
  RunResult r = RunTamarisk("-train c.txt -min-count 1 -threads 1 -iter 1 -output k -synonym s.txt -antonym s.txt", dir);
  EXPECT_EQ(r.status, 0) << r.output;
  r = RunTamarisk("-train c.txt -min-count 1 -threads 1 -iter 1 -classes 2 -output relation.vec -triplet t.txt", dir);
  EXPECT_EQ(r.status, 0) << r.output;
}
