// Analogies "a is to b as c is to d": the answer is the word of the top N
// that scores best against b and c and worst against a, by 3CosAdd
// (cos(x,b) - cos(x,a) + cos(x,c)) and by 3CosMul
// (cos'(x,b) cos'(x,c) / (cos'(x,a) + 0.001), cos' = (1 + cos) / 2), the
// three question words excluded.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "eval/space.h"

namespace tamarisk {

struct AnalogySection {
  std::string name;
  std::vector<std::array<std::string, 4>> questions;
};

// ": name" lines open a section, every other line holds four words; blank
// lines and '#' comments are skipped. Questions before the first section
// line go to a section without a name. A line of another length is an error
// naming `name` and the line.
bool ParseAnalogies(std::string_view data, const std::string &name, std::vector<AnalogySection> *sections,
                    std::string *error);

// The rows of a question's four words, and the rows each method answers.
struct AnalogyAnswer {
  long long add = -1, mul = -1;
};

// Answers questions given as rows (a, b, c) among the first `top` rows of
// the space. The candidates are shared out to the threads; each goes through
// its range in chunks, the similarities of all distinct question words to a
// chunk being one matrix product of at most about `block_bytes` (all threads
// together).
std::vector<AnalogyAnswer> AnswerAnalogies(const Space &space, const std::vector<std::array<long long, 3>> &questions,
                                           long long top, long long block_bytes = 256LL << 20);

struct AnalogyScore {
  std::string name;
  long long questions = 0, covered = 0, add_correct = 0, mul_correct = 0;
};

struct AnalogyResult {
  long long top = 0;
  std::vector<AnalogyScore> sections;
  AnalogyScore total;
  std::vector<std::string> missing_words;  // distinct, in order of first sight
};

// A question is covered when its four words are among the first `top` rows
// (the most frequent words, in a trainer's file); the others are counted
// apart and left out.
AnalogyResult EvaluateAnalogies(const Space &space, const std::vector<AnalogySection> &sections, long long top);

}  // namespace tamarisk
