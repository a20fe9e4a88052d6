// "relation.vec" and "relation2id": their layout, where and when they are
// written, and what happens when one cannot be created.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "knowledge/knowledge.h"
#include "model/model.h"
#include "output/output.h"
#include "run/run.h"
#include "test_util.h"

using namespace tamarisk;
using namespace tamarisk_test;

namespace {

// Runs the writer in a fresh directory and returns that directory.
std::string WriteInFreshDir(bool *ok) {
  const std::string dir = TempDir();
  char cwd[4096];
  EXPECT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(chdir(dir.c_str()), 0);
  *ok = WriteRelationFiles(EditSettings(), EditKnowledge(), EditModel());
  EXPECT_EQ(chdir(cwd), 0);
  return dir;
}

TEST(RelationFiles, LayoutOfBothFiles) {
  ResetGlobalState();
  EditSettings().layer1_size = 3;
  EditKnowledge().relation_num = 2;
  EditKnowledge().id2relation = {{0, "hypernym"}, {1, "part_of"}};
  // %g: six significant digits, exponent form below 1e-4 and from 1e6 on.
  SetRelationVectors({{0.5f, 1, -0.25f}, {1e-5f, 123456, 1234567}});
  bool ok = false;
  const std::string dir = WriteInFreshDir(&ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(ReadFile(dir + "/relation.vec"), "2 3\nhypernym 0.5 1 -0.25 \npart_of 1e-05 123456 1.23457e+06 \n");
  EXPECT_EQ(ReadFile(dir + "/relation2id"), "hypernym 0\npart_of 1\n");
  ResetGlobalState();
}

TEST(RelationFiles, NoRelationGivesHeaderAndEmptyTable) {
  // A triplet file in which no line matches the vocabulary still raises
  // the flag, so both files are made.
  const std::string dir = TempDir();
  WriteFile(dir + "/corpus.txt", "a b c\nb c a\n");
  WriteFile(dir + "/tri.txt", "x is y\na is\n");
  RunResult r = RunTamarisk(
      "-train corpus.txt -output vec.txt -triplet tri.txt -size 4 -min-count 1 -threads 1 -iter 1 -debug 0", dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(dir + "/relation.vec"), "0 4\n");
  EXPECT_TRUE(Exists(dir + "/relation2id"));
  EXPECT_EQ(ReadFile(dir + "/relation2id"), "");
}

const char *const kCorpus = "a b c d\nb c d a\nc d a b\nd a b c\n";
const char *const kTriplets = "a is b\nc has d\nb is d\n";
const std::string kRun = "-train corpus.txt -triplet tri.txt -size 5 -min-count 1 -iter 2 -sample 0 -debug 0 ";

struct RelationRun {
  std::string dir;
  RunResult result;
};

RelationRun RunWithTriplets(const std::string &args) {
  RelationRun run{TempDir(), {}};
  WriteFile(run.dir + "/corpus.txt", kCorpus);
  WriteFile(run.dir + "/tri.txt", kTriplets);
  mkdir((run.dir + "/out").c_str(), 0755);
  run.result = RunTamarisk(kRun + args, run.dir);
  return run;
}

TEST(RelationFiles, WrittenInTheWorkingDirectoryWithTrainedValues) {
  RelationRun run = RunWithTriplets("-output out/vec.txt -threads 1");
  ASSERT_EQ(run.result.status, 0) << run.result.output;
  EXPECT_FALSE(Exists(run.dir + "/out/relation.vec"));
  EXPECT_FALSE(Exists(run.dir + "/out/relation2id"));
  EXPECT_EQ(ReadFile(run.dir + "/relation2id"), "is 0\nhas 1\n");
  std::vector<std::string> lines = Lines(ReadFile(run.dir + "/relation.vec"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "2 5");
  for (int i = 0; i < 2; i++) {
    std::istringstream in(lines[i + 1]);
    std::string name;
    in >> name;
    EXPECT_EQ(name, i == 0 ? "is" : "has");
    int values = 0;
    for (double v; in >> v;) values++;
    EXPECT_EQ(values, 5) << lines[i + 1];
    EXPECT_EQ(lines[i + 1].back(), ' ');
  }

  // Skip-gram trains no relation, and no thread at all leaves the initial
  // values: both files agree, and differ from the trained ones.
  RelationRun untrained = RunWithTriplets("-output vec.txt -threads 0");
  RelationRun skipgram = RunWithTriplets("-output vec.txt -threads 1 -cbow 0");
  ASSERT_EQ(untrained.result.status, 0);
  ASSERT_EQ(skipgram.result.status, 0);
  const std::string initial = ReadFile(untrained.dir + "/relation.vec");
  EXPECT_EQ(ReadFile(skipgram.dir + "/relation.vec"), initial);
  EXPECT_NE(ReadFile(run.dir + "/relation.vec"), initial);
}

TEST(RelationFiles, NotWrittenWithoutTriplets) {
  const std::string dir = TempDir();
  WriteFile(dir + "/corpus.txt", kCorpus);
  RunResult r = RunTamarisk("-train corpus.txt -output vec.txt -size 5 -min-count 1 -threads 1 -iter 1 -debug 0", dir);
  ASSERT_EQ(r.status, 0);
  EXPECT_FALSE(Exists(dir + "/relation.vec"));
  EXPECT_FALSE(Exists(dir + "/relation2id"));
}

TEST(RelationFiles, WriterReportsAFileItCannotCreateAndWritesTheOther) {
  ResetGlobalState();
  EditSettings().layer1_size = 1;
  EditKnowledge().relation_num = 1;
  EditKnowledge().id2relation = {{0, "is"}};
  SetRelationVectors({{0.5f}});
  const std::string dir = TempDir();
  ASSERT_EQ(mkdir((dir + "/relation.vec").c_str(), 0755), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  const bool ok = WriteRelationFiles(EditSettings(), EditKnowledge(), EditModel());
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_FALSE(ok);
  EXPECT_EQ(ReadFile(dir + "/relation2id"), "is 0\n");
  ResetGlobalState();
}

TEST(RelationFiles, UncreatableFileFailsTheRun) {
  // A directory named relation.vec cannot be opened for writing.
  const std::string dir = TempDir();
  WriteFile(dir + "/corpus.txt", kCorpus);
  WriteFile(dir + "/tri.txt", kTriplets);
  ASSERT_EQ(mkdir((dir + "/relation.vec").c_str(), 0755), 0);
  RunResult r = RunTamarisk(kRun + "-output vec.txt -threads 1", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("relation.vec"), std::string::npos) << r.output;
}

TEST(RelationFiles, UnwritableFileFailsTheRunAfterTheVectors) {
  // relation.vec leads to a device that refuses every write, which no
  // check before training can see.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string dir = TempDir();
  WriteFile(dir + "/corpus.txt", kCorpus);
  WriteFile(dir + "/tri.txt", kTriplets);
  ASSERT_EQ(symlink("/dev/full", (dir + "/relation.vec").c_str()), 0);
  RunResult r = RunTamarisk(kRun + "-output vec.txt -threads 1", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("relation.vec"), std::string::npos) << r.output;
  // The vector and theta files are complete: header and five words
  // (</s>, a .. d), each with five numbers.
  for (const char *name : {"/vec.txt", "/vec.txt.theta"}) {
    std::vector<std::string> lines = Lines(ReadFile(dir + name));
    ASSERT_EQ(lines.size(), 6u) << name;
    EXPECT_EQ(lines[0], "5 5");
    for (size_t i = 1; i < lines.size(); i++) {
      std::istringstream in(lines[i]);
      std::string word;
      in >> word;
      int values = 0;
      for (double v; in >> v;) values++;
      EXPECT_EQ(values, 5) << name << ": " << lines[i];
    }
  }
  // The other file is still written in full.
  EXPECT_EQ(ReadFile(dir + "/relation2id"), "is 0\nhas 1\n");
}

}  // namespace
