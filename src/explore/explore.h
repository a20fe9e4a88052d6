// tamarisk-explore: a vector file (and a second one to compare it with) as
// one self-contained HTML page: a map of the most frequent words, a search
// over every word, nearest neighbours with their cosines, lexicon pairs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vectors/vectors.h"

namespace tamarisk {

struct ExploreOptions {
  std::string vectors, compare, synonym, antonym, output, title;
  // Tables already in memory (the Python module's): used instead of reading
  // `vectors` and `compare`, which then only name them on the page.
  const VectorTable *vectors_table = nullptr, *compare_table = nullptr;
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

// Lines for the user: progress and notes.
using MessageSink = std::function<void(const std::string &)>;

// Writes the page. False with a one-line message in *error (nothing is left
// under the output name then).
bool RunExplore(const ExploreOptions &options, const MessageSink &message, ExploreResult *result,
                std::string *error);

// The program: returns the exit status.
int ExploreMain(int argc, char **argv);

}  // namespace tamarisk
