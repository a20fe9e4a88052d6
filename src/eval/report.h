// What one evaluation found, printed as tables or written as JSON. Each kind
// of check adds its own section: a result type, a table and a JSON member.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "eval/analogy.h"
#include "eval/heldout.h"
#include "eval/link_prediction.h"
#include "eval/neighbours.h"
#include "eval/similarity.h"

namespace tamarisk {

struct EvalReport {
  std::string vectors;
  long long words = 0, dim = 0;
  std::vector<SimilarityResult> similarity;
  std::optional<HeldOutResult> heldout;
  std::optional<AnalogyResult> analogy;
  std::optional<LinkReport> links;
  std::vector<NeighbourList> neighbours;
};

void PrintReport(const EvalReport &report, FILE *out);

// JSON text of the whole report.
std::string ReportJson(const EvalReport &report);

// Text with the characters JSON wants escaped, in quotes.
std::string JsonString(const std::string &s);
// A number, or null for NaN and infinities.
std::string JsonNumber(double v);

}  // namespace tamarisk
