#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_util.h"
#include "vocab/vocab.h"

using namespace tamarisk;
using namespace tamarisk_test;

namespace {

// Builds a vocabulary with the given counts (index 0 keeps its place, the
// rest is sorted) and its tree. Nothing is pruned.
// threads 0: the default -threads.
void SetUpWords(const std::vector<long long> &counts, int threads = 0) {
  FreshState();
  EditSettings().min_count = 0;
  if (threads > 0) EditSettings().num_threads = threads;
  AddNumberedWords(counts);
  SortVocab(EditVocabulary(), EditSettings());
}

void BuildTree(const std::vector<long long> &counts) {
  SetUpWords(counts);
  CreateBinaryTree(EditVocabulary());
}

std::string Code(long long a) {
  std::string s;
  for (int d = 0; d < vocab[a].code_len; d++) s += static_cast<char>('0' + vocab[a].code[d]);
  return s;
}

// path[0 .. code_len], the last one being the leaf's number minus V.
std::vector<int> Path(long long a) {
  return std::vector<int>(vocab[a].path, vocab[a].path + vocab[a].code_len + 1);
}

// Checks that the codes and paths of all words describe one full binary
// tree: every code prefix names one inner node and every inner node one
// prefix, no code is a prefix of another, inner indices shrink downwards.
void ExpectValidTree() {
  const long long v = vocab_size;
  std::map<std::string, int> inner_of_prefix;
  std::map<int, std::string> prefix_of_inner;
  std::set<std::string> codes;
  for (long long a = 0; a < v; a++) {
    const int len = vocab[a].code_len;
    ASSERT_GE(len, 1) << "word " << a;
    EXPECT_EQ(vocab[a].path[0], v - 2) << "word " << a;
    EXPECT_EQ(vocab[a].path[len], a - v) << "word " << a;
    std::string prefix;
    for (int d = 0; d < len; d++) {
      const int node = vocab[a].path[d];
      ASSERT_GE(node, 0) << "word " << a << " depth " << d;
      ASSERT_LE(node, v - 2) << "word " << a << " depth " << d;
      if (d > 0) {
        EXPECT_LT(node, vocab[a].path[d - 1]) << "word " << a << " depth " << d;
      }
      auto p = inner_of_prefix.emplace(prefix, node);
      EXPECT_EQ(p.first->second, node) << "prefix '" << prefix << "' names two inner nodes";
      auto q = prefix_of_inner.emplace(node, prefix);
      EXPECT_EQ(q.first->second, prefix) << "inner node " << node << " sits at two places";
      ASSERT_TRUE(vocab[a].code[d] == 0 || vocab[a].code[d] == 1);
      prefix += static_cast<char>('0' + vocab[a].code[d]);
    }
    EXPECT_TRUE(codes.insert(prefix).second) << "code " << prefix << " given twice";
  }
  for (const std::string &c : codes) EXPECT_EQ(inner_of_prefix.count(c), 0u) << "code " << c << " is a prefix";
  EXPECT_EQ(static_cast<long long>(prefix_of_inner.size()), v - 1);
}

struct TreeCase {
  std::vector<long long> counts;
  std::vector<std::string> codes;
  std::vector<std::vector<int>> paths;  // including the final leaf entry
};

}  // namespace

TEST(Huffman, WorkedExamples) {
  const TreeCase cases[] = {
      // The second merge takes the inner node of count 3 before word 1.
      {{4, 3, 2, 1}, {"0", "11", "101", "100"}, {{2, -4}, {2, 1, -3}, {2, 1, 0, -2}, {2, 1, 0, -1}}},
      {{7, 5, 5, 5}, {"11", "10", "01", "00"}, {{2, 1, -4}, {2, 1, -3}, {2, 0, -2}, {2, 0, -1}}},
      {{0, 1}, {"1", "0"}, {{0, -2}, {0, -1}}},
      // One word: the leaf is the root, the walk still records it once.
      {{9}, {"0"}, {{-1, -1}}},
      // Index 0 is a leaf like any other, even out of order.
      {{1, 5, 3}, {"0", "11", "10"}, {{1, -3}, {1, 0, -2}, {1, 0, -1}}},
      // Counts at and far above 10^15: a node not yet built must never look
      // smaller than a leaf, whatever the counts.
      {{1000000000000000, 1000000000000000, 1}, {"0", "11", "10"}, {{1, -3}, {1, 0, -2}, {1, 0, -1}}},
      {{3000000000000000000, 3000000000000000000, 3000000000000000000},
       {"0", "11", "10"},
       {{1, -3}, {1, 0, -2}, {1, 0, -1}}},
  };
  for (const TreeCase &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.counts));
    BuildTree(c.counts);
    ASSERT_EQ(vocab_size, static_cast<long long>(c.counts.size()));
    for (long long a = 0; a < vocab_size; a++) {
      EXPECT_EQ(Code(a), c.codes[a]) << "word " << a;
      EXPECT_EQ(Path(a), c.paths[a]) << "word " << a;
    }
  }
}

