// The link-prediction check of an evaluation: its files read and checked
// against the word vectors, then the true tails ranked by every score those
// files allow.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "links/links.h"
#include "vectors/vectors.h"

namespace tamarisk {

struct LinkInputs {
  VectorTable relations;
  VectorTable output;  // the relation output rows, when has_output
  bool has_output = false;
  std::vector<LinkTriplet> triplets;
  long long skipped = 0;  // triplets naming a word or relation the files do not hold
};

// Reads the relation vectors, the relation output rows when `output_path`
// is not empty, and the triplets. The relations must have the dimension of
// `words`, the output rows its words and dimension; the message of a
// mismatch calls the word vectors `words_name`.
bool ReadLinkInputs(tool::Sink &sink, const std::string &triplet_path, const std::string &relation_path, const std::string &output_path,
                    const VectorTable &words, const std::string &words_name, LinkInputs *inputs, std::string *error);

// Link prediction: one row per way of scoring the candidate tails.
struct LinkReport {
  long long skipped = 0;  // triplets naming a word or relation the files do not hold
  std::vector<std::pair<std::string, LinkResult>> rows;
};

// The rows of the report: the output-row scores (only with output rows),
// then the cosine scores. `words` are the vectors as written, not
// normalised: training scored those.
LinkReport PredictLinkRows(const VectorTable &words, const LinkInputs &inputs, int threads);

}  // namespace tamarisk
