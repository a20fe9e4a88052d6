// Several evaluations side by side: one table per kind of check, a row per
// set, section or pair list, a column of figures per vector file, as one
// compares runs (tamarisk-eval -vectors A -vectors B ...).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "eval/report.h"

namespace tamarisk {

// The column headings: each file's name without its directory, or the
// paths as given when two names would read alike.
std::vector<std::string> ColumnNames(const std::vector<std::string> &paths);

// Where the files cover a different number of a row's items (vocabularies
// differ), each figure is followed by its count in brackets.
void PrintReports(const std::vector<EvalReport> &reports, FILE *out);

// A JSON array of the reports, each as ReportJson writes it.
std::string ReportsJson(const std::vector<EvalReport> &reports);

}  // namespace tamarisk