// Counts 2^(n-2), ..., 4, 2, 1, 1 merge into a chain: word i lies at depth
// i + 1, the last two words share the deepest level.
TEST(Huffman, CodesDeeperThanFortyDigitsGetRoomOfTheirOwn) {
  const int n = 45;  // counts stay far below the inner-node marker 10^15
  std::vector<long long> counts;
  for (int i = 0; i < n - 1; i++) counts.push_back(1LL << (n - 2 - i));
  counts.push_back(1);
  BuildTree(counts);
  ExpectValidTree();
  for (long long a = 0; a < n; a++) EXPECT_EQ(vocab[a].code_len, std::min<long long>(a + 1, n - 1)) << "word " << a;
  // Leaves are always the second child of their merge, inner nodes the first.
  for (long long a = 0; a < n - 1; a++) EXPECT_EQ(Code(a), std::string(a, '0') + "1") << "word " << a;
  EXPECT_EQ(Code(n - 1), std::string(n - 1, '0'));
}

// Equal counts of 0 also form a chain (inner node before leaf on a tie),
// of depth V - 1: 128 words just fit a signed byte, 129 do not.
TEST(Huffman, DepthLimitIsTheByteOfCodeLen) {
  BuildTree(std::vector<long long>(128, 0));
  ExpectValidTree();
  int deepest = 0;
  for (long long a = 0; a < vocab_size; a++) deepest = std::max<int>(deepest, vocab[a].code_len);
  EXPECT_EQ(deepest, 127);

  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        ExitOnError([] { BuildTree(std::vector<long long>(129, 0)); });
      },
      ::testing::ExitedWithCode(1), "Huffman tree too deep: a word needs a code of 128 digits");
}

// The same through the program: a vocabulary file with count-0 words and
// -min-count 0, trained with hierarchical softmax.
TEST(Huffman, DeepTreeFromVocabularyFileTrains) {
  std::string dir = TempDir();
  std::string vocab_text, corpus;
  for (int i = 0; i < 50; i++) {
    const std::string word = "w" + std::to_string(i);
    vocab_text += word;
    vocab_text += " 0\n";
    corpus += word;
    corpus += i % 10 == 9 ? "\n" : " ";
  }
  WriteFile(dir + "/v.txt", vocab_text);
  WriteFile(dir + "/c.txt", corpus);
  RunResult r = RunTamarisk(
      "-train c.txt -read-vocab v.txt -min-count 0 -output o.txt -hs 1 -negative 0 -size 8 -threads 2 -iter 3 "
      "-sample 0",
      dir);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(ReadFile(dir + "/o.txt").rfind("50 8\n", 0), 0u);

  std::string many;
  for (int i = 0; i < 200; i++) {
    many += "z" + std::to_string(i);
    many += " 0\n";
  }
  WriteFile(dir + "/v2.txt", many);
  r = RunTamarisk("-train c.txt -read-vocab v2.txt -min-count 0 -output o.txt -threads 0", dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Huffman tree too deep: a word needs a code of 199 digits"), std::string::npos) << r.output;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST(Huffman, FailedScratchAllocationIsReported) {
  // The limit below leaves only 2 MB of fresh address space, so memory that
  // earlier tests freed would satisfy the request when all tests share one
  // process. The threadsafe style runs the child as a fresh process.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Sorted on this thread alone: a thread that has ended leaves its malloc
  // arena behind, whose reserved address space would serve the request.
  SetUpWords(std::vector<long long>(200000, 7), 1);  // about 13 MB of scratch arrays
  EXPECT_EXIT(
      {
        fflush(stdout);  // the fresh process has printed its banner
        dup2(STDERR_FILENO, STDOUT_FILENO);
        long long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (2 << 20);
        setrlimit(RLIMIT_AS, &limit);
        ExitOnError([] { CreateBinaryTree(EditVocabulary()); });
      },
      ::testing::ExitedWithCode(1), "^Memory allocation failed\n$");
  GTEST_FLAG_SET(death_test_style, style);
}
#endif
