// tamarisk-lexicon -analogies: the sections drawn from the hand-written
// database with exception lists of its own, the rules of the draw on the
// installed database, and the command's file and errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "lexicon/analogies.h"
#include "lexicon/cli.h"
#include "test_util.h"

namespace {

using tamarisk::AnalogySet;
using tamarisk::LexiconOptions;
using tamarisk::WordPair;
using Question = std::array<std::string, 4>;

const std::string kFixture = TAMARISK_SOURCE_DIR "/tests/lexicon/wordnet";

// The fixture with exception lists: "went" and "gone" leave "go" without a
// past tense of its own, "buying" is a participle, not a past.
std::string FixtureWithExceptions(const std::string &noun = "geese goose\nmice mouse\n") {
  const std::string dir = tamarisk_test::TempDir();
  for (const char *f : {"data.noun", "data.verb", "data.adj", "data.adv", "index.noun", "index.verb", "index.adj",
                        "index.adv"})
    tamarisk_test::WriteFile(dir + "/" + f, tamarisk_test::ReadFile(kFixture + "/" + f));
  tamarisk_test::WriteFile(dir + "/noun.exc", noun);
  tamarisk_test::WriteFile(dir + "/verb.exc", "bought buy\nbuying buy\nsold sell\nwent go\ngone go\ngoing go\n");
  tamarisk_test::WriteFile(dir + "/adj.exc", "best good\nbetter good\nworse bad\nworst bad\n");
  return dir;
}

std::map<std::string, std::set<Question>> BySection(const std::vector<AnalogySet> &sets) {
  std::map<std::string, std::set<Question>> out;
  for (const AnalogySet &s : sets) out[s.name].insert(s.questions.begin(), s.questions.end());
  return out;
}

TEST(Analogies, SectionsOfTheFixture) {
  const std::string dir = FixtureWithExceptions();
  const tamarisk::WordnetDatabase db = tamarisk::ReadWordnet(dir);
  const tamarisk::WordnetExceptions exc = tamarisk::ReadWordnetExceptions(dir);
  LexiconOptions o;
  const std::vector<AnalogySet> sets = BuildAnalogies(db, exc, o, 100, 1);
  std::vector<std::string> names;
  for (const AnalogySet &s : sets) names.push_back(s.name);
  // verb-noun (drive, auto) and part-whole (wheel, car or auto) have one
  // pair each: no question.
  EXPECT_EQ(names, (std::vector<std::string>{"adjective-adverb", "noun-plural", "verb-past", "adjective-comparative",
                                             "adjective-superlative", "antonym"}));
  auto both = [](Question q) {
    return std::set<Question>{q, {q[2], q[3], q[0], q[1]}};
  };
  std::map<std::string, std::set<Question>> got = BySection(sets);
  EXPECT_EQ(got["adjective-adverb"], both({"good", "well", "bad", "badly"}));
  EXPECT_EQ(got["noun-plural"], both({"goose", "geese", "mouse", "mice"}));
  EXPECT_EQ(got["verb-past"], both({"buy", "bought", "sell", "sold"}));
  EXPECT_EQ(got["adjective-comparative"], both({"good", "better", "bad", "worse"}));
  EXPECT_EQ(got["adjective-superlative"], both({"good", "best", "bad", "worst"}));
  // Four antonym pairs, each once whichever word points: every ordered
  // couple of two different pairs.
  const AnalogySet &antonym = sets.back();
  std::set<std::set<std::string>> pairs;
  for (const WordPair &p : antonym.pairs) pairs.insert({p.first, p.second});
  EXPECT_EQ(pairs, (std::set<std::set<std::string>>{
                       {"good", "bad"}, {"goodness", "badness"}, {"buy", "sell"}, {"well", "badly"}}));
  EXPECT_EQ(got["antonym"].size(), 12u);

  // A vocabulary without "mice" leaves one plural pair: no section.
  const std::unordered_set<std::string> vocabulary = {"goose", "geese", "mouse", "good", "well", "bad", "badly"};
  o.vocabulary = &vocabulary;
  got = BySection(BuildAnalogies(db, exc, o, 100, 1));
  EXPECT_EQ(got.count("noun-plural"), 0u);
  EXPECT_EQ(got["adjective-adverb"], both({"good", "well", "bad", "badly"}));
}

// On the installed database: a section's pairs share no word, its
// questions couple two different pairs of it, come once each and stay
// within the limit, and the same seed draws the same questions.
TEST(Analogies, DrawRulesOnTheInstalledDatabase) {
  const std::string dir = "/usr/share/wordnet";
  if (access((dir + "/verb.exc").c_str(), R_OK) != 0) GTEST_SKIP() << "no WordNet database at " << dir;
  const tamarisk::WordnetDatabase db = tamarisk::ReadWordnet(dir);
  const tamarisk::WordnetExceptions exc = tamarisk::ReadWordnetExceptions(dir);
  const LexiconOptions o;
  const size_t limit = 300;
  const std::vector<AnalogySet> sets = BuildAnalogies(db, exc, o, limit, 7);
  EXPECT_EQ(sets.size(), 10u);
  for (const AnalogySet &s : sets) {
    SCOPED_TRACE(s.name);
    std::set<std::string> words;
    std::set<WordPair> pairs(s.pairs.begin(), s.pairs.end());
    for (const WordPair &p : s.pairs) {
      EXPECT_TRUE(words.insert(p.first).second) << p.first;
      EXPECT_TRUE(words.insert(p.second).second) << p.second;
    }
    EXPECT_EQ(s.questions.size(), std::min(limit, s.pairs.size() * (s.pairs.size() - 1)));
    std::set<Question> seen;
    std::map<WordPair, int> asked;
    for (const Question &q : s.questions) {
      const WordPair a{q[0], q[1]}, b{q[2], q[3]};
      EXPECT_TRUE(pairs.count(a) && pairs.count(b) && a != b) << q[0] << " " << q[1] << " " << q[2] << " " << q[3];
      EXPECT_TRUE(seen.insert(q).second);
      ++asked[a];
    }
    // Each pair asks at most once more than any other.
    int low = INT_MAX, high = 0;
    for (const auto &[p, n] : asked) low = std::min(low, n), high = std::max(high, n);
    if (!asked.empty()) {
      EXPECT_LE(high - low, 1);
    }
  }
  std::map<std::string, std::set<WordPair>> pairs;
  for (const AnalogySet &s : sets) pairs[s.name].insert(s.pairs.begin(), s.pairs.end());
  EXPECT_TRUE(pairs["verb-past"].count({"buy", "bought"}));
  EXPECT_TRUE(pairs["noun-plural"].count({"goose", "geese"}));
  EXPECT_TRUE(pairs["adjective-comparative"].count({"bad", "worse"}));
  EXPECT_TRUE(pairs["adjective-superlative"].count({"bad", "worst"}));
  EXPECT_FALSE(pairs["verb-past"].count({"go", "went"}));  // went and gone: which is the past?
  const std::vector<AnalogySet> again = BuildAnalogies(db, exc, o, limit, 7);
  ASSERT_EQ(again.size(), sets.size());
  for (size_t i = 0; i < sets.size(); ++i) EXPECT_EQ(again[i].questions, sets[i].questions) << sets[i].name;
}

struct LexiconRun {
  int status;
  std::string err;
};

LexiconRun Lexicon(const std::vector<std::string> &args) {
  tamarisk::tool::CollectingSink sink("tamarisk-lexicon");
  testing::internal::CaptureStdout();
  const int status = tamarisk::RunLexicon(args, sink);
  testing::internal::GetCapturedStdout();
  return {status, sink.Text()};
}

TEST(AnalogiesCommand, WritesSectionsAndRefusesBadInput) {
  const std::string dir = FixtureWithExceptions();
  const std::string out = tamarisk_test::TempDir() + "/questions.txt";
  LexiconRun r = Lexicon({"-wordnet", dir, "-analogies", out, "-analogy-size", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("analogies: 6 questions in 6 sections\n  adjective-adverb: 1 questions from 2 pairs\n"),
            std::string::npos)
      << r.err;
  const std::string text = tamarisk_test::ReadFile(out);
  EXPECT_EQ(text.rfind(": adjective-adverb\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n: noun-plural\n"), std::string::npos) << text;
  // Every other line: four words.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line[0] == ':') continue;
    std::istringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
    EXPECT_EQ(w.size(), 4u) << line;
  }

#ifdef EVAL_BINARY
  // tamarisk-eval reads the file: a section per name, every question
  // covered by vectors of all its words.
  std::string vectors = "20 3\n";
  int i = 0;
  for (const char *w : {"good", "well", "bad", "badly", "goose", "geese", "mouse", "mice", "buy", "bought", "sell",
                        "sold", "better", "worse", "best", "worst", "goodness", "badness", "x", "y"})
    vectors += std::string(w) + " " + std::to_string(1 + i % 3) + " " + std::to_string(i + 1) + " 1\n", ++i;
  const std::string vec = tamarisk_test::WriteFile(tamarisk_test::TempDir() + "/v.txt", vectors);
  auto eval = tamarisk_test::RunShell("'" EVAL_BINARY "' -vectors '" + vec + "' -analogy '" + out + "' 2>/dev/null");
  EXPECT_EQ(eval.status, 0);
  for (const char *row : {"\nadjective-adverb  ", "\nnoun-plural  ", "\nantonym  "})
    EXPECT_NE(eval.output.find(row), std::string::npos) << row << eval.output;
  EXPECT_TRUE(std::regex_search(eval.output, std::regex("\nall +6 +6 "))) << eval.output;
#endif

  const std::string cut = FixtureWithExceptions();
  unlink((cut + "/verb.exc").c_str());
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-wordnet", FixtureWithExceptions("geese goose\nmice\n"), "-analogies", out}, "noun.exc:2: not an 'inflected base' line"},
      {{"-wordnet", cut, "-analogies", out}, "cannot read " + cut + "/verb.exc"},
      {{"-wordnet", dir, "-analogies", out, "-analogy-size", "0"}, "-analogy-size"},
      {{"-wordnet", dir, "-analogies", dir + "/noun.exc"}, "-analogies names the same file as -wordnet"},
  };
  for (const Case &c : cases) {
    LexiconRun bad = Lexicon(c.args);
    EXPECT_EQ(bad.status, 1) << c.message;
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
  }
}

}  // namespace
