/*
 * Prepares the inputs of the link-prediction check and turns them into report rows. ReadLinkInputs
 * loads the relation vectors, then the optional output rows, then the triplets; PredictLinkRows
 * runs PredictLinks once for each score those inputs allow, so it needs a ReadLinkInputs that
 * succeeded.
 */
#include "eval/link_prediction.h"

namespace tamarisk {

bool ReadLinkInputs(tool::Sink &sink, const std::string &triplet_path, const std::string &relation_path, const std::string &output_path,
                    const VectorTable &words, const std::string &words_name, LinkInputs *inputs, std::string *error) {
  if (!ReadVectorFile(relation_path, &inputs->relations, error)) return false;
  if (inputs->relations.dim != words.dim) {
    *error = relation_path + ": relation vectors of dimension " + std::to_string(inputs->relations.dim) +
             ", word vectors of dimension " + std::to_string(words.dim);
    return false;
  }
  inputs->has_output = !output_path.empty();
  if (inputs->has_output) {
    if (!ReadVectorFile(output_path, &inputs->output, error)) return false;
    // The name lists are compared in order, so row i of the output table belongs to row i of
    // `words`; the same words in another order are refused too.
    if (inputs->output.dim != words.dim || inputs->output.names != words.names) {
      *error = output_path + ": not the relation output rows of " + words_name + " (its words or dimension differ)";
      return false;
    }
  }
  return ReadLinkTriplets(sink, triplet_path, words, inputs->relations, &inputs->triplets, &inputs->skipped, error);
}

LinkReport PredictLinkRows(const VectorTable &words, const LinkInputs &inputs, int threads) {
  const struct {
    const char *name;
    LinkScore score;
    bool needs_output;
  } scores[] = {{"head + relation, output rows", LinkScore::kComposedOutput, true},
                {"head alone, output rows", LinkScore::kHeadOutput, true},
                {"head + relation, cosine", LinkScore::kComposedCosine, false},
                {"head alone, cosine", LinkScore::kHeadCosine, false}};
  LinkReport report;
  report.skipped = inputs.skipped;
  for (const auto &s : scores) {
    // Without output rows only the two cosine scores run, and the report has two rows rather than
    // four.
    if (s.needs_output && !inputs.has_output) continue;
    report.rows.emplace_back(
        s.name, PredictLinks(words, inputs.relations, &inputs.output, inputs.triplets, s.score, threads));
  }
  return report;
}

}  // namespace tamarisk
