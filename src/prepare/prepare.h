// tamarisk-prepare: raw text, plain or compressed, into a training corpus.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "prepare/counts.h"
#include "prepare/normalise.h"
#include "tool/sink.h"

namespace tamarisk {

// Phrase choice of one pass: a pair (a, b) of neighbouring tokens becomes
// the token a_b when
//   (count(ab) - discount) * tokens / (count(a) * count(b)) > threshold.
struct PhraseOptions {
  int passes = 0;
  double threshold = 100;
  double discount = 5;
  size_t memory_bytes = size_t(1) << 30;  // bound of the pair counts
};

// The score of a pair; negative when the pair is not above the discount.
double PhraseScore(uint64_t pair, uint64_t a, uint64_t b, uint64_t tokens, double discount);

// Joins the chosen pairs of each line of `in` (tokens separated by single
// spaces, lines ended by line feeds) into one token, left to right, and
// appends the result to `out`, counting what it writes. Returns the
// number of pairs joined.
// With `names`, the first spelling of every pair joined is recorded there.
using PhraseNames = std::unordered_map<uint64_t, std::string>;
uint64_t JoinPhrases(std::string_view in, const CountTable &chosen, std::string &out, TokenCounter &counter,
                     PhraseNames *names = nullptr);

struct PrepareOptions {
  std::vector<std::string> inputs;  // files, directories, "-" for standard input
  std::string output, save_phrases, wordnet;  // no output: standard output
  NormaliseOptions norm;
  PhraseOptions phrases;
  int threads = 0;
  bool progress = true;
  bool skip_unreadable = false;  // unreadable files in folders: a warning, not an error
};

// The command line (the program name excluded) read into *o. Nothing when
// the run goes on, otherwise how it ends (the usage shown, or a refusal).
std::optional<tool::Status> ParsePrepareOptions(const std::vector<std::string> &args, tool::Sink &sink,
                                                PrepareOptions *o, tool::ParseMode mode = tool::ParseMode::kProgram);

// The corpus from the inputs; statistics and the progress line go to the
// sink.
tool::Status Prepare(const PrepareOptions &o, tool::Sink &sink);

// The program on its arguments: messages to the sink, the exit status. The
// usage and the version go to standard output.
int RunPrepare(const std::vector<std::string> &args, tool::Sink &sink);
int PrepareMain(int argc, char **argv);

}  // namespace tamarisk
