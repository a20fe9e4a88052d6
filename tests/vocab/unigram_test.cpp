#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"
#include "run/run.h"
#include "vocab/vocab.h"

using namespace tamarisk;
using namespace tamarisk_test;

namespace {

constexpr long long kSlots = 100000000;

// The table reads only the counts in index order, so the words are set up
// unsorted: the examples put a count-0 word between two others.
void BuildTable(const std::vector<long long> &counts, double power = 0.75) {
  FreshState();
  AddNumberedWords(counts);
  InitUnigramTable(EditVocabulary(), power);
}

// Smallest slot a whose fraction a / 10^8 exceeds d.
long long FirstSlotAbove(double d) {
  long long a = static_cast<long long>(d * 1e8) - 2;
  if (a < 0) a = 0;
  while (!(a / 1e8 > d)) a++;
  return a;
}

// The last slot of every word's run, worked out from the cumulative shares:
// a run ends with the first slot past the share, and takes at least one slot.
std::vector<long long> RunEnds(const std::vector<long long> &counts, double power) {
  double total = 0;
  for (long long c : counts) total += pow(static_cast<double>(c), power);
  std::vector<long long> ends;
  double d = 0;
  long long next = 0;
  for (long long c : counts) {
    d += pow(static_cast<double>(c), power) / total;
    long long end = std::max(next, FirstSlotAbove(d));
    if (end >= kSlots - 1) break;
    ends.push_back(end);
    next = end + 1;
  }
  return ends;
}

// Compares the whole table with the runs: word i fills (end[i-1], end[i]],
// the slots after the last run hold the last word.
void ExpectRuns(const std::vector<long long> &counts, double power = 0.75) {
  std::vector<long long> ends = RunEnds(counts, power);
  long long word = 0, mismatches = 0;
  for (long long a = 0; a < kSlots; a++) {
    const long long want = std::min<long long>(word, counts.size() - 1);
    if (TableWord(NoiseTableOf(EditVocabulary()), a) != want && mismatches++ < 5) ADD_FAILURE() << "slot " << a << " holds " << TableWord(NoiseTableOf(EditVocabulary()), a) << ", want " << want;
    if (word < static_cast<long long>(ends.size()) && a == ends[word]) word++;
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace

TEST(UnigramTable, WorkedExamples) {
  BuildTable({1, 1});
  EXPECT_EQ(TableWord(NoiseTableOf(EditVocabulary()), 50000000), 0);
  EXPECT_EQ(TableWord(NoiseTableOf(EditVocabulary()), 50000001), 0);  // the first slot past one half still belongs to word 0
  EXPECT_EQ(TableWord(NoiseTableOf(EditVocabulary()), 50000002), 1);
  EXPECT_EQ(TableWord(NoiseTableOf(EditVocabulary()), kSlots - 1), 1);
  ExpectRuns({1, 1});

  BuildTable({16, 1});  // shares 8/9 and 1/9
  EXPECT_EQ(TableWord(NoiseTableOf(EditVocabulary()), 88888889), 0);
  EXPECT_EQ(TableWord(NoiseTableOf(EditVocabulary()), 88888890), 1);
  ExpectRuns({16, 1});

  BuildTable({3, 0, 2});
  const long long end0 = FirstSlotAbove(pow(3.0, 0.75) / (pow(3.0, 0.75) + pow(2.0, 0.75)));
  EXPECT_EQ(TableWord(NoiseTableOf(EditVocabulary()), end0), 0);
  EXPECT_EQ(TableWord(NoiseTableOf(EditVocabulary()), end0 + 1), 1);  // the count-0 word gets exactly one slot
  EXPECT_EQ(TableWord(NoiseTableOf(EditVocabulary()), end0 + 2), 2);
  ExpectRuns({3, 0, 2});

  BuildTable({42});
  ExpectRuns({42});
}

// -noise-power: the shares follow count^P. Worked out by hand: P = 0 gives
// four words a quarter each whatever their counts; 3^1 : 1 and 9^0.5 : 1
// both give three quarters to the first word.
TEST(UnigramTable, PowerSetsTheShares) {
  struct Case {
    std::vector<long long> counts;
    double power;
    std::vector<long long> ends;  // each word's last slot but the last word's
  };
  const Case cases[] = {{{9, 4, 1, 1}, 0, {25000001, 50000001, 75000001}},
                        {{3, 1}, 1, {75000001}},
                        {{9, 1}, 0.5, {75000001}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.power);
    BuildTable(c.counts, c.power);
    for (size_t w = 0; w < c.ends.size(); w++) {
      EXPECT_EQ(TableWord(NoiseTableOf(EditVocabulary()), c.ends[w]), static_cast<int>(w));
      EXPECT_EQ(TableWord(NoiseTableOf(EditVocabulary()), c.ends[w] + 1), static_cast<int>(w + 1));
    }
    ExpectRuns(c.counts, c.power);
  }
}

// A larger vocabulary, sorted as a run sorts it (the sentence-end token out of
// order at index 0), with count-0 words and many shares below one slot. Each
// of those still takes a slot, so the rarest words lie beyond the end of the
// table and are never reached.
TEST(UnigramTable, RunsFollowCumulativeShares) {
  std::vector<long long> counts = {500, 1000000000000LL};
  for (int i = 1; i <= 2000; i++) counts.push_back(10000000 / (i * i) + (i % 3 == 0 ? 0 : 1));
  for (int i = 0; i < 50; i++) counts.push_back(1);  // 10^-9 of the table each
  for (int i = 0; i < 20; i++) counts.push_back(0);
  std::sort(counts.begin() + 1, counts.end(), std::greater<long long>());
  BuildTable(counts);
  ExpectRuns(counts);
}

#if !defined(__SANITIZE_ADDRESS__)
// Leaves the process 64 MB of address space beyond what it uses now.
void LimitAddressSpace() {
  long long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (64 << 20);
  setrlimit(RLIMIT_AS, &limit);
}

// The table and the word records end the run with the message when they
// do not fit: here a vocabulary far larger than the address space allows.
TEST(UnigramTable, FailedAllocationIsReported) {
  BuildTable({1});
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        LimitAddressSpace();
        EditVocabulary().vocab_size = 1LL << 30;  // the runs are allocated before any count is read
        ExitOnError([] { InitUnigramTable(EditVocabulary()); });
      },
      ::testing::ExitedWithCode(1), "^Memory allocation failed\n$");
  ResetGlobalState();
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        LimitAddressSpace();
        EditVocabulary().vocab_max_size = 1LL << 30;
        ExitOnError([] { AllocateVocab(EditVocabulary()); });
      },
      ::testing::ExitedWithCode(1), "^Memory allocation failed\n$");
}
#endif

