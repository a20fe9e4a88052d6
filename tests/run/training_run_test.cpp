// Whole runs of the program: reproducibility on one thread, the end of the
// progress output, and the settings and file failures that end a run with a
// message.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>

#include "test_util.h"

using namespace tamarisk_test;

namespace {

// -seed: the same seed gives the same files at one thread, another seed
// other vectors, relation vectors and trained values; the untrained
// vectors (-threads 0) show that the initial draws follow the seed too.
// A run without it makes the fixed draws (bench/identity.sh compares those
// with the previous release).
TEST(TrainingRun, SeedDecidesTheDraws) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", CorpusHead(800));
  WriteFile(dir + "/t.txt", "lord is_a god\nland part_of earth\nson of man\n");
  const std::string common = "-train c.txt -size 12 -iter 1 -min-count 3 -triplet t.txt -debug 0 ";
  struct Files {
    std::string initial, trained, relations;
  };
  auto run = [&](const std::string &seed) {
    Files f;
    EXPECT_EQ(RunTamarisk(common + seed + " -threads 0 -output v", dir).status, 0);
    f.initial = ReadFile(dir + "/v");
    EXPECT_EQ(RunTamarisk(common + seed + " -threads 1 -output v", dir).status, 0);
    f.trained = ReadFile(dir + "/v");
    f.relations = ReadFile(dir + "/relation.vec");
    EXPECT_FALSE(f.relations.empty());
    return f;
  };
  const Files none = run(""), fixed = run("-seed -1"), a = run("-seed 7"), again = run("-seed 7"), b = run("-seed 8");
  EXPECT_EQ(fixed.trained, none.trained);
  EXPECT_EQ(fixed.relations, none.relations);
  EXPECT_EQ(again.initial, a.initial);
  EXPECT_EQ(again.trained, a.trained);
  EXPECT_EQ(again.relations, a.relations);
  for (const Files *other : {&none, &b}) {
    EXPECT_NE(other->initial, a.initial);
    EXPECT_NE(other->trained, a.trained);
    EXPECT_NE(other->relations, a.relations);
  }
}

// -loss 1 at -debug 2: one line a pass on standard error, the knowledge
// objectives' figures beside the context one's, falling over the passes;
// nothing without -loss 1 or below -debug 2, and standard output as without it.
TEST(TrainingRun, LossLinesOnlyWhenAsked) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", CorpusHead(600));
  WriteFile(dir + "/s.txt", "lord god\nland earth\nson man\n");
  const std::string common = "-train c.txt -size 12 -iter 3 -min-count 3 -synonym s.txt -threads 1 -output v ";
  const RunResult plain = RunTamarisk(common + "-debug 2", dir);
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.error.find("mean loss"), std::string::npos);
  EXPECT_EQ(RunTamarisk(common + "-debug 1 -loss 1", dir).error.find("mean loss"), std::string::npos);
  const RunResult r = RunTamarisk(common + "-debug 2 -loss 1", dir);
  ASSERT_EQ(r.status, 0);
  std::smatch m;
  const std::regex line("Pass ([0-9]+) mean loss: ([0-9.]+), synonym ([0-9.]+)\n");
  std::vector<double> context, synonym;
  for (auto it = std::sregex_iterator(r.error.begin(), r.error.end(), line); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(std::stoi((*it)[1]), static_cast<int>(context.size()) + 1);
    context.push_back(std::stod((*it)[2]));
    synonym.push_back(std::stod((*it)[3]));
  }
  ASSERT_EQ(context.size(), 3u) << r.error;
  EXPECT_LT(context[2], context[0]);
  EXPECT_LT(synonym[2], synonym[0]);
  // Standard output: the same lines, speeds aside.
  const std::regex speed("Words/thread/sec: [0-9.]+k|Time: [0-9.]+ s");
  EXPECT_EQ(std::regex_replace(r.output, speed, ""), std::regex_replace(plain.output, speed, ""));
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

TEST(TrainingRun, ProgressLineEndsAndAClosingLineFollows) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", CorpusHead(1500));
  const std::string common = "-train c.txt -size 8 -iter 1 -min-count 3 -threads 2 -output v.txt ";
  // At -debug 2 the progress line (carriage return first, no line end of
  // its own) is ended by a line feed, then one line names the time and files.
  RunResult r = RunTamarisk(common + "-save-vocab voc.txt", dir);
  ASSERT_EQ(r.status, 0) << r.output;
  const size_t cr = r.output.rfind('\r');
  ASSERT_NE(cr, std::string::npos) << "no progress line: " << r.output;
  EXPECT_TRUE(std::regex_match(r.output.substr(cr),
                               std::regex("\rAlpha: [0-9.]+  Progress: [0-9.]+%  Words/thread/sec: [0-9.]+k  \n"
                                          "Time: [0-9]+\\.[0-9][0-9] s  Written: v.txt, v.txt.theta, voc.txt\n")))
      << r.output.substr(cr);
  // Below -debug 2 neither appears, and the output is as before.
  RunResult quiet = RunTamarisk(common + "-debug 1", dir);
  ASSERT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.output.find('\r'), std::string::npos);
  EXPECT_EQ(quiet.output.find("Time:"), std::string::npos);
  EXPECT_EQ(LastLine(quiet.output).rfind("Words in train file: ", 0), 0u) << quiet.output;
}

TEST(TrainingRun, UnusableSettingsAreRefusedBeforeAnyWork) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "aa bb cc\n");
  struct Case {
    std::string args, output, says;
  };
  const Case cases[] = {
      {"-window 0", "v", "-window"}, {"-window -2", "v", "-window"}, {"-iter 0", "v", "-iter"},
      {"-iter -1", "v", "-iter"},    {"-size 0", "v", "-size"},      {"-size -3", "v", "-size"},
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
