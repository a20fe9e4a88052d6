/*
 * Answers nearest-neighbour queries on the command line. The options are parsed, the vector file
 * is read and moved into one space, and each word is then looked up and printed in turn, from the
 * arguments or, without any, from standard input. A failure to parse or read ends the run before
 * any query is answered.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "eval/command.h"
#include "eval/neighbours.h"
#include "tool/options.h"
#include "tool/vectors.h"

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
  // One query gives one list, so [0] exists. A word whose vector is zero is found above but gets
  // an empty list here.
  std::vector<Neighbour> best = NearestNeighbours(space, {row}, count)[0];
  if (best.empty()) printf("  (no neighbour: its vector or every other one is zero)\n");
  for (const Neighbour &n : best) printf("  %7.4f  %s\n", n.cosine, space.name(n.word).c_str());
}

const char kUsage[] =
    "usage: tamarisk-neighbours [-neighbours-count N] VECTORS [WORD ...]\n"
    "  The nearest words by cosine similarity to each WORD, from the word-vector\n"
    "  file VECTORS; without WORD arguments the words are read from standard\n"
    "  input, separated by white space, each answered as soon as it is read.\n"
    "  -neighbours-count N  neighbours listed per word (default 8; -n is its old name)\n";

}  // namespace

int NeighboursMain(int argc, char **argv) {
  long long count = 8;
  std::vector<std::string> rest;
  tool::CommandLine cl("tamarisk-neighbours", kUsage);
  cl.Integer("-neighbours-count", &count, 1, 100000).Alias("-n", "-neighbours-count").Positional(&rest);
  // A value here means the run ends now, with that value as its exit status.
  if (std::optional<int> exit = cl.Parse(argc, argv)) return *exit;
  if (rest.empty()) return cl.Fail("no VECTORS file given (run with -h for the usage)"), 1;
  VectorTable table;
  std::string error;
  if (!tool::ReadVectorsFor("tamarisk-neighbours", rest[0], &table, &error)) return cl.Fail(error), 1;
  const Space space(std::move(table), HardwareThreads());
  if (rest.size() > 1) {
    for (size_t i = 1; i < rest.size(); i++) PrintNeighbours(space, rest[i], static_cast<int>(count));
  } else {
    std::string word;
    while (std::cin >> word) {
      PrintNeighbours(space, word, static_cast<int>(count));
      // Output to a pipe is buffered, so without the flush a program feeding words one at a time
      // would wait for its answer.
      fflush(stdout);
    }
  }
  return 0;
}

}  // namespace tamarisk
