// Refinement of vector tables: attract-repel and retrofitting on tiny
// hand-made spaces, the pair reader, and the command's files and messages.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "refine/command.h"
#include "refine/refine.h"
#include "test_util.h"

using namespace tamarisk;
using tamarisk_test::MakeVectorTable;
using tamarisk_test::ReadFile;
using tamarisk_test::TempDir;
using tamarisk_test::WriteFile;

namespace {

// Checks refinement at three levels: direct calls on in-memory tables, the built program run
// through the shell, and the same tool called as a function from two threads. Row, Cosine and
// Length turn rows into numbers, so the numeric tests compare directions and lengths before and
// after a call instead of exact results. SmallSpace gives a fresh copy of one fixed table, and the
// pair lists refer to it by row number, so its word order must stay as it is. The program tests
// write that table and some pair files to a temporary directory, run the program there through
// RunRefine, then examine the exit status, the messages and the files left behind.
const float *Row(const VectorTable &t, int i) { return t.values.data() + i * t.dim; }

// Cosine between row a of t and row b of u.
double Cosine(const VectorTable &t, int a, const VectorTable &u, int b) {
  // The sums are kept in double so that adding float products loses little. A row of zeros would
  // give 0/0, a NaN, which fails the greater-than and less-than checks built on this.
  double ab = 0, aa = 0, bb = 0;
  for (long long k = 0; k < t.dim; k++) {
    ab += Row(t, a)[k] * Row(u, b)[k];
    aa += Row(t, a)[k] * Row(t, a)[k];
    bb += Row(u, b)[k] * Row(u, b)[k];
  }
  return ab / std::sqrt(aa * bb);
}

// Both rows come from one table here; the four-argument form is for comparing a row with its own
// earlier state.
double Cosine(const VectorTable &t, int a, int b) { return Cosine(t, a, t, b); }

double Length(const VectorTable &t, int a) {
  double s = 0;
  for (long long k = 0; k < t.dim; k++) s += Row(t, a)[k] * Row(t, a)[k];
  return std::sqrt(s);
}

// Eight words in four dimensions, lengths not 1 on purpose. Rows 0-5 take
// part in pairs; rows 6 and 7 are in none.
VectorTable SmallSpace() {
  // A word's position is its row number in the pair lists and checks: hot is 0, warm 1, cold 2,
  // big 3, large 4, small 5. Reordering the names would silently change what the tests pair up.
  return MakeVectorTable({"hot", "warm", "cold", "big", "large", "small", "table", "river"},
                   {{2.0f, 0.3f, 0.1f, 0.0f},
                    {0.2f, 1.5f, 0.4f, 0.1f},
                    {1.2f, 0.4f, 0.3f, 0.2f},
                    {0.1f, 0.2f, 3.0f, 0.5f},
                    {0.5f, 0.1f, 0.2f, 2.0f},
                    {0.2f, 0.1f, 2.5f, 0.9f},
                    {0.7f, 0.7f, 0.7f, 0.7f},
                    {-1.0f, 0.5f, 0.0f, 2.0f}});
}

// The synonyms start far apart (hot and warm have cosine about 0.28, big and large about 0.26),
// which leaves room to move closer.
const std::vector<RowPair> kSyn = {{0, 1}, {3, 4}};
// The antonyms start almost parallel (hot and cold about 0.96, big and small about 0.98). Rows 0
// and 3 are in both lists, so they are drawn to one partner while pushed from the other.
const std::vector<RowPair> kAnt = {{0, 2}, {3, 5}};

TEST(AttractRepel, SynonymsComeCloserAntonymsMoveApartOthersUntouched) {
  VectorTable before = SmallSpace(), after = SmallSpace();
  AttractRepelSettings s;
  s.epochs = 20;
  // The null last argument means that no epoch callback is given.
  AttractRepel(&after, kSyn, kAnt, s, nullptr);
  // The margin of 0.05 keeps a change of rounding size from passing as movement; the antonym check
  // below uses the same margin downwards.
  for (const RowPair &p : kSyn) EXPECT_GT(Cosine(after, p.a, p.b), Cosine(before, p.a, p.b) + 0.05);
  for (const RowPair &p : kAnt) EXPECT_LT(Cosine(after, p.a, p.b), Cosine(before, p.a, p.b) - 0.05);
  // Refinement may turn a row but must give back its original length. The tolerance covers float
  // rounding in the rescaling.
  for (int r = 0; r < 6; r++) EXPECT_NEAR(Length(after, r), Length(before, r), 1e-5) << "row " << r;
  // Rows in no pair are compared exactly: even normalising and rescaling them could change the
  // last bits.
  for (int r : {6, 7})
    for (long long k = 0; k < before.dim; k++) EXPECT_EQ(Row(after, r)[k], Row(before, r)[k]);
}

TEST(AttractRepel, RegulariserBoundsTheMovement) {
  // How far the listed words turn, for a growing pull towards the originals.
  auto turned = [](double l2) {
    // Both tables are made anew on each call, so the three runs below differ in l2 alone and do
    // not build on one another.
    VectorTable before = SmallSpace(), after = SmallSpace();
    AttractRepelSettings s;
    s.epochs = 20;
    s.l2 = l2;
    AttractRepel(&after, kSyn, kAnt, s, nullptr);
    double worst = 0;
    // One minus the cosine is 0 for an unchanged direction and ignores length. Taking the largest
    // value over the paired rows means that one row turning far is enough to show.
    for (int r = 0; r < 6; r++) worst = std::max(worst, 1 - Cosine(after, r, before, r));
    return worst;
  };
  // The three strengths run from almost no pull to a very strong one. The bound of 0.01 used below
  // is a cosine of 0.99, a turn of about 8 degrees.
  const double free = turned(1e-9), held = turned(1.0), pinned = turned(1000.0);
  EXPECT_GT(free, 0.01);
  EXPECT_LT(held, free);
  EXPECT_LT(pinned, held);
  EXPECT_LT(pinned, 0.01);
}

// Repeatability is checked bit for bit, which matters to anyone who adds threads or changes the
// order of the updates.
TEST(AttractRepel, SameSeedSameResultOtherSeedDiffers) {
  AttractRepelSettings s;
  s.batch = 2;
  VectorTable a = SmallSpace(), b = SmallSpace();
  AttractRepel(&a, kSyn, kAnt, s, nullptr);
  AttractRepel(&b, kSyn, kAnt, s, nullptr);
  EXPECT_EQ(a.values, b.values);
  // A list long enough that the shuffled batch order matters.
  std::vector<RowPair> syn = {{0, 1}, {3, 4}, {1, 6}, {4, 7}, {0, 6}};
  VectorTable d = SmallSpace(), e = SmallSpace();
  // The batch size set above still applies, so the seed is the sole difference between these two
  // runs.
  s.seed = 1;
  AttractRepel(&d, syn, kAnt, s, nullptr);
  s.seed = 2;
  AttractRepel(&e, syn, kAnt, s, nullptr);
  EXPECT_NE(d.values, e.values);
}

TEST(AttractRepel, EpochReportsFallingCost) {
  VectorTable t = SmallSpace();
  AttractRepelSettings s;
  s.epochs = 10;
  std::vector<EpochReport> seen;
  // The callback copies each report into the list, so the size check below also shows that it is
  // called once per epoch.
  AttractRepel(&t, kSyn, kAnt, s, [&](const EpochReport &r) { seen.push_back(r); });
  ASSERT_EQ(seen.size(), 10u);
  // Epochs are numbered from 1, so the last of ten reports carries 10, not 9.
  EXPECT_EQ(seen.back().epoch, 10);
  // The two costs are compared as a sum, because a row shared by both lists can lower one cost
  // while raising the other.
  EXPECT_LT(seen.back().attract_cost + seen.back().repel_cost, seen.front().attract_cost + seen.front().repel_cost);
}

TEST(Retrofit, ReachesTheFixedPointOfAHandComputedGraph) {
  // A chain a - b - c whose unit directions are e1, e2, e3; d alone. With
  // alpha = 1 and beta = 1/degree the fixed point solves
  //   a = (a0 + b) / 2,  b = (b0 + (a + c) / 2) / 2,  c = (c0 + b) / 2.
  // Putting a and c into b: 4b = 2 b0 + (a0 + b)/2 + (c0 + b)/2, so
  // 3b = 2 b0 + (a0 + c0)/2:
  //   b = (1/6, 2/3, 1/6),  a = (7/12, 1/3, 1/12),  c = (1/12, 1/3, 7/12),
  // each written back at its row's original length.
  VectorTable t = MakeVectorTable({"a", "b", "c", "d"}, {{2, 0, 0}, {0, 1, 0}, {0, 0, 3}, {1, 2, 3}});
  // The pairs are the edges a-b and b-c, and the last argument is alpha. By the equations above,
  // an error in b comes back at a quarter of its size after passing through a and c, so 200 sweeps
  // leave nothing a float can show.
  Retrofit(&t, {{0, 1}, {1, 2}}, 200, 1.0);
  const std::vector<std::vector<double>> expect = {{7 / 12.0, 1 / 3.0, 1 / 12.0},
                                                   {1 / 6.0, 2 / 3.0, 1 / 6.0},
                                                   {1 / 12.0, 1 / 3.0, 7 / 12.0}};
  // The lengths of the input rows a, b and c, which the result must keep.
  const double length[] = {2, 1, 3};
  for (int r = 0; r < 3; r++) {
    // The hand-computed points are not of unit length, so they are normalised before scaling. For
    // a, (7, 4, 1)/12 has length sqrt(66)/12, about 0.677; its first value becomes 0.5833 / 0.677
    // * 2, about 1.723.
    double n = 0;
    for (double v : expect[r]) n += v * v;
    n = std::sqrt(n);
    for (int k = 0; k < 3; k++) EXPECT_NEAR(Row(t, r)[k], expect[r][k] / n * length[r], 1e-5) << r << "," << k;
  }
  // Row d has no neighbour, so there is nothing to average with and it must come back exactly.
  EXPECT_EQ(std::vector<float>(Row(t, 3), Row(t, 3) + 3), (std::vector<float>{1, 2, 3}));
}

TEST(Retrofit, TenSweepsMoveNeighboursTogether) {
  VectorTable before = SmallSpace(), after = SmallSpace();
  Retrofit(&after, kSyn, 10, 1.0);
  for (const RowPair &p : kSyn) EXPECT_GT(Cosine(after, p.a, p.b), Cosine(before, p.a, p.b) + 0.05);
  // Row 2, cold, occurs in the antonym list but not in the synonyms passed here, so it counts as
  // unpaired and stays exact.
  EXPECT_EQ(std::vector<float>(Row(after, 2), Row(after, 2) + 4), std::vector<float>(Row(before, 2), Row(before, 2) + 4));
}

TEST(PairFile, KeepsDistinctPairsOfKnownWords) {
  VectorTable t = SmallSpace();
  RowIndex index = MakeRowIndex(t);
  std::string dir = TempDir();
  std::string path = WriteFile(dir + "/pairs.txt",
                               "hot\twarm\n"
                               "warm hot\n"          // the same pair the other way round
                               "hot  cold extra\n"   // two spaces, third field ignored
                               "hot\n"               // one field: not a pair
                               "\n"
                               "hot\tunknown\n"
                               "big\tbig\n"          // a word with itself
                               "big\tlarge");       // no final line feed
  std::vector<RowPair> pairs;
  PairFileStats stats;
  std::string error;
  // Whatever the reader reports goes into this sink instead of to the test's own output.
  tool::CollectingSink sink("tamarisk-refine");
  ASSERT_TRUE(ReadPairFile(sink, path, index, &pairs, &stats, &error)) << error;
  ASSERT_EQ(pairs.size(), 3u);
  // The pair keeps the order in which it was first written, hot then warm; the later reversed line
  // does not turn it round.
  EXPECT_EQ(pairs[0].a, 0);
  EXPECT_EQ(pairs[0].b, 1);
  EXPECT_EQ(pairs[1].b, 2);
  EXPECT_EQ(pairs[2].a, 3);
  EXPECT_EQ(pairs[2].b, 4);
  // The single-field line and the empty line are not counted. The other six split into 3 kept, 1
  // unknown and 2 repeated.
  EXPECT_EQ(stats.lines, 6);
  EXPECT_EQ(stats.unknown, 1);
  // Two lines land here: the reversed "warm hot" and the self-pair "big big", which shares this
  // counter.
  EXPECT_EQ(stats.repeated, 2);
  // A file that cannot be opened is reported by a false return, with its name in the error text.
  EXPECT_FALSE(ReadPairFile(sink, dir + "/missing.txt", index, &pairs, &stats, &error));
  EXPECT_NE(error.find("missing.txt"), std::string::npos);
}

// Standard output is not kept, since the checks concern the exit status and the messages on
// standard error.
struct CommandResult {
  int status;
  std::string err;
};

// Runs the program inside dir, so tests can use short relative names. The arguments are pasted in
// unquoted for the shell to split. Messages go to refine.err in the same directory, overwritten by
// each run, which is why that name appears in the directory listings the tests expect.
CommandResult RunRefine(const std::string &args, const std::string &dir) {
  std::string cmd = "cd '" + dir + "' && '" REFINE_BINARY "' " + args + " 2> refine.err > /dev/null";
  int raw = std::system(cmd.c_str());
  return {WEXITSTATUS(raw), ReadFile(dir + "/refine.err")};
}

TEST(RefineCommand, TextAndBinaryInAndOutAgree) {
  std::string dir = TempDir();
  VectorTable t = SmallSpace();
  std::string error;
  ASSERT_TRUE(WriteVectorFile(dir + "/in.txt", t, false, &error)) << error;
  ASSERT_TRUE(WriteVectorFile(dir + "/in.bin", t, true, &error)) << error;
  EXPECT_FALSE(IsBinaryVectorFile(dir + "/in.txt"));
  EXPECT_TRUE(IsBinaryVectorFile(dir + "/in.bin"));
  WriteFile(dir + "/syn.txt", "hot\twarm\nbig\tlarge\n");
  WriteFile(dir + "/ant.txt", "hot\tcold\nbig\tsmall\n");
  // Starts with a space because it is appended directly to the other arguments.
  const std::string pairs = " -synonym syn.txt -antonym ant.txt -quiet 1 -propagate none";
  // The input's form is kept unless -binary asks otherwise.
  ASSERT_EQ(RunRefine("-vectors in.txt -output t2t" + pairs, dir).status, 0);
  ASSERT_EQ(RunRefine("-vectors in.bin -output b2b" + pairs, dir).status, 0);
  ASSERT_EQ(RunRefine("-vectors in.bin -output b2t -binary 0" + pairs, dir).status, 0);
  ASSERT_EQ(RunRefine("-vectors in.txt -output t2b -binary 1" + pairs, dir).status, 0);
  EXPECT_FALSE(IsBinaryVectorFile(dir + "/t2t"));
  EXPECT_TRUE(IsBinaryVectorFile(dir + "/b2b"));
  // Byte equality is stricter than the tolerance used below. It relies on table values that
  // survive being written as text: 0.3 to six decimals reads back as the same float.
  EXPECT_EQ(ReadFile(dir + "/t2t"), ReadFile(dir + "/b2t"));
  // The text input holds six-decimal values, so the two runs start from
  // slightly different numbers; their results agree to that precision.
  VectorTable from_text, from_binary;
  ASSERT_TRUE(ReadVectorFile(dir + "/t2b", &from_text, &error)) << error;
  ASSERT_TRUE(ReadVectorFile(dir + "/b2b", &from_binary, &error)) << error;
  ASSERT_EQ(from_text.names, t.names);
  for (size_t i = 0; i < t.values.size(); i++) EXPECT_NEAR(from_text.values[i], from_binary.values[i], 1e-4);
  // Rows of words in no pair are copied as they were.
  VectorTable moved;
  ASSERT_TRUE(ReadVectorFile(dir + "/b2b", &moved, &error)) << error;
  // Exact comparison is possible because this path is binary from input to output, with no
  // rounding to decimals.
  for (long long k = 0; k < t.dim; k++) EXPECT_EQ(Row(moved, 6)[k], Row(t, 6)[k]);
  // Guards against a run that merely copies its input, which would satisfy the agreement checks
  // above.
  EXPECT_NE(std::vector<float>(Row(moved, 0), Row(moved, 0) + 4), std::vector<float>(Row(t, 0), Row(t, 0) + 4));
}

TEST(RefineCommand, BadInputGivesOneLineAndStatusOne) {
  std::string dir = TempDir();
  std::string error;
  ASSERT_TRUE(WriteVectorFile(dir + "/in.txt", SmallSpace(), false, &error)) << error;
  WriteFile(dir + "/syn.txt", "hot\twarm\n");
  // The header promises 3 rows of 4 values, but one row with 2 values follows.
  WriteFile(dir + "/broken.vec", "3 4\nhot 1 2\n");
  const struct {
    std::string args;
    std::string message;
  } cases[] = {
      {"-vectors in.txt -synonym syn.txt", "-output OUT is needed"},
      {"-vectors in.txt -output o", "give -synonym"},
      {"-vectors missing.vec -output o -synonym syn.txt", "missing.vec"},
      {"-vectors broken.vec -output o -synonym syn.txt", "broken.vec"},
      {"-vectors in.txt -output o -synonym nosuch.txt", "nosuch.txt"},
      {"-vectors in.txt -output o -synonym syn.txt -iter x", "-iter wants a whole number"},
      {"-vectors in.txt -output o -synonym syn.txt -rate -1", "-rate wants a number of at least 0: '-1' is out of range"},
      {"-vectors in.txt -output o -synonym .", ".: is a directory"},
      {"-vectors in.txt -output o -synonym syn.txt -seed", "Argument missing for -seed"},
      {"-vectors in.txt -output o -synonym syn.txt -seed 1 -seed 2", "-seed given twice"},
      {"-vectors in.txt -output in.txt -synonym syn.txt", "-output names the same file as -vectors"},
      {"-vectors in.txt -output syn.txt -synonym syn.txt", "-output names the same file as -synonym"},
      {"-vectors in.txt -output nodir/o -synonym syn.txt", "nodir/o"},
      {"-vectors in.txt -output o -antonym syn.txt -retrofit 1", "-retrofit 1 needs -synonym"},
  };
  // The cases share one directory, so an output file left by any of them would show in the listing
  // after the loop.
  for (const auto &c : cases) {
    // Quiet mode is set first so that standard error holds the error alone and its line feeds can
    // be counted.
    CommandResult r = RunRefine("-quiet 1 " + c.args, dir);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << ": " << r.err;
  }
  // No partial or stray output from the failures.
  EXPECT_EQ(tamarisk_test::DirEntries(dir),
            (std::vector<std::string>{"broken.vec", "in.txt", "refine.err", "syn.txt"}));
}

TEST(RefineCommand, FifosAreReadOnceAndWrittenInPlace) {
  std::string dir = TempDir();
  std::string error;
  ASSERT_TRUE(WriteVectorFile(dir + "/in.bin", SmallSpace(), true, &error)) << error;
  WriteFile(dir + "/syn.txt", "hot\twarm\n");
  ASSERT_EQ(mkfifo((dir + "/in.fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir + "/out.fifo").c_str(), 0600), 0);
  // A FIFO can be opened for reading once, and a binary input keeps its
  // form; a FIFO (or device) as the output is written, not replaced.
  std::string cmd = "cd '" + dir + "' && (timeout 20 cat in.bin > in.fifo &) && (timeout 20 cat out.fifo > got &) && timeout 20 '" REFINE_BINARY
                    "' -vectors in.fifo -output out.fifo -synonym syn.txt -quiet 1 </dev/null >/dev/null 2>&1 && sleep 0.2";
  // Opening a FIFO waits for the other end, so the feeding and the draining cat run in the
  // background. The timeouts turn a hang into a failed status instead of a stuck test, and the
  // short sleep gives the draining cat time to finish writing the result file.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat((dir + "/out.fifo").c_str(), &st), 0);
  // Writing to a temporary file and renaming it over the output would leave a regular file here.
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  VectorTable got;
  ASSERT_TRUE(ReadVectorFile(dir + "/got", &got, &error)) << error;
  EXPECT_TRUE(got.binary);
  EXPECT_EQ(got.names, SmallSpace().names);
}

TEST(RefineCommand, RefusesBeforeTheWork) {
  std::string dir = TempDir();
  std::string error;
  ASSERT_TRUE(WriteVectorFile(dir + "/in.txt", SmallSpace(), false, &error)) << error;
  WriteFile(dir + "/syn.txt", "hot\twarm\n");
  // Well-formed pairs whose words are not in the table: the file reads without error yet yields no
  // pair.
  WriteFile(dir + "/foreign.txt", "chaud\tbrulant\n");
  WriteFile(dir + "/empty.txt", "");
  const struct {
    std::string args, message;
  } cases[] = {
      // Without -quiet: no progress may come before the refusal.
      {"-vectors in.txt -output nodir/o -synonym syn.txt", "nodir/o: cannot create"},
      {"-vectors in.txt -output o -synonym empty.txt -quiet 1", "nothing to refine"},
      {"-vectors in.txt -output o -synonym foreign.txt -antonym empty.txt -quiet 1", "nothing to refine"},
  };
  for (const auto &c : cases) {
    CommandResult r = RunRefine(c.args, dir);
    EXPECT_EQ(r.status, 1) << c.args;
    // Searching backwards from position 0 tests for a prefix, so nothing may be printed ahead of
    // the refusal.
    EXPECT_EQ(r.err.rfind("tamarisk-refine: ", 0), 0u) << c.args << ": " << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
  }
  // Neither an output file nor a temporary one may remain; refine.err comes from the test's own
  // redirection.
  EXPECT_EQ(tamarisk_test::DirEntries(dir),
            (std::vector<std::string>{"empty.txt", "foreign.txt", "in.txt", "refine.err", "syn.txt"}));
}

TEST(RefineCommand, ProgressAndCountsOnStandardError) {
  std::string dir = TempDir();
  std::string error;
  ASSERT_TRUE(WriteVectorFile(dir + "/in.txt", SmallSpace(), false, &error)) << error;
  // The third line pairs hot with a word missing from the table, which gives the counts expected
  // below: 3 lines, 2 kept, 1 unknown.
  WriteFile(dir + "/syn.txt", "hot\twarm\nbig\tlarge\nhot\tnone\n");
  CommandResult r = RunRefine("-vectors in.txt -output out.txt -synonym syn.txt -epochs 2", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("synonym pairs: 3 lines, 2 distinct pairs kept, 1 with an unknown word"), std::string::npos)
      << r.err;
  // The four are hot, warm, big and large. The line with the unknown word adds none.
  EXPECT_NE(r.err.find("4 of 8 words"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("epoch 2/2"), std::string::npos) << r.err;
  r = RunRefine("-vectors in.txt -output retro.txt -synonym syn.txt -retrofit 1 -quiet 1", dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // A quiet run that succeeds must print nothing at all on standard error.
  EXPECT_EQ(r.err, "");
  VectorTable retro;
  ASSERT_TRUE(ReadVectorFile(dir + "/retro.txt", &retro, &error)) << error;
  EXPECT_GT(Cosine(retro, 0, 1), Cosine(SmallSpace(), 0, 1));
}

}  // namespace

// The tool as a function: calls on two threads at once, each with a sink of
// its own, keep their messages, results and errors apart, and none writes to
// standard error.
TEST(RefineFunction, ConcurrentCallsKeepTheirOwnMessages) {
  const std::string dir = TempDir();
  WriteFile(dir + "/syn.txt", "hot\twarm\nbig\tlarge\n");
  // Both threads pass this same table as input without a lock, so the call must only read it.
  const VectorTable table = SmallSpace();
  // One list per thread, so neither needs a lock; they are read after the join.
  std::vector<std::string> failures[2];
  // Capturing covers the whole process, so it starts before the threads exist and ends once they
  // have joined.
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; i++) {
        RefineOptions o;
        // Even turns succeed and odd ones fail. The missing name carries thread and turn, as in
        // missing-1-3, so a message that strayed from the other call would not match.
        o.synonym = i % 2 ? dir + "/missing-" + std::to_string(t) + "-" + std::to_string(i) : dir + "/syn.txt";
        o.propagate.kind = PropagateKind::kNone;
        o.ar.epochs = 1;
        tool::CollectingSink sink("tamarisk-refine");
        VectorTable result;
        const tool::Status status = Refine(o, sink, &table, &result);
        std::string wrong;
        if (i % 2) {
          // The whole message is compared, not a part of it, so text mixed in from another call
          // would also fail.
          if (status.ok() || status.message() != o.synonym + ": cannot open: No such file or directory")
            wrong = "failure: " + status.message();
        } else if (!status.ok() || result.names != table.names ||
                   sink.Text().rfind("synonym pairs: 2 lines, 2 distinct pairs kept", 0) != 0 ||
                   sink.Text().find("4 of 8 words are in pairs and will move\n") == std::string::npos) {
          wrong = "refined: " + status.message() + " " + sink.Text();
        }
        if (!wrong.empty()) failures[t].push_back(wrong);
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  for (const auto &f : failures) EXPECT_TRUE(f.empty()) << f.front();
}
