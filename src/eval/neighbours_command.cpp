#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "eval/command.h"
#include "eval/neighbours.h"
#include "tool/options.h"
#include "tool/vectors.h"

namespace tamarisk {

namespace {

void PrintNeighbours(const Space &space, const std::string &word, int count, FILE *out) {
  fprintf(out, "%s\n", word.c_str());
  // Exact spelling only: this tool has always matched words as given.
  const long long row = space.Find(word);
  if (row < 0) {
    fprintf(out, "  (not in the vocabulary)\n");
    return;
  }
  std::vector<Neighbour> best = NearestNeighbours(space, {row}, count)[0];
  if (best.empty()) fprintf(out, "  (no neighbour: its vector or every other one is zero)\n");
  for (const Neighbour &n : best) fprintf(out, "  %7.4f  %s\n", n.cosine, space.name(n.word).c_str());
}

// The next word of `in`, separated by white space, into *word; false at the
// end of the input or on a fault, which *error then names: a failed read, or
// a word of more than `longest` bytes (no word of the vectors is that long,
// so the input is no word list: /dev/zero would otherwise grow one word
// without end).
bool NextWord(std::istream &in, size_t longest, std::string *word, std::string *error) {
  word->clear();
  constexpr auto kEnd = std::istream::traits_type::eof();
  auto c = in.get();
  while (c != kEnd && isspace(c)) c = in.get();
  for (; c != kEnd && !isspace(c); c = in.get()) {
    if (word->size() == longest) {
      *error = "standard input: a word of more than " + std::to_string(longest) +
               " bytes, longer than any word of the vectors: not a list of words";
      return false;
    }
    word->push_back(static_cast<char>(c));
  }
  // std::cin reads through the C stream, which alone keeps a read error.
  if (in.bad() || (&in == &std::cin && ferror(stdin))) {
    *error = std::string("standard input: read error: ") + strerror(errno);
    return false;
  }
  return !word->empty();
}

const char kUsage[] =
    "usage: tamarisk-neighbours [-neighbours-count N] VECTORS [WORD ...]\n"
    "  The nearest words by cosine similarity to each WORD, from the word-vector\n"
    "  file VECTORS; without WORD arguments the words are read from standard\n"
    "  input, separated by white space, each answered as soon as it is read.\n";

}  // namespace

std::optional<tool::Status> ParseNeighboursOptions(const std::vector<std::string> &args, tool::Sink &sink,
                                                   NeighboursOptions *o) {
  std::vector<std::string> rest;
  tool::CommandLine cl("tamarisk-neighbours", kUsage);
  cl.Integer("-neighbours-count", &o->count, 1, 100000, {"N", "neighbours listed per word"});
  cl.Alias("-n", "-neighbours-count").Positional(&rest);
  if (std::optional<tool::Status> done = cl.Parse(args, sink)) return done;
  if (rest.empty()) return tool::Status::Failed("no VECTORS file given (run with -h for the usage)");
  o->vectors = rest[0];
  o->words.assign(rest.begin() + 1, rest.end());
  return std::nullopt;
}

tool::Status Neighbours(const NeighboursOptions &o, tool::Sink &sink, std::istream &in, FILE *out) {
  try {
    VectorTable table;
    std::string error;
    if (!tool::ReadVectorsFor(sink, o.vectors, &table, &error)) return tool::Status::Failed(error);
    // A mistyped word a little longer than every word of the vectors is
    // only not found; past a few thousand bytes the input is no word list.
    size_t longest = 4096;
    for (const std::string &name : table.names) longest = std::max(longest, name.size());
    const Space space(std::move(table), HardwareThreads());
    const int count = static_cast<int>(o.count);
    if (!o.words.empty()) {
      for (const std::string &word : o.words) PrintNeighbours(space, word, count, out);
    } else {
      std::string word;
      while (NextWord(in, longest, &word, &error)) {
        PrintNeighbours(space, word, count, out);
        // Answered as soon as asked; a reader that went away ends the loop.
        if (fflush(out) != 0)
          return tool::Status::Failed(std::string(out == stdout ? "cannot write to standard output: "
                                                                : "cannot write the answers: ") +
                                      strerror(errno));
      }
      if (!error.empty()) return tool::Status::Failed(error);
    }
    return tool::Status();
  } catch (const std::bad_alloc &) {
    return tool::Status::Failed("out of memory");
  } catch (const std::exception &e) {
    // Anything else a library call throws ends this call, not the process.
    return tool::Status::Failed(e.what());
  }
}

int RunNeighbours(const std::vector<std::string> &args, tool::Sink &sink) {
  NeighboursOptions o;
  if (std::optional<tool::Status> done = ParseNeighboursOptions(args, sink, &o)) return tool::ExitStatus(*done, sink);
  return tool::ExitStatus(Neighbours(o, sink, std::cin, stdout), sink);
}

int NeighboursMain(int argc, char **argv) {
  tool::StderrSink sink("tamarisk-neighbours");
  return RunNeighbours(std::vector<std::string>(argv + 1, argv + argc), sink);
}

}  // namespace tamarisk