// Tables given as runs, as tests and callers may set them: buckets that one
// run covers, that two neighbouring words share, that two unrelated words
// share, and that many short runs share. Every slot must give its run's
// word whichever way its bucket is stored.
TEST(UnigramTable, EverySlotGivesItsRunsWord) {
  struct Case {
    const char *name;
    std::vector<TableRun> runs;
  };
  std::vector<TableRun> many;
  for (int i = 0; i < 300000; i++) many.push_back({i * 300 + 7 + (i % 5), i % 7 == 0 ? 3 * i : i});
  many.push_back({static_cast<int>(kSlots - 1), 5});
  std::vector<TableRun> short_runs;  // runs of 1 to 3 slots up front, then long ones
  int end = -1;
  for (int i = 0; i < 5000; i++) short_runs.push_back({end += 1 + i % 3, i});
  for (int i = 5000; end < kSlots - 1; i++) short_runs.push_back({end = std::min<int>(end + 40000, kSlots - 1), i});
  const std::vector<Case> cases = {
      {"one run", {{static_cast<int>(kSlots - 1), 4}}},
      {"neighbouring words", {{49999999, 10}, {50000000, 11}, {static_cast<int>(kSlots - 1), 12}}},
      {"unrelated words", {{49999999, 10}, {50000000, 2}, {static_cast<int>(kSlots - 1), 10}}},
      {"many runs, some words apart", many},
      {"short runs", short_runs},
  };
  for (const Case &c : cases) {
    FreshState();
    SetTableRuns(EditVocabulary(), c.runs.data(), static_cast<long long>(c.runs.size()));
    long long r = 0, mismatches = 0;
    for (long long a = 0; a < kSlots; a++) {
      while (c.runs[r].last < a) r++;
      if (TableWord(NoiseTableOf(EditVocabulary()), a) != c.runs[r].word && mismatches++ < 3)
        ADD_FAILURE() << c.name << ": slot " << a << " holds " << TableWord(NoiseTableOf(EditVocabulary()), a) << ", want " << c.runs[r].word;
    }
    EXPECT_EQ(mismatches, 0) << c.name;
  }
}
