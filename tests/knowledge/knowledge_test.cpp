/*
 * Writes small knowledge files, reads them with the synonym, antonym and triplet readers, and
 * compares both the printed statistics and the stored contents with what is expected. Each case
 * gets a fresh `Words`, so word indices are the same from case to case and nothing read earlier
 * can leak in. `Named` and `NamedTriplets` turn stored indices back into words, which lets the
 * tables be written in plain text. The two pair readers share one table of cases. The later tests
 * cover lookups, missing files and the order in which the whole program reads its files.
 */
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "knowledge/knowledge.h"
#include "run/run.h"
#include "test_util.h"
#include "vocab/vocab.h"

using namespace tamarisk;
using namespace tamarisk_test;

namespace {

// The long-field cases set runs of 99 and 150 of the same letter beside it. Cut to 99 letters
// those still differ from these 98, so they must come out as unknown words.
const std::string kLong98(98, 'a');  // as long as a vocabulary word can be

using Lists = std::map<std::string, std::vector<std::string>>;
using Triplets = std::map<std::string, std::vector<std::pair<std::string, int>>>;

// Words a b c d e and a 98-character word, in this index order, with the
// default settings and empty knowledge: a reader's inputs of its own.
struct Words {
  Vocabulary voc;
  Settings st = DefaultSettings();
  Knowledge k;
  Words() {
    AllocateVocab(voc);
    // "</s>" goes in first and takes index 0, so a to e are 1 to 5 and the long word added below
    // is 6.
    for (const char *w : {"</s>", "a", "b", "c", "d", "e"}) AddWordToVocab(voc, w);
    AddWordToVocab(voc, kLong98.c_str());
  }
  ~Words() { ResetVocab(voc); }
  // The destructor resets the vocabulary, so copying is ruled out: each vocabulary keeps exactly
  // one owner.
  Words(const Words &) = delete;
  Words &operator=(const Words &) = delete;

  int Id(const std::string &w) const { return SearchVocab(voc, w.c_str()); }
  // List order and repeats are kept, so file order is part of the comparison: key 1 with the list
  // 2, 4 becomes "a" with "b", "d". A key whose list is empty leaves no entry in the result,
  // because `out` is touched only in the inner loop.
  Lists Named(const std::map<int, WordList> &m) const {
    Lists out;
    for (const auto &[key, list] : m) {
      for (int w : list) out[voc.vocab[key].word].push_back(voc.vocab[w].word);
    }
    return out;
  }
  // Triplets are filed under their tail. The line "a r1 b" comes back as key "b" with the pair
  // ("a", 0), where the number is the relation id and stays a number.
  Triplets NamedTriplets() const {
    Triplets out;
    for (const auto &[tail, list] : k.triplets) {
      for (const auto &[head, rel] : list) out[voc.vocab[tail].word].emplace_back(voc.vocab[head].word, rel);
    }
    return out;
  }
};

// `n` must be at least the length of `s`: the subtraction is unsigned and would wrap to a huge
// count. Equal lengths add nothing, as for 196 spaces plus "a\tb" padded to 199.
std::string Padded(const std::string &s, size_t n) { return s + std::string(n - s.size(), ' '); }

struct PairCase {
  const char *what;
  std::string text;
  Lists want;
  // In order: pairs stored, distinct first words that have a stored pair, and lines whose first
  // word is unknown. "a b" and "a d" give 2, 1, 0. A line with a known first word and an unknown
  // second one adds to none of them.
  std::string stats;  // the three numbers
};

std::vector<PairCase> PairCases() {
  // In the "long fields" row the first and last of five lines are stored. The second and third
  // begin with too long a word and make up the 2 ignored words; the fourth has its long field in
  // second place and is not counted.
  return {
      {"empty file", "", {}, "0, words: 0, ignore words: 0"},
      {"two partners in file order", "a\tb\na\td\n", {{"a", {"b", "d"}}}, "2, words: 1, ignore words: 0"},
      {"a repeated line stored each time", "a\tb\na\tb\na\tb\n", {{"a", {"b", "b", "b"}}},
       "3, words: 1, ignore words: 0"},
      {"one direction per line", "a\tb\nb\ta\n", {{"a", {"b"}}, {"b", {"a"}}}, "2, words: 2, ignore words: 0"},
      {"first word unknown", "x\tb\n", {}, "0, words: 0, ignore words: 1"},
      {"second word unknown", "a\tx\n", {}, "0, words: 0, ignore words: 0"},
      {"third field ignored", "a\tb\tc\n", {{"a", {"b"}}}, "1, words: 1, ignore words: 0"},
      {"two spaces, cr lf", "a  b\r\nc \t\vd\f\n", {{"a", {"b"}}, {"c", {"d"}}}, "2, words: 2, ignore words: 0"},
      {"no final line feed", "a\tb\nc\td", {{"a", {"b"}}, {"c", {"d"}}}, "2, words: 2, ignore words: 0"},
      {"empty and blank lines", "a\tb\n\n \t \nc\n\nc\td\n", {{"a", {"b"}}, {"c", {"d"}}}, "2, words: 2, ignore words: 0"},
      {"same word twice", "e e\n", {{"e", {"e"}}}, "1, words: 1, ignore words: 0"},
      // 250 characters: the first piece of 199 ends in "a\tb", the second
      // starts with "c\td". Read as one line the fields would be a and bc.
      {"long line in pieces", Padded(std::string(196, ' ') + "a\tb", 199) + Padded("c\td", 51) + "\n",
       {{"a", {"b"}}, {"c", {"d"}}}, "2, words: 2, ignore words: 0"},
      // Fields longer than 99 characters are cut and never match.
      {"long fields", kLong98 + "\tb\n" + std::string(99, 'a') + "\tb\n" + std::string(150, 'a') + "\tc\n" +
                          "d\t" + std::string(150, 'a') + "\n" + "d\t" + kLong98 + "\n",
       {{kLong98, {"b"}}, {"d", {kLong98}}}, "2, words: 2, ignore words: 2"},
  };
}

}  // namespace

