// tamarisk-prepare: raw text, plain or compressed, into a training corpus.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "prepare/counts.h"
#include "prepare/normalise.h"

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

// The program: arguments without the program name. The usage and the
// version go to standard output (the option reader writes them there, so
// `out` is unused), messages and statistics to `err`.
int RunPrepare(const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

}  // namespace tamarisk
