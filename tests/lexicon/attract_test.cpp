// Hypernym pairs as extra attract pairs: what is kept and left out, and the
// command's file.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "lexicon/attract.h"
#include "lexicon/cli.h"
#include "test_util.h"

using namespace tamarisk;

namespace {

TEST(HypernymPairs, HypernymsOnceWithoutExcludedOrSelfPairs) {
  const std::vector<Triplet> triplets = {
      {"car", "hypernym", "vehicle"},  {"vehicle", "hypernym", "car"},  // the same pair twice
      {"car", "part_meronym", "wheel"},                                 // another relation
      {"hot", "hypernym", "cold"},                                      // an antonym pair
      {"cat", "hypernym", "feline"},                                    // held out, other order
      {"boat", "hypernym", "boat"},                                     // a word with itself
      {"boat", "hypernym", "craft"}};
  // Both lists name their pair in the opposite order to the triplets, so exclusion has to ignore
  // direction. They are passed by address and must live until the call returns.
  const std::vector<WordPair> antonyms = {{"cold", "hot"}}, held_out = {{"feline", "cat"}};
  const std::vector<WordPair> got = HypernymPairs(triplets, {&antonyms, &held_out});
  // Two of seven triplets survive. Car and vehicle appear in both directions but give one pair,
  // and boat comes first although its triplet is last, so the order does not follow the input.
  EXPECT_EQ(got, (std::vector<WordPair>{{"boat", "craft"}, {"car", "vehicle"}}));
}

TEST(HypernymPairs, CommandWritesBothDirectionsAndLeavesHeldOutPairsOut) {
  std::string dir = tamarisk_test::TempDir();
  tool::CollectingSink sink("tamarisk-lexicon");
  ASSERT_EQ(RunLexicon({"-wordnet", TAMARISK_SOURCE_DIR "/tests/lexicon/wordnet", "-hypernym-pairs", dir + "/hyp"},
                       sink),
            0)
      << sink.Text();
  const std::string hyp = tamarisk_test::ReadFile(dir + "/hyp");
  for (const char *line : {"auto\tvehicle\n", "vehicle\tauto\n", "car\tconveyance\n", "entity\tvehicle\n"})
    EXPECT_NE(hyp.find(line), std::string::npos) << line << " in\n" << hyp;
  EXPECT_EQ(std::count(hyp.begin(), hyp.end(), '\n'), 12);
  EXPECT_NE(sink.ReportText().find("hypernym pairs: 6 pairs (12 lines), 5 words\n"), std::string::npos)
      << sink.Text();
}

TEST(HypernymPairs, SimilarPairsJoinSatellitesToTheirHeadsWithoutAntonyms) {
  // The fixture's adjectives: good and bad are antonyms, fine and superb
  // satellites of good, awful and dreadful of bad.
  std::string dir = tamarisk_test::TempDir();
  tool::CollectingSink sink("tamarisk-lexicon");
  ASSERT_EQ(RunLexicon({"-wordnet", TAMARISK_SOURCE_DIR "/tests/lexicon/wordnet", "-similar-pairs", dir + "/sim"}, sink),
            0)
      << sink.Text();
  const std::string sim = tamarisk_test::ReadFile(dir + "/sim");
  for (const char *line : {"fine\tgood\n", "good\tfine\n", "superb\tgood\n", "awful\tbad\n", "bad\tdreadful\n"})
    EXPECT_NE(sim.find(line), std::string::npos) << line << " in\n" << sim;
  EXPECT_EQ(sim.find("good\tbad"), std::string::npos) << sim;
  EXPECT_EQ(std::count(sim.begin(), sim.end(), '\n'), 8) << sim;
  EXPECT_NE(sink.ReportText().find("similar pairs: 4 pairs (8 lines), 6 words\n"), std::string::npos) << sink.Text();
}

}  // namespace