TEST(SynonymFile, Cases) {
  std::string dir = TempDir();
  for (const PairCase &c : PairCases()) {
    SCOPED_TRACE(c.what);
    // A new object per case: stored pairs would otherwise add up from one case to the next.
    Words t;
    WriteFile(dir + "/syn.txt", c.text);
    testing::internal::CaptureStdout();
    ReadSynonyms(dir + "/syn.txt", t.st, t.voc, t.k);
    // The whole captured output is compared, so the reader may print this one line and nothing
    // else.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "synonyms file total line: " + c.stats + "\n");
    EXPECT_EQ(t.Named(t.k.synonyms), c.want);
    EXPECT_TRUE(t.k.antonyms.empty());
  }
}

// The antonym reader reads the antonym file into `antonyms`, never the
// synonym file.
TEST(AntonymFile, Cases) {
  std::string dir = TempDir();
  {
    for (const PairCase &c : PairCases()) {
      SCOPED_TRACE(c.what);
      Words t;
      // A decoy for the reader below: its pair b, c appears in the results if the wrong file is
      // opened or the wrong table filled.
      WriteFile(dir + "/syn.txt", "b\tc\n");
      WriteFile(dir + "/ant.txt", c.text);
      testing::internal::CaptureStdout();
      ReadAntonyms(dir + "/ant.txt", t.st, t.voc, t.k);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "antonyms file total line: " + c.stats + "\n");
      EXPECT_EQ(t.Named(t.k.antonyms), c.want);
      EXPECT_TRUE(t.k.synonyms.empty());
    }
  }
}

namespace {

struct TripletCase {
  const char *what;
  std::string text;
  // The position in this list is the expected id, so {"r1", "r2"} asks for r1 as 0 and r2 as 1.
  std::vector<std::string> relations;  // by id
  Triplets want;
  std::string stats;
};

}  // namespace

