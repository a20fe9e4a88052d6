// tamarisk-neighbours: prints the nearest words by cosine similarity for each
// word asked for, from a word-vector file written by tamarisk (text or
// binary form).
//
//   tamarisk-neighbours [-n COUNT] VECTORS [WORD ...]
//
// Without WORD arguments the words are read from standard input, separated
// by white space. A file that cannot be read as vectors gives one line on
// standard error and exit status 1.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "vecfile.h"

namespace tamarisk {

namespace {

void PrintNeighbours(const VectorTable &table, const std::string &word, int count) {
  printf("%s\n", word.c_str());
  long long row = FindWord(table, word);
  if (row < 0) {
    printf("  (not in the vocabulary)\n");
    return;
  }
  std::vector<Neighbour> best = NearestNeighbours(table, row, count);
  if (best.empty()) printf("  (no neighbour: its vector or every other one is zero)\n");
  for (const Neighbour &n : best) printf("  %7.4f  %s\n", n.cosine, table.names[n.word].c_str());
}

int Usage() {
  fprintf(stderr, "usage: tamarisk-neighbours [-n COUNT] VECTORS [WORD ...]\n");
  return 1;
}

int NeighboursMain(int argc, char **argv) {
  int count = 8;
  int a = 1;
  if (a < argc && strcmp(argv[a], "-n") == 0) {
    if (a + 1 >= argc) return Usage();
    char *end = nullptr;
    long v = strtol(argv[a + 1], &end, 10);
    if (*argv[a + 1] == 0 || *end != 0 || v < 1 || v > 100000) {
      fprintf(stderr, "tamarisk-neighbours: -n wants a count from 1 to 100000, not '%s'\n", argv[a + 1]);
      return 1;
    }
    count = static_cast<int>(v);
    a += 2;
  }
  if (a >= argc) return Usage();
  VectorTable table;
  std::string error;
  if (!ReadVectorFile(argv[a], &table, &error)) {
    fprintf(stderr, "tamarisk-neighbours: %s\n", error.c_str());
    return 1;
  }
  if (a + 1 < argc) {
    for (int i = a + 1; i < argc; i++) PrintNeighbours(table, argv[i], count);
  } else {
    std::string word;
    while (std::cin >> word) {
      PrintNeighbours(table, word, count);
      fflush(stdout);
    }
  }
  return 0;
}

}  // namespace

}  // namespace tamarisk

int main(int argc, char **argv) { return tamarisk::NeighboursMain(argc, argv); }
