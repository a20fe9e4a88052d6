// The tamarisk-lexicon command as a function: options, the run, its
// statistics (kReport lines of the sink).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tool/sink.h"

namespace tamarisk {

struct LexiconCommandOptions {
  std::string wordnet = "/usr/share/wordnet";
  std::string vocab, synonym, antonym, triplet, heldout_synonym, heldout_antonym, hypernym_pairs, similar_pairs,
      analogies;
  long long analogy_size = 1000;
  // The words to keep, given in memory instead of a -vocab file.
  std::optional<std::vector<std::string>> vocabulary;
  std::string relations = "default";
  // Indirect antonyms by default: with the direct ones alone a refinement
  // separated far fewer held-out synonyms from antonyms (bench/frontier.sh).
  bool indirect_antonyms = true, multiword = false, lower = true;
  int max_senses = 0;
  double holdout = 0;
  uint64_t seed = 1;
};

// The command line (the program name excluded) read into *o. Nothing when
// the run goes on, otherwise how it ends (the usage shown, or a refusal).
std::optional<tool::Status> ParseLexiconOptions(const std::vector<std::string> &args, tool::Sink &sink,
                                                LexiconCommandOptions *o,
                                                tool::ParseMode mode = tool::ParseMode::kProgram);

// Reads the database and writes the files asked for; the statistics go to
// the sink.
tool::Status MakeLexicon(const LexiconCommandOptions &o, tool::Sink &sink);

// The program on its arguments (the program name excluded): messages to the
// sink, the exit status.
int RunLexicon(const std::vector<std::string> &args, tool::Sink &sink);
int LexiconMain(int argc, char **argv);

}  // namespace tamarisk
