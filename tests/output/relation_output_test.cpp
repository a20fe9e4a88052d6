// The relation output rows written with -save-relation-output: layout, and
// that asking for them adds a file and changes nothing else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "globals.h"
#include "model/model.h"
#include "output/output.h"
#include "run/run.h"
#include "test_util.h"
#include "vocab/vocab.h"

using namespace tamarisk;
using namespace tamarisk_test;

namespace {

TEST(RelationOutput, VectorFileLayoutTextAndBinary) {
  FreshState();
  AddNumberedWords({5, 3});
  EditSettings().layer1_size = 2;
  // Two words by layer1_size 2 make 4 values, stored row by row in vocabulary order: w0 gets 0.5
  // and -0.25, w1 gets 1 and 0.
  EditModel().syn1rel = static_cast<real *>(malloc(4 * sizeof(real)));
  const real rows[] = {0.5f, -0.25f, 1, 0};
  memcpy(syn1rel, rows, sizeof rows);
  const std::string dir = TempDir();
  ASSERT_TRUE(WriteRelationOutput(EditSettings(), EditVocabulary(), EditModel(), (dir + "/rel.txt").c_str()));
  EXPECT_EQ(ReadFile(dir + "/rel.txt"), "2 2\nw0 0.500000 -0.250000 \nw1 1.000000 0.000000 \n");
  EditSettings().binary = 1;
  ASSERT_TRUE(WriteRelationOutput(EditSettings(), EditVocabulary(), EditModel(), (dir + "/rel.bin").c_str()));
  std::string expect = "2 2\nw0 ";
  // One row is two 4-byte values, so 8 bytes. The explicit length matters because the bytes of 1
  // and 0 contain zeros, which would end a C string early.
  expect.append(reinterpret_cast<const char *>(rows), 8);
  expect += "\nw1 ";
  expect.append(reinterpret_cast<const char *>(rows + 2), 8);
  expect += "\n";
  EXPECT_EQ(ReadFile(dir + "/rel.bin"), expect);
  // The parent directory does not exist, so the file cannot be created and the writer must return
  // false.
  EXPECT_FALSE(WriteRelationOutput(EditSettings(), EditVocabulary(), EditModel(), (dir + "/no/such/dir").c_str()));
  ResetGlobalState();
}

TEST(RelationOutput, AddsOneFileAndChangesNothingElse) {
  const std::string dir = TempDir();
  std::string corpus;
  for (int i = 0; i < 40; i++) corpus += "the king rules the land and the queen rules the sea\n";
  WriteFile(dir + "/corpus.txt", corpus);
  WriteFile(dir + "/tri.txt", "king rules land\nqueen rules sea\n");
  // A single thread keeps training repeatable, so the two runs can be compared byte for byte.
  const std::string common = " -train corpus.txt -triplet tri.txt -size 8 -min-count 1 -threads 1 -iter 2 -debug 1";
  RunResult plain = RunTamarisk("-output a.vec" + common, dir);
  ASSERT_EQ(plain.status, 0) << plain.output << plain.error;
  // Read before the second run, which writes relation.vec in the same directory again.
  const std::string relation_vec = ReadFile(dir + "/relation.vec");
  RunResult with = RunTamarisk("-output b.vec -save-relation-output rel.vec" + common, dir);
  ASSERT_EQ(with.status, 0) << with.output << with.error;
  EXPECT_EQ(with.output, plain.output);
  // The memory line differs only in the memory available at the time.
  auto estimate = [](const std::string &error) { return error.substr(0, error.rfind(", ", error.find(" available"))); };
  // The cut falls at the last comma before " available", so "A, B available" is compared as "A".
  EXPECT_EQ(estimate(with.error), estimate(plain.error));
  // The first newline being the last character means that stderr holds exactly one line.
  EXPECT_EQ(with.error.find('\n'), with.error.size() - 1) << "nothing but the memory line";
  EXPECT_EQ(ReadFile(dir + "/b.vec"), ReadFile(dir + "/a.vec"));
  EXPECT_EQ(ReadFile(dir + "/b.vec.theta"), ReadFile(dir + "/a.vec.theta"));
  EXPECT_EQ(ReadFile(dir + "/relation.vec"), relation_vec);
  // The same words in the same order as the vector file, and trained rows
  // for the tails.
  std::vector<std::string> vec = Lines(ReadFile(dir + "/b.vec")), rel = Lines(ReadFile(dir + "/rel.vec"));
  ASSERT_EQ(rel.size(), vec.size());
  // Index 0 is the header, so this also compares the word counts of the two files.
  for (size_t i = 0; i < vec.size(); i++)
    EXPECT_EQ(rel[i].substr(0, rel[i].find(' ')), vec[i].substr(0, vec[i].find(' '))) << i;
  // "land" is the tail of the first triplet. A row still equal to this text would mean that
  // training never reached it.
  std::string zero_row = "land ";
  for (int k = 0; k < 8; k++) zero_row += "0.000000 ";
  bool found = false;
  for (const std::string &line : rel) {
    // The space in the prefix keeps longer words that begin with "land" from matching.
    if (line.rfind("land ", 0) != 0) continue;
    found = true;
    EXPECT_NE(line, zero_row);
  }
  // Without this check the loop would pass even if "land" had no row.
  EXPECT_TRUE(found);
}

TEST(RelationOutput, NeedsTripletsAndAWritablePlace) {
  const std::string dir = TempDir();
  WriteFile(dir + "/corpus.txt", "a b c\nb c a\n");
  WriteFile(dir + "/tri.txt", "a is b\n");
  const std::string common = " -train corpus.txt -size 4 -min-count 1 -threads 1 -iter 1 -debug 0";
  // Without -triplet the option does not fail the run: it leaves one line on stderr and no file.
  RunResult r = RunTamarisk("-output v.txt -save-relation-output rel.vec" + common, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(Exists(dir + "/rel.vec"));
  EXPECT_NE(r.error.find("-save-relation-output"), std::string::npos) << r.error;
  EXPECT_EQ(LineCount(r.error), 1) << r.error;
  // An unwritable place fails before any training, like the other outputs.
  r = RunTamarisk("-output w.txt -triplet tri.txt -save-relation-output nodir/rel.vec" + common, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("nodir/rel.vec"), std::string::npos) << r.output;
  // The run above used v.txt, so a w.txt could come only from the refused run.
  EXPECT_FALSE(Exists(dir + "/w.txt"));
}

}  // namespace
