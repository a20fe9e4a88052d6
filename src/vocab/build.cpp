#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/cli.h"
#include "vocab/vocab.h"

namespace tamarisk {

int VocabCompare(const void *a, const void *b) {
  long long ca = static_cast<const VocabEntry *>(a)->count;
  long long cb = static_cast<const VocabEntry *>(b)->count;
  return (cb > ca) - (cb < ca);
}

void SortVocab() {
  // Index 0 stays where it is.
  if (vocab_size > 1) qsort(&vocab[1], vocab_size - 1, sizeof(VocabEntry), VocabCompare);
  memset(vocab_hash, 0xFF, kVocabHashSize * sizeof(int));
  long long size = vocab_size;
  train_words = 0;
  for (long long a = 0; a < size; a++) {
    if (a != 0 && vocab[a].count < static_cast<long long>(min_count)) {
      vocab_size--;
      free(vocab[a].word);
      vocab[a].word = nullptr;
    } else {
      unsigned long long hash = GetWordHash(vocab[a].word);
      while (vocab_hash[hash] != -1) hash = (hash + 1) % kVocabHashSize;
      vocab_hash[hash] = static_cast<int>(a);
      train_words += vocab[a].count;
    }
  }
  VocabEntry *shrunk = static_cast<VocabEntry *>(realloc(vocab, (vocab_size + 1) * sizeof(VocabEntry)));
  if (shrunk == nullptr) Fatal("Memory allocation failed");
  vocab = shrunk;
  // Codes and paths of all words live in two blocks, one slice per word.
  free(vocab_codes);
  free(vocab_paths);
  vocab_codes = static_cast<char *>(calloc(vocab_size * kMaxCodeLength + 1, sizeof(char)));
  vocab_paths = static_cast<int *>(calloc(vocab_size * kMaxCodeLength + 1, sizeof(int)));
  if (vocab_codes == nullptr || vocab_paths == nullptr) Fatal("Memory allocation failed");
  for (long long a = 0; a < vocab_size; a++) {
    vocab[a].code = vocab_codes + a * kMaxCodeLength;
    vocab[a].path = vocab_paths + a * kMaxCodeLength;
    vocab[a].code_len = 0;
  }
  BuildWordIndex();
}

void LearnVocabFromTrainFile() {
  char word[kMaxString];
  memset(vocab_hash, 0xFF, kVocabHashSize * sizeof(int));
  printf("train_file: %s \n", train_file);
  FILE *fin = fopen(train_file, "rb");
  if (fin == nullptr) Fatal("ERROR: training data file not found!");
  vocab_size = 0;
  ClearWordIndex();
  IndexNewWord(AddWordToVocab("</s>"));
  int new_words = 0;
  while (true) {
    ReadWord(word, fin);
    if (feof(fin)) break;
    train_words++;
    if (debug_mode > 1 && train_words % 100000 == 0) {
      printf("%lldK%c", train_words / 1000, 13);
      fflush(stdout);
    }
    int i = FindWord(word);
    if (i == -1) {
      new_words++;
      int a = AddWordToVocab(word);
      IndexNewWord(a);
      vocab[a].count = 1;
    } else {
      vocab[i].count++;
    }
  }
  SortVocab();
  if (debug_mode > 0) {
    printf("word_num:%d\n", new_words);
    printf("Vocab size: %lld\n", vocab_size);
    printf("Words in train file: %lld\n", train_words);
  }
  file_size = ftello(fin);
  fclose(fin);
}

void ReadVocab() {
  char word[kMaxString];
  FILE *fin = fopen(read_vocab_file, "rb");
  if (fin == nullptr) Fatal("Vocabulary file not found");
  memset(vocab_hash, 0xFF, kVocabHashSize * sizeof(int));
  vocab_size = 0;
  while (true) {
    ReadWord(word, fin);
    if (feof(fin)) break;
    int a = AddWordToVocab(word);
    char c;
    // The result is not tested: a line without a count keeps 0.
    if (fscanf(fin, "%lld%c", &vocab[a].count, &c) == EOF && ferror(fin)) {
      Fatal("Error reading vocabulary file %s: %s", read_vocab_file, strerror(errno));
    }
  }
  fclose(fin);
  SortVocab();
  if (debug_mode > 0) {
    printf("Vocab size: %lld\n", vocab_size);
    printf("Words in train file: %lld\n", train_words);
  }
  fin = fopen(train_file, "rb");
  if (fin == nullptr) Fatal("ERROR: training data file not found!");
  fseeko(fin, 0, SEEK_END);
  file_size = ftello(fin);
  fclose(fin);
}

void SaveVocab() {
  FILE *fo = fopen(save_vocab_file, "wb");
  if (fo == nullptr) Fatal("Cannot create vocabulary file %s: %s", save_vocab_file, strerror(errno));
  for (long long i = 0; i < vocab_size; i++) fprintf(fo, "%s %lld\n", vocab[i].word, vocab[i].count);
  // A full disk must not leave a silently truncated vocabulary behind.
  bool failed = ferror(fo) != 0;
  if (fclose(fo) != 0) failed = true;
  if (failed) Fatal("Cannot write vocabulary file %s: %s", save_vocab_file, strerror(errno));
}

}  // namespace tamarisk
