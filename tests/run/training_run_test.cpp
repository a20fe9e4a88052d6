// Whole runs of the program: reproducibility on one thread, and the
// settings and file failures that end a run with a message.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "test_util.h"

using namespace tamarisk_test;

namespace {

bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// The first `lines` verses of the bundled corpus.
std::string CorpusHead(int lines) {
  std::ifstream in(TAMARISK_SOURCE_DIR "/data/kjv.txt");
  std::string text, line;
  for (int i = 0; i < lines && std::getline(in, line); i++) text += line + "\n";
  return text;
}

int LineCount(const std::string &s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

std::string LastLine(const std::string &s) {
  std::string t = s.substr(0, s.size() - (s.empty() || s.back() != '\n' ? 0 : 1));
  size_t nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

TEST(TrainingRun, OneThreadIsReproducible) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", CorpusHead(1500));
  const std::string common = "-train c.txt -size 20 -iter 1 -min-count 3 ";
  const char *modes[] = {"-cbow 1 -hs 1 -negative 0", "-cbow 1 -hs 0 -negative 5", "-cbow 0 -hs 1 -negative 0",
                         "-cbow 0 -hs 0 -negative 5"};
  // The parameters as initialised, for telling trained output from untrained.
  ASSERT_EQ(RunTamarisk(common + "-threads 0 -output v0", dir).status, 0);
  const std::string initial = ReadFile(dir + "/v0");
  for (const char *mode : modes) {
    SCOPED_TRACE(mode);
    RunResult a = RunTamarisk(common + mode + " -threads 1 -output va", dir);
    RunResult b = RunTamarisk(common + mode + " -threads 1 -output vb", dir);
    ASSERT_EQ(a.status, 0) << a.output;
    ASSERT_EQ(b.status, 0) << b.output;
    const std::string va = ReadFile(dir + "/va"), vb = ReadFile(dir + "/vb");
    EXPECT_GT(va.size(), 1000u);
    EXPECT_TRUE(va == vb) << "vector files differ";
    EXPECT_TRUE(ReadFile(dir + "/va.theta") == ReadFile(dir + "/vb.theta")) << "theta files differ";
    EXPECT_FALSE(va == initial) << "nothing was trained";
  }
}

TEST(TrainingRun, UnusableSettingsAreRefusedBeforeAnyWork) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "aa bb cc\n");
  const std::string too_long(94, 'v');  // with ".theta" it would need 100 bytes
  struct Case {
    std::string args, output, says;
  };
  const Case cases[] = {
      {"-window 0", "v", "-window"}, {"-window -2", "v", "-window"}, {"-iter 0", "v", "-iter"},
      {"-iter -1", "v", "-iter"},    {"-size 0", "v", "-size"},      {"-size -3", "v", "-size"},
      {"", too_long, "too long"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args + " " + c.output.substr(0, 10));
    RunResult r = RunTamarisk("-train c.txt -min-count 1 -threads 1 -output " + c.output + " " + c.args, dir);
    EXPECT_EQ(r.status, 1);
    // The two echo lines, then one message; no vocabulary work started.
    EXPECT_EQ(LineCount(r.output), 3) << r.output;
    EXPECT_NE(LastLine(r.output).find(c.says), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Starting training"), std::string::npos);
    EXPECT_FALSE(Exists(dir + "/" + c.output));
    EXPECT_FALSE(Exists(dir + "/" + c.output + ".theta"));
  }
  // One character less fits.
  const std::string longest(93, 'v');
  RunResult ok = RunTamarisk("-train c.txt -min-count 1 -threads 1 -iter 1 -output " + longest, dir);
  EXPECT_EQ(ok.status, 0) << ok.output;
  EXPECT_TRUE(Exists(dir + "/" + longest + ".theta"));
}

TEST(TrainingRun, OutputFilesThatCannotBeWrittenFailTheRun) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "aa bb cc\naa bb\n");
  // A file linked to /dev/full accepts the open and fails on write.
  ASSERT_EQ(symlink("/dev/full", (dir + "/full").c_str()), 0);
  ASSERT_EQ(symlink("/dev/full", (dir + "/ok.theta").c_str()), 0);
  struct Case {
    std::string output, says;
  };
  const Case cases[] = {
      {"missing/v", "missing/v"},  // directory does not exist
      {"full", "full"},            // vector file cannot be written
      {"ok", "ok.theta"},          // theta file cannot be written
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.output);
    RunResult r = RunTamarisk("-train c.txt -min-count 1 -threads 1 -iter 1 -output " + c.output, dir);
    EXPECT_EQ(r.status, 1);
    const std::string last = LastLine(r.output);
    EXPECT_NE(last.find("ERROR"), std::string::npos) << r.output;
    EXPECT_NE(last.find(c.says), std::string::npos) << r.output;
    EXPECT_EQ(r.output.back(), '\n');
  }
  EXPECT_FALSE(Exists(dir + "/missing"));
}

}  // namespace
