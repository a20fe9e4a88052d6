// tamarisk-explore: a vector file (and a second one to compare it with) as
// one self-contained HTML page: a map of the most frequent words, a search
// over every word, nearest neighbours with their cosines, lexicon pairs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tool/sink.h"
#include "vectors/vectors.h"

namespace tamarisk {

struct ExploreOptions {
  // With tables given to Explore, `vectors` and `compare` only name them on
  // the page.
  std::string vectors, compare, synonym, antonym, output, title;
  long long words = 10000;        // words placed on the map, the first rows
  std::string projection = "pca";  // pca, tsne or umap
  long long neighbours = 10;       // listed per selected word
  // The page holds every word's vector: the words times the dimension of
  // each space may not pass this (float32 values; 25 million are 133 MB
  // of page).
  long long max_values = 25000000;
  int threads = 0;  // 0: one per core
  uint64_t seed = 1;
};

// Largest -max-values: a space's text must stay below the longest string a
// browser's script engine holds (2^29 characters in Chromium).
constexpr long long kMaxPageValues = 75000000;

struct ExploreResult {
  long long words = 0, placed = 0, synonym_pairs = 0, antonym_pairs = 0;
  long long bytes = 0;           // of the page
  double layout_seconds = 0;     // the projection of both spaces
};

// Reads the command line (the program name excluded) into *o: nothing when
// the tool goes on, or how it ends (the usage, the version, a refusal).
std::optional<tool::Status> ParseExploreOptions(const std::vector<std::string> &args, tool::Sink &sink,
                                                ExploreOptions *o, tool::ParseMode mode = tool::ParseMode::kProgram);

// Writes the page, reading the files the options name unless the tables are
// given; notes and warnings go to the sink. A failure leaves nothing under
// the output's name.
tool::Status Explore(const ExploreOptions &options, tool::Sink &sink, ExploreResult *result = nullptr,
                     const VectorTable *vectors = nullptr, const VectorTable *compare = nullptr);

// The program on its arguments, and its main.
int RunExplore(const std::vector<std::string> &args, tool::Sink &sink);
int ExploreMain(int argc, char **argv);

}  // namespace tamarisk
