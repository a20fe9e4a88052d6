// tamarisk-convert: a word-vector file from one shared form into another
// (the trainer's text and binary forms, NumPy .npy with a word list,
// safetensors, the embedding projector's TSV), with the words' counts and
// lexicon groups where the form has room for them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tool/sink.h"

namespace tamarisk {

struct ConvertOptions {
  std::string input, output;
  std::string from, to;            // format names; empty: told by the file name
  std::string vocab;               // "word count" lines: the counts to carry
  std::vector<std::string> pairs;  // pair files: the lexicon groups
};

// tamarisk-convert's command line (the program name excluded) read into *o.
// Nothing when the run goes on, otherwise how it ends.
std::optional<tool::Status> ParseConvertOptions(const std::vector<std::string> &args, tool::Sink &sink,
                                                ConvertOptions *o, tool::ParseMode mode = tool::ParseMode::kProgram);

// Reads o.input and writes o.output; a note says what was written.
tool::Status Convert(const ConvertOptions &o, tool::Sink &sink);

int RunConvert(const std::vector<std::string> &args, tool::Sink &sink);
int ConvertMain(int argc, char **argv);

}  // namespace tamarisk
