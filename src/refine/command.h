// tamarisk-refine as a function: options, messages to a sink, and the run
// from vectors (a file or a table) to refined vectors (a file, a table or
// both).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "refine/propagate.h"
#include "refine/refine.h"
#include "tool/sink.h"
#include "vectors/vectors.h"

namespace tamarisk {

struct RefineOptions {
  std::string vectors, output, synonym, antonym, avoid, attract;
  int binary = -1;  // -1: the form of the input
  int retrofit = 0;
  int iterations = 10;
  int quiet = 0;
  AttractRepelSettings ar = CommandDefaults();
  PropagateSettings propagate = {.kind = PropagateKind::kLinear};

  // Chosen on dev splits of the held-out lexicon pairs and the similarity
  // sets, two corpora, CBOW and skip-gram (bench/refine-pipeline.sh): the
  // method's published 1e-9 moves the listed words so far that relatedness
  // drops; 0.5, with the similar-to pairs of tamarisk-lexicon as -attract,
  // separates unseen direct antonyms (95 % on the English corpus, 1 gave
  // 74-76 %) and keeps MEN and WS-353-REL at or above plain.
  static AttractRepelSettings CommandDefaults() {
    AttractRepelSettings s;
    s.l2 = 0.5;
    return s;
  }
};

// The command line (the program name excluded) read into *o. Nothing when
// the run goes on, otherwise how it ends (the usage shown, or a refusal).
std::optional<tool::Status> ParseRefineOptions(const std::vector<std::string> &args, tool::Sink &sink,
                                               RefineOptions *o, tool::ParseMode mode = tool::ParseMode::kProgram);

// The refinement. The input is `input` when given (o.vectors then only
// names it in messages, and may be empty), otherwise the file o.vectors;
// the result goes to the file o.output when that is set and to *result when
// that is given. Progress lines go to the sink unless o.quiet.
tool::Status Refine(const RefineOptions &o, tool::Sink &sink, const VectorTable *input = nullptr,
                    VectorTable *result = nullptr);

// The program on its arguments: messages to the sink, the exit status.
int RunRefine(const std::vector<std::string> &args, tool::Sink &sink);
int RefineMain(int argc, char **argv);

}  // namespace tamarisk