TEST(TripletFile, Cases) {
  // Unlike the pair files, the total here counts lines read, not lines stored: an empty line
  // between two good ones gives 3 with 2 matches. A relation gets its id at its first matched
  // line, so after "a r9 x" and "x r8 b", which match nothing, r2 still starts at 0.
  const TripletCase cases[] = {
      {"empty file", "", {}, {}, "0, relation num: 0, match: 0"},
      {"ids by first use",
       "a r1 b\nc r2 d\na r1 d\n",
       {"r1", "r2"},
       {{"b", {{"a", 0}}}, {"d", {{"c", 1}, {"a", 0}}}},
       "3, relation num: 2, match: 3"},
      {"unmatched lines number nothing",
       "a r9 x\nx r8 b\nc r2 d\n",
       {"r2"},
       {{"d", {{"c", 0}}}},
       "3, relation num: 1, match: 1"},
      {"empty line counted", "a r b\n\nc r d\n", {"r"}, {{"b", {{"a", 0}}}, {"d", {{"c", 0}}}},
       "3, relation num: 1, match: 2"},
      {"no final line feed", "a r b", {"r"}, {{"b", {{"a", 0}}}}, "1, relation num: 1, match: 1"},
      {"same tail, file order", "a r b\nc s b\n", {"r", "s"}, {{"b", {{"a", 0}, {"c", 1}}}},
       "2, relation num: 2, match: 2"},
      {"repeats stored each time, head equal to tail", "a r a\na r a\nb r a\na r a\n", {"r"},
       {{"a", {{"a", 0}, {"a", 0}, {"b", 0}, {"a", 0}}}}, "4, relation num: 1, match: 4"},
      {"four fields, tabs, two fields", "a\tr\tb\tc\nc  r\nd \t s\r e\n", {"r", "s"},
       {{"b", {{"a", 0}}}, {"e", {{"d", 1}}}}, "3, relation num: 2, match: 2"},
      // 250 characters are two lines; read whole, the tail would be "bc".
      {"long line in pieces", Padded(std::string(194, ' ') + "a r b", 199) + Padded("c s d", 51) + "\n",
       {"r", "s"}, {{"b", {{"a", 0}}}, {"d", {{"c", 1}}}}, "2, relation num: 2, match: 2"},
      // A word field is cut to 99 characters and so matches nothing; a
      // relation name of 99 characters is whole.
      {"long fields", std::string(150, 'a') + " r b\na " + std::string(99, 'r') + " b\n",
       {std::string(99, 'r')}, {{"b", {{"a", 0}}}}, "2, relation num: 1, match: 1"},
      {"long relation in an unused line", "x " + std::string(150, 'r') + " b\n", {}, {}, "1, relation num: 0, match: 0"},
  };
  std::string dir = TempDir();
  for (const TripletCase &c : cases) {
    SCOPED_TRACE(c.what);
    Words t;
    WriteFile(dir + "/t.txt", c.text);
    t.k.relation_num = 7;  // the reader starts from 0 itself
    testing::internal::CaptureStdout();
    ReadTriplets(dir + "/t.txt", t.st, t.voc, t.k);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "triplet file total line: " + c.stats + "\n");
    EXPECT_EQ(t.NamedTriplets(), c.want);
    // Fatal on purpose: the loop below indexes `c.relations` up to `relation_num`, and a larger
    // count would run past its end.
    ASSERT_EQ(t.k.relation_num, static_cast<int>(c.relations.size()));
    // Equal sizes in both tables rule out extra entries, such as names from unmatched lines, which
    // the loop over the expected ids would not notice.
    EXPECT_EQ(t.k.relation2id.size(), c.relations.size());
    EXPECT_EQ(t.k.id2relation.size(), c.relations.size());
    for (int id = 0; id < t.k.relation_num; id++) {
      EXPECT_EQ(t.k.id2relation[id], c.relations[id]);
      EXPECT_EQ(t.k.relation2id[c.relations[id]], id);
    }
  }
}

// Cut to 99 bytes, two relation names that differ further on would become
// one relation; the file is refused instead, naming the line.
TEST(TripletFile, LongRelationNameIsRefusedWithItsLine) {
  std::string dir = TempDir();
  Words t;
  const std::string name = std::string(99, 'r');
  WriteFile(dir + "/t.txt", "a " + name + " b\n\nc " + name + "2 d\n");
  // The statement runs in a child process, and its standard error is matched against the pattern.
  // `dup2` sends standard output there too, so the message is seen whichever stream it is printed
  // on.
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        ExitOnError([&] { ReadTriplets(dir + "/t.txt", t.st, t.voc, t.k); });
      },
      ::testing::ExitedWithCode(1), "ERROR: triplet file .*t.txt, line 3: relation name of 100 bytes \\(at most 99\\)");
}

TEST(KnowledgeLookup, FindsListsAndNeverInserts) {
  std::string dir = TempDir();
  Words t;
  WriteFile(dir + "/s.txt", "a\tb\na\tc\n");
  WriteFile(dir + "/n.txt", "b\td\n");
  WriteFile(dir + "/t.txt", "a r c\n");
  // Captured only to keep the three statistics lines out of the test's own output; the text is
  // dropped.
  testing::internal::CaptureStdout();
  ReadTriplets(dir + "/t.txt", t.st, t.voc, t.k);
  ReadSynonyms(dir + "/s.txt", t.st, t.voc, t.k);
  ReadAntonyms(dir + "/n.txt", t.st, t.voc, t.k);
  testing::internal::GetCapturedStdout();

  // The null check is fatal because the next line dereferences the result.
  ASSERT_NE(FindSynonyms(t.k, t.Id("a")), nullptr);
  EXPECT_EQ(*FindSynonyms(t.k, t.Id("a")), (WordList{t.Id("b"), t.Id("c")}));
  ASSERT_NE(FindAntonyms(t.k, t.Id("b")), nullptr);
  EXPECT_EQ(*FindAntonyms(t.k, t.Id("b")), WordList{t.Id("d")});
  ASSERT_NE(FindTriplets(t.k, t.Id("c")), nullptr);
  EXPECT_EQ(*FindTriplets(t.k, t.Id("c")), (TripletList{{t.Id("a"), 0}}));
  // Words without a list and values outside the vocabulary: 0 is "</s>", e is in no file, d is
  // only the second word of an antonym line, then come -1, the size itself (7) and 107. All of
  // them must give null.
  for (long long w : {0LL, static_cast<long long>(t.Id("e")), static_cast<long long>(t.Id("d")), -1LL, t.voc.vocab_size,
                      t.voc.vocab_size + 100}) {
    EXPECT_EQ(FindSynonyms(t.k, w), nullptr) << w;
    EXPECT_EQ(FindTriplets(t.k, w), nullptr) << w;
  }
  EXPECT_EQ(FindAntonyms(t.k, t.Id("a")), nullptr);
  EXPECT_EQ(FindTriplets(t.k, t.Id("a")), nullptr);  // filed under the tail only
  // Checked after the failed lookups: a lookup through `operator[]` would have added an empty list
  // for each missing word.
  EXPECT_EQ(t.k.synonyms.size(), 1u);
  EXPECT_EQ(t.k.antonyms.size(), 1u);
  EXPECT_EQ(t.k.triplets.size(), 1u);
}

