// Times the set-up stages of a run one by one, in-process, on a vocabulary
// file: reading and sorting the vocabulary, the parameter matrices, the
// Huffman tree, the sampling table and the vector files.
//
//   setup_bench <vocab file> <train file> <size> [<output file>]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cpu.h"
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
  EditSettings().read_vocab_file = argv[1];
  EditSettings().train_file = argv[2];
  EditSettings().layer1_size = atoll(argv[3]);
  EditSettings().debug_mode = 0;
  double t = Now();
  AllocateVocab(EditVocabulary());
  InitExpTable(EditModel());
  Report("start-up (hash index)", Now() - t);
  t = Now();
  ReadVocab(EditVocabulary(), EditSettings());
  Report("read + sort vocabulary", Now() - t);
  fprintf(stderr, "  vocab_size %lld, train_words %lld\n", vocab_size, train_words);
  t = Now();
  InitMatrices(EditModel(), EditSettings(), EditVocabulary(), EditKnowledge());
  CreateBinaryTree(EditVocabulary());
  Report("InitNet (with tree)", Now() - t);
  // Once more on its own: the tree only rewrites codes and paths.
  t = Now();
  CreateBinaryTree(EditVocabulary());
  Report("  of which Huffman tree", Now() - t);
  int deepest = 0;
  for (long long a = 0; a < vocab_size; a++) deepest = vocab[a].code_len > deepest ? vocab[a].code_len : deepest;
  fprintf(stderr, "  longest code %d\n", deepest);
  t = Now();
  InitUnigramTable(EditVocabulary());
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
    WriteVectors(EditSettings(), EditVocabulary(), EditModel(), fo, ft);
    fclose(ft);
    fclose(fo);
    Report("vector + theta files", Now() - t);
  }
  return 0;
}
