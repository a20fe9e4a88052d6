// The evaluation programs as functions: tamarisk-eval (options, the checks
// they ask for, the report) and tamarisk-neighbours (neighbours only, words
// from the command line or a stream). Messages go to the sink given; the
// outcome is a status.
#pragma once

#include <cstdio>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "eval/report.h"
#include "tool/sink.h"
#include "vectors/vectors.h"

namespace tamarisk {

struct EvalOptions {
  // Every -vectors of the command line; `vectors` is the file Evaluate
  // judges (the first of them after ParseEvalOptions). RunEval judges
  // several one after the other and prints them side by side.
  std::vector<std::string> vector_files;
  std::string vectors, heldout_synonym, heldout_antonym, analogy, json;
  std::vector<std::string> similarity, neighbours;
  std::string triplets, relations, relation_output;
  long long neighbours_count = 8;
  long long analogy_top = 30000;
  long long seed = 1;
  long long threads = 0;  // 0: one per core
};

// tamarisk-eval's command line (the program name excluded) read into *o,
// with the checks of which options go together. Nothing when the run goes
// on, otherwise how it ends (the usage shown, or a refusal).
std::optional<tool::Status> ParseEvalOptions(const std::vector<std::string> &args, tool::Sink &sink,
                                             EvalOptions *o, tool::ParseMode mode = tool::ParseMode::kProgram);

// The evaluation: reads every input, then the vectors (the file o.vectors,
// or `vectors` when given, which o.vectors then only names), runs the
// checks into *report, prints the tables to `text` when it is not null and
// writes the JSON report to o.json when that is set. Notes on the stages and
// warnings about what was left out go to the sink.
tool::Status Evaluate(const EvalOptions &o, tool::Sink &sink, EvalReport *report, FILE *text = nullptr,
                      const VectorTable *vectors = nullptr);

// The programs on their arguments: messages to the sink, the exit status.
int RunEval(const std::vector<std::string> &args, tool::Sink &sink);
int EvalMain(int argc, char **argv);

struct NeighboursOptions {
  std::string vectors;
  std::vector<std::string> words;  // none: read from the stream
  long long count = 8;
};

//   tamarisk-neighbours [-neighbours-count N] VECTORS [WORD ...]
std::optional<tool::Status> ParseNeighboursOptions(const std::vector<std::string> &args, tool::Sink &sink,
                                                   NeighboursOptions *o);
// The neighbours of each word of o.words, or, without them, of each word
// read from `in` (separated by white space), each answered on `out` as soon
// as it is read.
tool::Status Neighbours(const NeighboursOptions &o, tool::Sink &sink, std::istream &in, FILE *out);
int RunNeighbours(const std::vector<std::string> &args, tool::Sink &sink);
int NeighboursMain(int argc, char **argv);

}  // namespace tamarisk
