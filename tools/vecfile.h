// Reading word-vector files (the text and the binary form that tamarisk
// writes) and ranking words by cosine similarity.
#pragma once

#include <string>
#include <vector>

namespace tamarisk {

// Every word of a vector file with its vector, in file order.
struct VectorTable {
  long long words = 0;
  long long dim = 0;
  std::vector<std::string> names;
  std::vector<float> values;  // words x dim, row-major
};

struct Neighbour {
  long long word;  // row in the table
  double cosine;
};

// Parses the contents of a vector file, text or binary form, told apart by
// the data itself. On failure returns false with a one-line reason in *error.
bool ParseVectors(const std::string &data, VectorTable *table, std::string *error);

// Reads and parses the file at `path`; the error names the file.
bool ReadVectorFile(const std::string &path, VectorTable *table, std::string *error);

// Row of `word`, or -1 when the table does not hold it.
long long FindWord(const VectorTable &table, const std::string &word);

// The `count` rows most similar to row `word` by cosine, best first, the word
// itself and zero vectors left out; equal similarities keep file order.
std::vector<Neighbour> NearestNeighbours(const VectorTable &table, long long word, int count);

}  // namespace tamarisk