TEST(KnowledgeFile, MissingFileEndsTheRun) {
  const struct {
    // The three readers share this signature, which lets one table drive them all.
    void (*read)(const std::string &, const Settings &, const Vocabulary &, Knowledge &);
    const char *message;
  } cases[] = {
      {ReadSynonyms, "^ERROR: synonym file not found: /nonexistent/s.txt\n$"},
      {ReadAntonyms, "^ERROR: antonym file not found: /nonexistent/s.txt\n$"},
      {ReadTriplets, "^ERROR: triplet file not found: /nonexistent/s.txt\n$"},
  };
  for (const auto &c : cases) {
    Words t;
    // The patterns are anchored at both ends, so the error line must be the child's whole output.
    EXPECT_EXIT(
        {
          dup2(STDERR_FILENO, STDOUT_FILENO);
          ExitOnError([&] { c.read("/nonexistent/s.txt", t.st, t.voc, t.k); });
        },
        ::testing::ExitedWithCode(1), c.message);
  }
}

// Through the program: statistics in the order triplets, synonyms, antonyms;
// files without a usable line still raise their flags; no -output, no reading.
TEST(KnowledgeFile, DriverReadsFilesInOrder) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "a b c a b c a b c a b c a b c\n");
  WriteFile(dir + "/t.txt", "");
  WriteFile(dir + "/s.txt", "a\tb\n");
  WriteFile(dir + "/n.txt", "\n\n");
  // The options are given in the reverse of the expected reading order, which shows that the order
  // is fixed by the program and not by the command line.
  const std::string files = "-antonym n.txt -synonym s.txt -triplet t.txt";
  RunResult r = RunTamarisk("-train c.txt -min-count 1 -size 6 -threads 0 -output o.txt " + files, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  // Searched for as one string, so the three lines must follow each other with nothing between
  // them.
  const std::string stats =
      "triplet file total line: 0, relation num: 0, match: 0\n"
      "synonyms file total line: 1, words: 1, ignore words: 0\n"
      "antonyms file total line: 0, words: 0, ignore words: 0\n";
  EXPECT_NE(r.output.find(stats), std::string::npos) << r.output;
  // An empty triplet file still produces both relation files: a header with 0 relations and the
  // size 6 from the command line, and an empty id list.
  EXPECT_EQ(ReadFile(dir + "/relation.vec"), "0 6\n");
  EXPECT_EQ(ReadFile(dir + "/relation2id"), "");

  // The first run left this file behind. It has to go before the second run, or the check that no
  // relation file is written would find the old one.
  unlink((dir + "/relation.vec").c_str());
  r = RunTamarisk("-train c.txt -min-count 1 -save-vocab v.txt " + files, dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.find("file total line"), std::string::npos) << r.output;
  EXPECT_NE(access((dir + "/relation.vec").c_str(), F_OK), 0);

  // A missing knowledge file ends the run with one line.
  r = RunTamarisk("-train c.txt -min-count 1 -threads 0 -output o.txt -synonym s.txt -antonym gone.txt", dir);
  EXPECT_EQ(r.status, 1);
  // The synonym statistics come before the error, so the synonym file was read in full before the
  // missing antonym file stopped the run.
  const std::string last = "synonyms file total line: 1, words: 1, ignore words: 0\n"
                           "ERROR: antonym file not found: gone.txt\n";
  // Guards the subtraction below: with shorter output it would wrap and `substr` would throw
  // instead of showing a readable failure.
  ASSERT_GE(r.output.size(), last.size());
  EXPECT_EQ(r.output.substr(r.output.size() - last.size()), last);
}
