#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "eval/command.h"
#include "eval/neighbours.h"

namespace tamarisk {

namespace {

void PrintNeighbours(const Space &space, const std::string &word, int count) {
  printf("%s\n", word.c_str());
  // Exact spelling only: this tool has always matched words as given.
  const long long row = space.Find(word);
  if (row < 0) {
    printf("  (not in the vocabulary)\n");
    return;
  }
  std::vector<Neighbour> best = NearestNeighbours(space, {row}, count)[0];
  if (best.empty()) printf("  (no neighbour: its vector or every other one is zero)\n");
  for (const Neighbour &n : best) printf("  %7.4f  %s\n", n.cosine, space.name(n.word).c_str());
}

int Usage() {
  fprintf(stderr, "usage: tamarisk-neighbours [-n COUNT] VECTORS [WORD ...]\n");
  return 1;
}

}  // namespace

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
  const Space space(std::move(table), HardwareThreads());
  if (a + 1 < argc) {
    for (int i = a + 1; i < argc; i++) PrintNeighbours(space, argv[i], count);
  } else {
    std::string word;
    while (std::cin >> word) {
      PrintNeighbours(space, word, count);
      fflush(stdout);
    }
  }
  return 0;
}

}  // namespace tamarisk
