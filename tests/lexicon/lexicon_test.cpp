// tamarisk-lexicon: the data-file parser, the pairs and triplets drawn from a
// hand-written database (tests/lexicon/wordnet), the held-out split, the
// command's files and messages, and a few facts of the installed database.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "lexicon/cli.h"
#include "lexicon/lexicon.h"
#include "lexicon/wordnet.h"
#include "test_util.h"

namespace {

using tamarisk::BuildLexicon;
using tamarisk::LexiconOptions;
using tamarisk::Triplet;
using tamarisk::WordPair;
using tamarisk_test::Exists;
using tamarisk_test::ReadFile;
using Pairs = std::vector<WordPair>;

// Built from the source directory at compile time, so the tests find the database from whatever
// directory they are run in.
const std::string kFixture = TAMARISK_SOURCE_DIR "/tests/lexicon/wordnet";

// Read once, at the first call, and shared by the tests as a constant. Because the reading happens
// inside a function, an error in it is thrown in the test that asked for the database and not
// before `main`.
const tamarisk::WordnetDatabase &Fixture() {
  static const tamarisk::WordnetDatabase db = tamarisk::ReadWordnet(kFixture);
  return db;
}

// `err` holds the text of the sink, not standard error, which `Lexicon` requires to be empty.
struct LexiconRun {
  int status;
  std::string out, err;
};

// The usage goes to standard output, every message to the sink: both are
// caught, and nothing may reach standard error.
LexiconRun Lexicon(const std::vector<std::string> &args) {
  // The name given to the sink is the prefix of its messages; the tests of bad input look for
  // "tamarisk-lexicon: " at the start.
  tamarisk::tool::CollectingSink sink("tamarisk-lexicon");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = tamarisk::RunLexicon(args, sink);
  // Both captures are ended before anything is checked, so a failure report is not swallowed by a
  // capture that is still running.
  const std::string standard_out = testing::internal::GetCapturedStdout();
  const std::string standard_err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(standard_err, "");
  return {status, standard_out, sink.Text()};
}

TEST(WordnetParse, SynsetLineFields) {
  // The line holds an offset, a lexicographer file number, the synset type, a word count, word and
  // lex_id pairs, a pointer count, the pointers, and the gloss after the bar. The letter passed
  // along names the data file, and the adjective file 'a' accepts type 's' as well.
  tamarisk::WordnetSynset s;
  std::string error;
  ASSERT_TRUE(tamarisk::ParseSynsetLine(
      "00002003 00 s 02 awful 0 dreadful(p) 1 002 & 00002001 a 0000 ! 00000009 s 020a | very bad", 'a', &s, &error))
      << error;
  EXPECT_EQ(s.offset, 2003u);
  EXPECT_EQ(s.type, 's');
  // The marker "(p)" is grammar, not spelling, and is cut off; left on, "dreadful(p)" would never
  // equal the word in other files.
  EXPECT_EQ(s.words, (std::vector<std::string>{"awful", "dreadful"}));
  ASSERT_EQ(s.pointers.size(), 2u);
  EXPECT_EQ(s.pointers[0].symbol, "&");
  // Source and target 0000 mean that the pointer joins the whole synsets and not single words.
  EXPECT_EQ(s.pointers[0].source, 0);
  EXPECT_EQ(s.pointers[1].pos, 'a');  // a satellite lives in the adjective file
  EXPECT_EQ(s.pointers[1].offset, 9u);
  // The field 020a is two hexadecimal numbers: source word 02 is 2 and target word 0a is 10. The
  // target is not checked here, since a single line cannot tell how many words the other synset
  // has.
  EXPECT_EQ(s.pointers[1].source, 2);
  EXPECT_EQ(s.pointers[1].target, 10);

  // Hexadecimal word count, verb frames, a bar inside the gloss.
  ASSERT_TRUE(tamarisk::ParseSynsetLine("00000001 29 v 0b a 0 b 0 c 0 d 0 e 0 f 0 g 0 h 0 i 0 j 0 k 0 000 "
                                        "02 + 01 00 + 02 0b | x | y",
                                        'v', &s, &error))
      << error;
  // 0b is 11 in hexadecimal, for the words a to k. The same `s` held two words from the first
  // parse, so 11 and not 13 also shows that the parser clears what it is given.
  EXPECT_EQ(s.words.size(), 11u);

  // False has two meanings, told apart by the error text: empty for a line to skip, filled for a
  // damaged one. A caller has to look at both.
  EXPECT_FALSE(tamarisk::ParseSynsetLine("  1 This software and database", 'n', &s, &error));
  EXPECT_EQ(error, "") << "licence lines are skipped, not errors";
}

TEST(WordnetParse, MalformedLinesSayWhy) {
  // Each row breaks one thing, roughly in the order of the fields on a line. Word count 03 with
  // two words is too few; 0100 names a source word but no target word; 0201 names word 2 of a
  // synset that has one; two verb frames are announced where only one follows.
  struct Case {
    const char *line;
    char file;
    const char *reason;
  } cases[] = {
      {"", 'n', "offset"},
      {"0000x100 06 n 01 car 0 000 | g", 'n', "offset"},
      {"00000100 06 v 01 car 0 000 | g", 'n', "synset type"},
      {"00000100 06 s 01 car 0 000 | g", 'n', "synset type"},
      {"00000100 06 n 00 000 | g", 'n', "word count"},
      {"00000100 06 n 03 car 0 auto 0 | g", 'n', "fewer words"},
      {"00000100 06 n 01 car x 000 | g", 'n', "lex_id"},
      {"00000100 06 n 01 car 0 002 @ 00000200 n 0000 | g", 'n', "pointers"},
      {"00000100 06 n 01 car 0 001 @ 00000200 q 0000 | g", 'n', "part of speech"},
      {"00000100 06 n 01 car 0 001 @ 00000200 n 000 | g", 'n', "source/target"},
      {"00000100 06 n 01 car 0 001 @ 00000200 n 0100 | g", 'n', "half zero"},
      {"00000100 06 n 01 car 0 001 @ 00000200 n 0201 | g", 'n', "beyond"},
      {"00000100 06 n 01 car 0 000 no gloss", 'n', "gloss"},
      {"00000100 06 n 01 car 0 000", 'n', "gloss"},
      {"00000100 40 v 01 go 0 000 01 - 02 00 | g", 'v', "frame"},
      {"00000100 40 v 01 go 0 000 02 + 02 00 | g", 'v', "frame"},
      // A tab or other control byte in a word would break the tab-separated
      // output lines.
      {"00000100 06 n 02 car 0 au\tto 0 000 | g", 'n', "control character"},
      {"00000100 06 n 01 c\x01ar 0 000 | g", 'n', "control character"},
  };
  // The synset and the error are new for each row, so a reason found below cannot be left over
  // from the row before.
  for (const Case &c : cases) {
    tamarisk::WordnetSynset s;
    std::string error;
    EXPECT_FALSE(tamarisk::ParseSynsetLine(c.line, c.file, &s, &error)) << c.line;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.line << " -> " << error;
  }
}

TEST(WordnetRead, FixtureDatabase) {
  const tamarisk::WordnetDatabase &db = Fixture();
  EXPECT_EQ(db.synsets.size(), 18u);
  // The key is the file letter together with the offset. This synset has type 's' but is found
  // under 'a', the file it is stored in.
  const tamarisk::WordnetSynset *fine = db.Find('a', 279);
  ASSERT_NE(fine, nullptr);
  EXPECT_EQ(fine->type, 's');
  EXPECT_EQ(fine->words, (std::vector<std::string>{"fine", "superb"}));
  EXPECT_EQ(db.Find('n', 279), nullptr) << "offsets are per file";
}

// `text` without the line that starts with `start`.
std::string Without(const std::string &text, const std::string &start) {
  // The line feed in the search ties `start` to the beginning of a line, and adding 1 steps over
  // it. When nothing is found, `npos` plus 1 is 0, and the first line is the one removed.
  const size_t at = text.find("\n" + start) + 1;
  // The line to be removed must end in a line feed, since the rest of the text is taken from just
  // after it.
  return text.substr(0, at) + text.substr(text.find('\n', at) + 1);
}

// Copies of the fixture with one file changed.
std::string FixtureWith(const std::string &file, const std::string &content) {
  std::string dir = tamarisk_test::TempDir();
  for (const char *f : {"data.noun", "data.verb", "data.adj", "data.adv", "index.noun", "index.verb", "index.adj",
                        "index.adv"})
    tamarisk_test::WriteFile(dir + "/" + f, tamarisk_test::ReadFile(kFixture + "/" + f));
  // Empty content means that the file is missing, so this helper cannot make a copy with an empty
  // file.
  if (content.empty())
    unlink((dir + "/" + file).c_str());
  else
    tamarisk_test::WriteFile(dir + "/" + file, content);
  return dir;
}

// A copy of the fixture whose `file` is a symbolic link to `target`.
std::string FixtureLinking(const std::string &file, const std::string &target) {
  // `FixtureWith` with empty content deletes the copied file first; `symlink` fails when the name
  // already exists.
  const std::string dir = FixtureWith(file, "");
  EXPECT_EQ(symlink(target.c_str(), (dir + "/" + file).c_str()), 0);
  return dir;
}

TEST(WordnetRead, DamagedDatabaseStops) {
  std::string noun = tamarisk_test::ReadFile(kFixture + "/data.noun");
  struct Case {
    std::string dir, message;
  } cases[] = {
      {"/nonexistent/wordnet", "no WordNet database at /nonexistent/wordnet"},
      {kFixture + "/data.noun", "is not a directory"},
      {FixtureWith("data.adv", ""), "data.adv: No such file"},
      // Line 4 of data.noun loses its gloss bar: the file and line are named.
      {FixtureWith("data.noun", noun.substr(0, noun.find(" | a means")) + "\n"), "data.noun:4: no gloss bar"},
      {FixtureWith("data.adv", "00000000 02 r 01 well 0 001 ! 00003999 r 0101 | x\n"), "missing synset 3999"},
      {FixtureWith("data.adv", "00000000 02 r 01 well 0 001 \\ 00000092 a 0102 | x\n"), "word 2 of a smaller synset"},
      {FixtureWith("data.adv", "00000000 02 r 01 well 0 000 | x\n00000000 02 r 01 ill 0 000 | y\n"),
       "data.adv:2: synset offset given twice"},
      // Offsets are byte offsets: a deleted line shows in the next one.
      {FixtureWith("data.noun", Without(noun, "00000155 ")),
       "data.noun:3: synset 291 is at byte 155: a line before it is missing or changed"},
      {FixtureWith("data.adv", "00000000 02 r 01 well 0 000 | x\n00000099 02 r 01 ill 0 000 | y\n"),
       "data.adv:2: synset 99 is at byte 32"},
      // A file of licence lines only (or none) would give a lexicon without
      // that part of speech, unnoticed.
      {FixtureWith("data.verb", "  1 licence only\n"), "data.verb holds no records"},
      // A device or a folder is refused before reading: /dev/zero is one
      // endless line, which ran out of memory and was called a read error.
      {FixtureLinking("data.noun", "/dev/zero"), "data.noun: not a regular file"},
      {FixtureLinking("data.verb", "/tmp"), "data.verb: not a regular file"},
  };
  for (const Case &c : cases) {
    // Caught by hand and not with `EXPECT_THROW`, because the message matters. Returning normally
    // is reported as a failure, and an exception of another type escapes and fails the test.
    try {
      tamarisk::ReadWordnet(c.dir);
      ADD_FAILURE() << c.dir << " was read";
    } catch (const tamarisk::LexiconError &e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(LexiconBuild, SynonymsShareASynset) {
  // buy and sell share a synset but are antonyms: they stay antonyms only.
  LexiconOptions o;
  // With the default options words are lower-cased and those of several parts are left out, so
  // "Conveyance" appears as "conveyance" and "motor_car" does not appear. The smaller word comes
  // first in a pair, and the list is sorted.
  tamarisk::Lexicon lex = BuildLexicon(Fixture(), o);
  EXPECT_EQ(lex.synonyms, (Pairs{{"auto", "car"}, {"awful", "dreadful"}, {"buy", "purchase"}, {"conveyance", "vehicle"},
                                 {"fine", "superb"}, {"good", "goodness"}}));
  // The one pair is buy and sell: it is taken out of the synonyms and counted here, and the next
  // check finds it among the antonyms.
  EXPECT_EQ(lex.synonyms_also_antonyms, 1u);
  EXPECT_NE(std::find(lex.antonyms.begin(), lex.antonyms.end(), WordPair("buy", "sell")), lex.antonyms.end());

  // Now auto, car and motor_car give all three of their pairs. With case kept, "Conveyance" sorts
  // before every lower-case word, since the comparison goes by bytes.
  o.multiword = true;
  o.lower = false;
  EXPECT_EQ(BuildLexicon(Fixture(), o).synonyms,
            (Pairs{{"Conveyance", "vehicle"}, {"auto", "car"}, {"auto", "motor_car"}, {"awful", "dreadful"},
                   {"buy", "purchase"}, {"car", "motor_car"}, {"fine", "superb"}, {"good", "goodness"}}));

  std::unordered_set<std::string> vocab = {"car", "auto", "vehicle", "conveyance", "good", "superb"};
  // Back to the defaults; otherwise the two settings changed above would still apply.
  o = LexiconOptions();
  // The options hold only a pointer, so the set has to outlive each build that uses it. Both words
  // of a pair must be in it: good and superb are, but their partners goodness and fine are not, so
  // neither gives a pair.
  o.vocabulary = &vocab;
  EXPECT_EQ(BuildLexicon(Fixture(), o).synonyms, (Pairs{{"auto", "car"}, {"conveyance", "vehicle"}}));
}

TEST(LexiconBuild, AntonymsDirectAndIndirect) {
  LexiconOptions o;
  Pairs direct = {{"bad", "good"}, {"badly", "well"}, {"badness", "goodness"}, {"buy", "sell"}};
  // Each opposition is listed once, smaller word first, whichever of the two words carries the
  // pointer.
  EXPECT_EQ(BuildLexicon(Fixture(), o).antonyms, direct);

  // Satellites take the antonym of their head: fine and superb are opposed
  // to bad; purchase stays out, since the verb pointer is lexical.
  o.indirect_antonyms = true;
  Pairs with = direct;
  // Four pairs are added: bad with the satellites of good, and good with the satellites of bad.
  // Satellites are not opposed to each other, so awful and fine make no pair.
  for (WordPair p : Pairs{{"bad", "fine"}, {"bad", "superb"}, {"awful", "good"}, {"dreadful", "good"}}) with.push_back(p);
  // The lists from `BuildLexicon` are sorted, so the expected one has to be sorted again after the
  // additions.
  std::sort(with.begin(), with.end());
  EXPECT_EQ(BuildLexicon(Fixture(), o).antonyms, with);

  // The head's words need not be kept themselves.
  std::unordered_set<std::string> vocab = {"superb", "bad"};
  o.vocabulary = &vocab;
  // superb reaches bad by way of good, which this vocabulary does not hold: the word filter looks
  // at the two ends of a pair and not at the path between them.
  EXPECT_EQ(BuildLexicon(Fixture(), o).antonyms, (Pairs{{"bad", "superb"}}));
}

TEST(LexiconBuild, TripletsFollowPointerDirection) {
  LexiconOptions o;
  o.relations = tamarisk::ParseRelationList("default");
  // A pointer between synsets links every kept word on one side with every kept word on the other:
  // auto and car times conveyance and vehicle make four hypernym rows. No inverse is made up where
  // the database has none: buy entails pay, but no row starts with pay.
  std::vector<Triplet> expected = {
      {"auto", "hypernym", "conveyance"},    {"auto", "hypernym", "vehicle"},
      {"auto", "part_meronym", "wheel"},     {"awful", "similar_to", "bad"},
      {"bad", "similar_to", "awful"},        {"bad", "similar_to", "dreadful"},
      {"buy", "entailment", "pay"},          {"car", "hypernym", "conveyance"},
      {"car", "hypernym", "vehicle"},        {"car", "part_meronym", "wheel"},
      {"conveyance", "hypernym", "entity"},  {"conveyance", "hyponym", "auto"},
      {"conveyance", "hyponym", "car"},      {"dreadful", "similar_to", "bad"},
      {"entity", "hyponym", "conveyance"},   {"entity", "hyponym", "vehicle"},
      {"fine", "similar_to", "good"},        {"good", "similar_to", "fine"},
      {"good", "similar_to", "superb"},      {"purchase", "entailment", "pay"},
      {"superb", "similar_to", "good"},      {"vehicle", "hypernym", "entity"},
      {"vehicle", "hyponym", "auto"},        {"vehicle", "hyponym", "car"},
      {"wheel", "part_holonym", "auto"},     {"wheel", "part_holonym", "car"},
  };
  EXPECT_EQ(BuildLexicon(Fixture(), o).triplets, expected);

  // Lexical pointers link only the words they name.
  o.relations = tamarisk::ParseRelationList("derivation,pertainym");
  // Neither relation belongs to the default list, so both have to be asked for by name. Pertainym
  // goes from the adverb to its adjective, with no row back.
  EXPECT_EQ(BuildLexicon(Fixture(), o).triplets,
            (std::vector<Triplet>{{"auto", "derivation", "drive"},
                                  {"badly", "pertainym", "bad"},
                                  {"drive", "derivation", "auto"},
                                  {"well", "pertainym", "good"}}));
}

TEST(LexiconBuild, MostFrequentSensesOnly) {
  tamarisk::WordnetSenses senses = tamarisk::ReadWordnetSenses(kFixture);
  // The rank is the position, from 1, of the synset on the word's index line, and 0 when that line
  // does not list it. Part of speech is part of the question, so auto asked as a verb gives 0 as
  // well.
  EXPECT_EQ(senses.Rank('n', "auto", 696), 1);
  EXPECT_EQ(senses.Rank('n', "auto", 155), 2);
  EXPECT_EQ(senses.Rank('n', "auto", 291), 0);
  EXPECT_EQ(senses.Rank('v', "auto", 155), 0);
  EXPECT_EQ(senses.Rank('a', "fine", 279), 1) << "satellites are indexed under the adjectives";

  // auto's car sense is its second: with one sense it leaves car's synset.
  LexiconOptions o;
  // A pointer again: `senses` has to stay alive through both builds below.
  o.senses = &senses;
  o.relations = {"hypernym"};
  o.max_senses = 2;
  tamarisk::Lexicon two = BuildLexicon(Fixture(), o);
  // Synset 155, shared with car, is rank 2 for auto and so falls outside a limit of 1. car itself
  // stays in it.
  o.max_senses = 1;
  tamarisk::Lexicon one = BuildLexicon(Fixture(), o);
  EXPECT_EQ(two.synonyms.front(), WordPair("auto", "car"));
  EXPECT_EQ(one.synonyms.front(), WordPair("awful", "dreadful"));
  // Exactly one pair is lost, auto with car, and the list then starts at awful and dreadful.
  EXPECT_EQ(one.synonyms.size() + 1, two.synonyms.size());
  EXPECT_EQ(one.triplets.front(), (Triplet{"car", "hypernym", "conveyance"}));
  // Two rows are lost, auto to conveyance and auto to vehicle; the same two rows for car remain
  // and now come first.
  EXPECT_EQ(one.triplets.size() + 2, two.triplets.size());
}

TEST(WordnetParse, IndexLines) {
  std::string lemma, error;
  std::vector<uint32_t> offsets;
  // After the word and its part of speech come 3 synsets, 2 pointer symbols with the symbols
  // themselves, 3 senses, 2 tagged senses, and then the offsets. Trailing blanks are accepted.
  ASSERT_TRUE(tamarisk::ParseIndexLine("stand v 3 2 ! ; 3 2 01546129 02611373 00000007  ", 'v', &lemma, &offsets,
                                       &error))
      << error;
  EXPECT_EQ(lemma, "stand");
  // The order must be kept as it stands on the line, because the sense rank is read from it;
  // sorting would put 7 first.
  EXPECT_EQ(offsets, (std::vector<uint32_t>{1546129, 2611373, 7}));
  // The same convention as for data lines: false with an empty error means skip.
  EXPECT_FALSE(tamarisk::ParseIndexLine("  2 notice", 'v', &lemma, &offsets, &error));
  EXPECT_EQ(error, "");
  // In turn: two offsets where three are announced, a noun line in the verb index, no synsets at
  // all, a count that is no number, an offset with a letter in it, and a line that stops after the
  // part of speech.
  for (const char *bad : {"stand v 3 2 ! ; 3 2 01546129 02611373", "stand n 1 0 1 0 00000001", "stand v 0 0 0 0",
                          "stand v 1 x 1 0 00000001", "stand v 1 0 1 0 0000000x", "stand v"}) {
    EXPECT_FALSE(tamarisk::ParseIndexLine(bad, 'v', &lemma, &offsets, &error)) << bad;
    EXPECT_NE(error, "") << bad;
  }
}

TEST(LexiconBuild, RelationLists) {
  // The empty item between two commas is passed over, and the order in the text does not matter
  // since the result is a set.
  EXPECT_EQ(tamarisk::ParseRelationList("hyponym,,hypernym"), (std::set<std::string>{"hypernym", "hyponym"}));
  EXPECT_EQ(tamarisk::ParseRelationList("all").size(), tamarisk::WordnetRelations().size());
  std::set<std::string> defaults = tamarisk::ParseRelationList("default");
  EXPECT_TRUE(defaults.count("hypernym") && !defaults.count("antonym") && !defaults.count("derivation"));
  EXPECT_THROW(tamarisk::ParseRelationList("hypernym,kind_of"), tamarisk::LexiconError);
  // Every relation is named once, and every name maps back to its symbol.
  std::set<std::string> names;
  for (const tamarisk::WordnetRelation &r : tamarisk::WordnetRelations()) {
    // `insert` reports false for a name already seen, which is how a repeated name is caught.
    EXPECT_TRUE(names.insert(r.name).second) << r.name;
    // This also catches a symbol listed twice: the lookup gives one name per symbol, so one of the
    // two entries would not match.
    EXPECT_STREQ(tamarisk::RelationName(r.symbol), r.name);
  }
  EXPECT_EQ(tamarisk::RelationName("?"), nullptr);
}

TEST(LexiconHoldOut, SplitsPairsReproducibly) {
  Pairs pairs;
  // 101 pairs so that the share does not come out even: 0.2 of them is 20.2, and 20 are held out,
  // which leaves 81.
  for (int i = 0; i < 101; ++i) pairs.push_back({"a" + std::to_string(i), "b" + std::to_string(i)});
  tamarisk::PairSplit s = tamarisk::HoldOut(pairs, 0.2, 7);
  EXPECT_EQ(s.held_out.size(), 20u);
  EXPECT_EQ(s.kept.size(), 81u);
  // Both sides joined and sorted must equal the sorted input. A pair lost, or put on both sides,
  // would make the lists differ.
  Pairs all = s.kept;
  all.insert(all.end(), s.held_out.begin(), s.held_out.end());
  std::sort(all.begin(), all.end());
  Pairs sorted = pairs;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(all, sorted) << "every pair lands on exactly one side";
  // Order here means the position in `pairs`, not the alphabet: "a10" sorts before "a2", so a
  // plain sorted check would reject the right answer.
  EXPECT_TRUE(std::is_sorted(s.kept.begin(), s.kept.end(), [&](const WordPair &x, const WordPair &y) {
    return std::find(pairs.begin(), pairs.end(), x) < std::find(pairs.begin(), pairs.end(), y);
  })) << "the kept pairs keep their order";
  // The seed alone decides the draw: the same one must give the same pairs in the same order, and
  // 8 instead of 7 another selection.
  EXPECT_EQ(tamarisk::HoldOut(pairs, 0.2, 7).held_out, s.held_out);
  EXPECT_NE(tamarisk::HoldOut(pairs, 0.2, 8).held_out, s.held_out);
  EXPECT_TRUE(tamarisk::HoldOut(pairs, 0, 7).held_out.empty());
  EXPECT_TRUE(tamarisk::HoldOut({}, 0.5, 7).held_out.empty());
}

TEST(LexiconVocabulary, ReadsSavedVocabularies) {
  std::string dir = tamarisk_test::TempDir();
  // Line ends of both kinds and a count of 0 are accepted, and "</s>" is kept like other words.
  std::string ok = tamarisk_test::WriteFile(dir + "/ok", "</s> 12\ngood 3\r\nbad 0\n");
  tamarisk::tool::CollectingSink sink("tamarisk-lexicon");
  EXPECT_EQ(tamarisk::ReadVocabularyWords(sink, ok), (std::vector<std::string>{"</s>", "good", "bad"}));
  // A byte-order mark must not become part of the first word (which then
  // matched no lemma and was lost without a word).
  std::string marked = tamarisk_test::WriteFile(dir + "/marked", "\xEF\xBB\xBFgood 3\nbad 0\n");
  EXPECT_EQ(tamarisk::ReadVocabularyWords(sink, marked), (std::vector<std::string>{"good", "bad"}));
  // The sink has been in use since the first file, so comparing its whole text also shows that the
  // plain file raised no message.
  EXPECT_EQ(sink.Text(), "tamarisk-lexicon: " + marked + ": a UTF-8 byte-order mark at the start, skipped\n");
  // A damaged line stops the reading and is named by its number. An empty line is not skipped:
  // like one that has a count but no word, or two counts, it is refused.
  struct Case {
    const char *content, *message;
  } cases[] = {
      {"", "holds no words"},
      {"</s> 12\ngood\n", ":2: not a 'word count' line"},
      {"</s> 12\ngood 3x\n", ":2: not a 'word count' line"},
      {"</s> 12\ngood -3\n", ":2:"},
      {" 12\n", ":1:"},
      {"good 3 4\n", ":1:"},
      {"\n", ":1:"},
  };
  for (const Case &c : cases) {
    std::string path = tamarisk_test::WriteFile(dir + "/bad", c.content);
    try {
      tamarisk::ReadVocabularyWords(sink, path);
      ADD_FAILURE() << "read: " << c.content;
    } catch (const tamarisk::LexiconError &e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(tamarisk::ReadVocabularyWords(sink, dir + "/none"), tamarisk::LexiconError);
}

TEST(LexiconCommand, WritesTrainerFiles) {
  std::string dir = tamarisk_test::TempDir();
  // Ten words, the sentence end included. awful, dreadful, sell and entity are missing on purpose,
  // so the pairs and triplets that need them drop out of the files below.
  std::string vocab = tamarisk_test::WriteFile(
      dir + "/vocab", "</s> 9\ncar 5\nauto 5\nvehicle 4\nconveyance 4\ngood 3\nbad 3\nfine 2\nsuperb 2\nwheel 2\n");
  LexiconRun r = Lexicon({"-wordnet", kFixture, "-vocab", vocab, "-synonym", dir + "/syn", "-antonym", dir + "/ant",
                   "-triplet", dir + "/tri", "-relations", "hypernym,part_holonym", "-indirect-antonyms", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Each pair is written twice, once in each direction, because the trainer's pair reader stores
  // only the direction a line gives.
  EXPECT_EQ(tamarisk_test::ReadFile(dir + "/syn"),
            "auto\tcar\ncar\tauto\nconveyance\tvehicle\nvehicle\tconveyance\nfine\tsuperb\nsuperb\tfine\n");
  // fine and superb stand against bad only because indirect antonyms are switched on; the one
  // direct pair left by the vocabulary is bad and good.
  EXPECT_EQ(tamarisk_test::ReadFile(dir + "/ant"),
            "bad\tfine\nfine\tbad\nbad\tgood\ngood\tbad\nbad\tsuperb\nsuperb\tbad\n");
  // Triplets are written once, in their own direction. wheel comes first in its rows because the
  // part points to the whole.
  EXPECT_EQ(tamarisk_test::ReadFile(dir + "/tri"),
            "auto\thypernym\tconveyance\nauto\thypernym\tvehicle\ncar\thypernym\tconveyance\ncar\thypernym\tvehicle\n"
            "wheel\tpart_holonym\tauto\nwheel\tpart_holonym\tcar\n");
  EXPECT_FALSE(Exists(dir + "/syn.heldout")) << "nothing held out without -holdout";

  // A device is written to, not replaced by a file; a full one fails the run.
  if (access("/dev/full", W_OK) == 0) {
    // A link in the test's own directory leads to the device, so a file put in place of the output
    // would replace the link and not the device.
    std::string full = dir + "/full";
    ASSERT_EQ(symlink("/dev/full", full.c_str()), 0);
    LexiconRun f = Lexicon({"-wordnet", kFixture, "-triplet", full});
    EXPECT_EQ(f.status, 1);
    EXPECT_NE(f.err.find("cannot write " + full + ": No space left on device"), std::string::npos) << f.err;
    struct stat st;
    // `stat` follows the link. A character device at the end of it shows that the output was not
    // exchanged for a regular file.
    ASSERT_EQ(stat(full.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
  // The counts follow from the files above: the antonym pairs use bad, fine, good and superb, so 4
  // words. Every vocabulary word but "</s>" occurs somewhere, which makes 9 of 10. The line feed
  // added to each text keeps a longer number from passing as a match.
  for (const char *line : {"synonym: 3 pairs (6 lines), 6 words", "antonym: 3 pairs (6 lines), 4 words",
                           "triplet: 6 triplets in 2 relations, 5 words", "  hypernym: 4", "  part_holonym: 2",
                           "words covered: 9 of 10 vocabulary words (90.0%)"})
    EXPECT_NE(r.err.find(std::string(line) + "\n"), std::string::npos) << line << " in\n" << r.err;
}

TEST(LexiconCommand, HeldOutPairsLeaveBothDirections) {
  std::string dir = tamarisk_test::TempDir();
  // Only the antonym file of held-out pairs gets a name here; the synonym one falls back to the
  // output name with ".heldout" added.
  LexiconRun r = Lexicon({"-wordnet", kFixture, "-synonym", dir + "/syn", "-antonym", dir + "/ant", "-holdout", "0.5",
                   "-seed", "3", "-heldout-antonym", dir + "/ant-test", "-indirect-antonyms", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string syn = tamarisk_test::ReadFile(dir + "/syn"), held = tamarisk_test::ReadFile(dir + "/syn.heldout");
  std::string ant = tamarisk_test::ReadFile(dir + "/ant"), ant_held = tamarisk_test::ReadFile(dir + "/ant-test");
  // The fixture gives 6 synonym pairs and 4 direct antonym pairs, so half is 3 and 2. Held-out
  // files carry one line per pair, the training files two.
  EXPECT_EQ(std::count(held.begin(), held.end(), '\n'), 3) << "half of 6 synonym pairs, one line each";
  EXPECT_EQ(std::count(syn.begin(), syn.end(), '\n'), 6) << "the other 3, both ways";
  EXPECT_EQ(std::count(ant_held.begin(), ant_held.end(), '\n'), 2);
  std::istringstream lines(held + ant_held);
  std::string a, b;
  while (lines >> a >> b) {
    // A held-out pair is looked for in both training files and both ways round. If one direction
    // were left in, the trainer would still see the pair it is to be tested on.
    for (const std::string &train : {syn, ant}) {
      EXPECT_EQ(train.find(a + "\t" + b + "\n"), std::string::npos) << a << " " << b;
      EXPECT_EQ(train.find(b + "\t" + a + "\n"), std::string::npos) << b << " " << a;
    }
  }
  EXPECT_NE(r.err.find("synonym: 3 pairs (6 lines), 6 words; held out 3 pairs\n"
                       "  1 pairs that are also antonyms kept as antonyms only\n"),
            std::string::npos)
      << r.err;
}

TEST(LexiconCommand, BadInputIsOneLineAndExitOne) {
  std::string dir = tamarisk_test::TempDir();
  // The second line lacks its count, which is what the row with "vocab:2" needs. Rows with other
  // errors do not use this file.
  std::string vocab = tamarisk_test::WriteFile(dir + "/vocab", "</s> 9\ncar\n");
  std::string out = dir + "/syn";
  // Some rows name the fixture's own files as outputs, so the check for equal files has to come
  // before any writing, or the source tree would be changed. "/./syn" is another spelling of the
  // first output and must be recognised as the same file. The seed of twenty nines is above the
  // largest unsigned 64-bit number, 18446744073709551615.
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"-wordnet", dir + "/none", "-synonym", out}, "no WordNet database at"},
      {{"-wordnet", FixtureLinking("data.noun", "/dev/zero"), "-synonym", out}, "data.noun: not a regular file"},
      {{"-wordnet", kFixture, "-vocab", vocab, "-synonym", out}, "vocab:2: not a 'word count' line"},
      {{"-wordnet", kFixture, "-vocab", dir + "/missing", "-synonym", out}, "cannot read vocabulary"},
      {{"-wordnet", kFixture, "-synonym", dir + "/no/such/dir/syn"}, "cannot create " + dir + "/no/such/dir/syn: No such"},
      {{"-wordnet", kFixture, "-vocab", dir, "-synonym", out}, "cannot read vocabulary " + dir + ": Is a directory"},
      {{"-seed", "99999999999999999999", "-synonym", out},
       "-seed wants a whole number of at least 0: '99999999999999999999' is out of range"},
      {{"-wordnet", kFixture, "-synonym", out, "-antonym", dir}, "Is a directory"},
      {{"-wordnet", kFixture, "-synonym"}, "Argument missing for -synonym"},
      {{"-holdout", "1", "-synonym", out}, "-holdout wants a number from 0 to below 1: '1' is out of range"},
      {{"-holdout", "0.1x", "-synonym", out}, "-holdout wants a number from 0 to below 1, not '0.1x'"},
      {{"-seed", "-1", "-synonym", out}, "-seed wants a whole number of at least 0: '-1' is out of range"},
      {{"-multiword", "yes", "-synonym", out}, "-multiword wants a whole number from 0 to 1, not 'yes'"},
      {{"-max-senses", "-1", "-synonym", out}, "-max-senses wants a whole number from 0 to 1000: '-1' is out of range"},
      {{"-synonym", out, "-synonym", out}, "-synonym given twice"},
      {{"-wordnet", FixtureWith("index.verb", "buy v 1 0 1 0\n"), "-max-senses", "1", "-synonym", out},
       "index.verb:1: field count"},
      {{"-relations", "kind_of", "-synonym", out}, "unknown relation 'kind_of'"},
      // The index and the data files must agree when senses are counted.
      {{"-wordnet", FixtureWith("index.noun", Without(ReadFile(kFixture + "/index.noun"), "car ")), "-max-senses",
        "1", "-synonym", out},
       "index.noun: no sense of car in synset 155: the index is cut or belongs to another database"},
      {{"-wordnet", FixtureWith("index.adv", "badly r 1 2 ! \\ 1 0 00000000  \nwell r 1 2 ! \\ 1 1 00000000  \n"),
        "-max-senses", "1", "-synonym", out},
       "index.adv: badly lists synset 0, which does not name it"},
      {{"-wordnet", kFixture, "-vocab", kFixture + "/data.noun", "-synonym", kFixture + "/data.noun"},
       "-synonym names the same file as -vocab: " + kFixture + "/data.noun; the input would be replaced"},
      {{"-wordnet", kFixture, "-antonym", kFixture + "/index.adj"},
       "-antonym names the same file as -wordnet: " + kFixture + "/index.adj; the input would be replaced"},
      // One file for two outputs would keep only the one written last.
      {{"-wordnet", kFixture, "-synonym", out, "-antonym", out}, "-synonym and -antonym name the same file"},
      {{"-wordnet", kFixture, "-synonym", out, "-holdout", "0.5", "-heldout-synonym", dir + "/./syn"},
       "-synonym and -heldout-synonym name the same file"},
  };
  for (const Case &c : cases) {
    LexiconRun r = Lexicon(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    // `rfind` with position 0 tests the start of the text only, so the message must begin with the
    // program's name.
    EXPECT_EQ(r.err.rfind("tamarisk-lexicon: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // Checked after every row, including those where the first output is fine and the second
    // cannot be opened: no output may appear unless the whole run succeeds.
    EXPECT_FALSE(Exists(out)) << c.message;
  }
  // Temporary files would have other names than `out`, so the whole directory is listed; only the
  // vocabulary written above may be there.
  EXPECT_EQ(tamarisk_test::DirEntries(dir), (std::vector<std::string>{"vocab"})) << "no partial files left";

  // No arguments at all is not an error: the usage goes to standard output and the status is 0.
  LexiconRun usage = Lexicon({});
  EXPECT_EQ(usage.status, 0);
  EXPECT_NE(usage.out.find("usage: tamarisk-lexicon"), std::string::npos);
}

// The files are read by the trainer as they are meant: its statistics count
// every line as a stored pair or triplet.
TEST(LexiconCommand, TrainerReadsTheFiles) {
  std::string dir = tamarisk_test::TempDir();
  std::string corpus;
  // The sentence is made to hold both words of one synonym pair, car and auto, and of one antonym
  // pair, good and bad, so each pair file ends up with two lines.
  for (int i = 0; i < 20; ++i) corpus += "the good car and the bad auto drive a fine vehicle with a wheel\n";
  tamarisk_test::WriteFile(dir + "/corpus", corpus);
  // The vocabulary is saved by the trainer itself, so the lexicon is limited to words the trainer
  // knows. That is why nothing may be ignored or unmatched in the second run.
  ASSERT_EQ(tamarisk_test::RunTamarisk("-train corpus -save-vocab vocab -min-count 1", dir).status, 0);
  LexiconRun r = Lexicon({"-wordnet", kFixture, "-vocab", dir + "/vocab", "-synonym", dir + "/syn", "-antonym",
                   dir + "/ant", "-triplet", dir + "/tri", "-indirect-antonyms", "0"});
  ASSERT_EQ(r.status, 0) << r.err;
  tamarisk_test::RunResult t = tamarisk_test::RunTamarisk(
      "-train corpus -output vec -min-count 1 -size 8 -iter 1 -threads 1 -synonym syn -antonym ant -triplet tri",
      dir);
  ASSERT_EQ(t.status, 0) << t.output;
  // Two lines and two words: auto to car and car to auto, each stored under its own first word.
  EXPECT_NE(t.output.find("synonyms file total line: 2, words: 2, ignore words: 0"), std::string::npos) << t.output;
  EXPECT_NE(t.output.find("antonyms file total line: 2, words: 2, ignore words: 0"), std::string::npos) << t.output;
  // car/auto hypernym vehicle, vehicle hyponym car/auto, car/auto part_meronym
  // wheel, wheel part_holonym car/auto, good similar_to fine and back.
  EXPECT_NE(t.output.find("triplet file total line: 10, relation num: 5, match: 10"), std::string::npos)
      << t.output;
}

// Facts of the installed WordNet 3.0, when it is there.
TEST(LexiconInstalled, KnownFacts) {
  const std::string dir = "/usr/share/wordnet";
  if (!Exists(dir + "/data.noun")) GTEST_SKIP() << "no WordNet database in " << dir;
  tamarisk::WordnetDatabase db = tamarisk::ReadWordnet(dir);
  std::unordered_set<std::string> vocab = {"good", "bad", "car", "automobile", "vehicle", "hot", "cold"};
  LexiconOptions o;
  o.vocabulary = &vocab;
  tamarisk::Lexicon lex = BuildLexicon(db, o);
  // Pairs are stored with the smaller word first, so a question has to be put in that order too:
  // {"bad", "good"}, never the other way round.
  auto has = [](const Pairs &p, const WordPair &x) { return std::find(p.begin(), p.end(), x) != p.end(); };
  EXPECT_TRUE(has(lex.antonyms, {"bad", "good"}));
  EXPECT_TRUE(has(lex.antonyms, {"cold", "hot"}));
  EXPECT_TRUE(has(lex.synonyms, {"automobile", "car"}));
  EXPECT_FALSE(has(lex.antonyms, {"automobile", "car"}));

  // car, sense 1, up its hypernyms: motor vehicle, ..., vehicle, ..., entity.
  std::set<std::string> above;
  std::vector<const tamarisk::WordnetSynset *> todo;
  for (const tamarisk::WordnetSynset &s : db.synsets)
    if (s.file_pos == 'n' && std::find(s.words.begin(), s.words.end(), "car") != s.words.end() &&
        std::find(s.words.begin(), s.words.end(), "automobile") != s.words.end())
      todo.push_back(&s);
  // car has several senses, and requiring automobile in the same synset picks one of them. With
  // none or several, the walk below would prove nothing about this sense.
  ASSERT_EQ(todo.size(), 1u);
  // A stack of synsets still to visit. None is marked as seen, so one reached along two paths is
  // walked twice, which does no harm to a set of words; the loop ends because the hypernym links
  // lead upwards without a cycle.
  while (!todo.empty()) {
    const tamarisk::WordnetSynset *s = todo.back();
    todo.pop_back();
    for (const tamarisk::WordnetPointer &p : s->pointers) {
      if (p.symbol != "@") continue;
      const tamarisk::WordnetSynset *up = db.Find(p.pos, p.offset);
      // Fatal, since the pointer is used on the next line. `Find` returns null when no synset has
      // that file letter and offset.
      ASSERT_NE(up, nullptr);
      above.insert(up->words.begin(), up->words.end());
      todo.push_back(up);
    }
  }
  for (const char *w : {"motor_vehicle", "self-propelled_vehicle", "wheeled_vehicle", "vehicle", "artifact", "entity"})
    EXPECT_TRUE(above.count(w)) << w;
  EXPECT_FALSE(above.count("animal"));
}

}  // namespace

// The outputs go through the shared writer: a symbolic link stays a link,
// the file it points to keeps its mode, temporary names carry the process
// id (files beside the output are never touched, two runs on one output
// both succeed), and SIGTERM leaves no temporary behind.
TEST(LexiconCommand, OutputsKeepLinksAndModesAndLeaveNothingBeside) {
  const std::string dir = tamarisk_test::TempDir();
  // The output is named without a directory, so the commands below first change into the test's
  // own directory.
  const std::string lexicon = "'" LEXICON_BINARY "' -wordnet '" + kFixture + "' -synonym syn";
  // The output is a link to a file with mode 640 and old content. syn.check and syn.partial belong
  // to nobody's run and must still be there at the end; the fifo serves to hold a run in place.
  auto setup = tamarisk_test::RunShell("cd '" + dir + "' && echo old > real && chmod 640 real && ln -s real syn && "
                                       "touch syn.check syn.partial && mkfifo fifo");
  ASSERT_EQ(setup.status, 0);
  // Stopped while it waits for its vocabulary, its outputs already open.
  auto stopped = tamarisk_test::RunShell(
      "cd '" + dir + "' && { " + lexicon + " -vocab fifo 2>err & pid=$!; "
      "for i in $(seq 400); do ls | grep -q 'tmp' && break; sleep 0.05; done; "
      "ls | grep -c tmp$pid; kill -TERM $pid; wait $pid; echo $?; }");
  // Opening a fifo for reading waits for a writer, and none comes, so the run hangs with its
  // temporary file made. The shell looks for that file up to 400 times, 0.05 seconds apart. The 1
  // counts temporary names that carry the process id, and 143 is 128 plus 15, the number of
  // SIGTERM.
  EXPECT_EQ(stopped.output, "1\n143\n");
  EXPECT_EQ(tamarisk_test::DirEntries(dir),
            (std::vector<std::string>{"err", "fifo", "real", "syn", "syn.check", "syn.partial"}));
  // The old content survives a stopped run, because the new text goes to a temporary file first.
  EXPECT_EQ(ReadFile(dir + "/real"), "old\n");
  auto twice = tamarisk_test::RunShell("cd '" + dir + "' && { " + lexicon + " 2>e1 & " + lexicon +
                                       " 2>e2 & wait %1; a=$?; wait %2; echo $a $?; }; test -L syn && stat -c %a real");
  // Both runs end with status 0 although they write the same output at the same time. The mode is
  // printed only if syn is still a link, so the second line covers both.
  EXPECT_EQ(twice.output, "0 0\n640\n");
  EXPECT_EQ(tamarisk_test::DirEntries(dir), (std::vector<std::string>{"e1", "e2", "err", "fifo", "real", "syn",
                                                                       "syn.check", "syn.partial"}));
  // Read through the real name and not the link, which shows that the new content went to the file
  // the link points to.
  EXPECT_NE(ReadFile(dir + "/real").find("car\tauto\n"), std::string::npos);
}
