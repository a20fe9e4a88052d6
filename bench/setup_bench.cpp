// Times the set-up stages of a run one by one, in-process, on a vocabulary
// file: reading and sorting the vocabulary, the parameter matrices, the
// Huffman tree, the sampling table and the vector files.
//
//   setup_bench <vocab file> <train file> <size> [<output file>]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cpu.h"
#include "globals.h"
#include "knowledge/knowledge.h"
#include "model/model.h"
#include "output/output.h"
#include "vocab/vocab.h"

using namespace tamarisk;

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long PeakMiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

void Report(const char *stage, double seconds) {
  fprintf(stderr, "%-28s %8.3f s   peak RSS so far %6ld MiB\n", stage, seconds, PeakMiB());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s <vocab file> <train file> <size> [<output file>]\n", argv[0]);
    return 2;
  }
  FlushDenormals();
  Settings settings = DefaultSettings();
  Vocabulary vocabulary;
  Knowledge knowledge;
  Model model;
  settings.read_vocab_file = argv[1];
  settings.train_file = argv[2];
  settings.layer1_size = atoll(argv[3]);
  settings.debug_mode = 0;
  double t = Now();
  AllocateVocab(vocabulary);
  InitExpTable(model);
  Report("start-up (hash index)", Now() - t);
  t = Now();
  ReadVocab(vocabulary, settings);
  Report("read + sort vocabulary", Now() - t);
  fprintf(stderr, "  vocab_size %lld, train_words %lld\n", vocabulary.vocab_size, vocabulary.train_words);
  t = Now();
  InitMatrices(model, settings, vocabulary, knowledge);
  CreateBinaryTree(vocabulary);
  Report("InitNet (with tree)", Now() - t);
  // Once more on its own: the tree only rewrites codes and paths.
  t = Now();
  CreateBinaryTree(vocabulary);
  Report("  of which Huffman tree", Now() - t);
  int deepest = 0;
  for (long long a = 0; a < vocabulary.vocab_size; a++) deepest = std::max<int>(deepest, vocabulary.vocab[a].code_len);
  fprintf(stderr, "  longest code %d\n", deepest);
  t = Now();
  InitUnigramTable(vocabulary);
  Report("sampling table", Now() - t);
  if (argc > 4) {
    const std::string theta = std::string(argv[4]) + ".theta";
    t = Now();
    FILE *fo = fopen(argv[4], "wb");
    FILE *ft = fopen(theta.c_str(), "w");
    if (fo == nullptr || ft == nullptr) {
      fprintf(stderr, "cannot create %s\n", argv[4]);
      return 1;
    }
    WriteVectors(settings, vocabulary, model, fo, ft);
    fclose(ft);
    fclose(fo);
    Report("vector + theta files", Now() - t);
  }
  return 0;
}
