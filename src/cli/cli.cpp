#include "cli/cli.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/cpu.h"
#include "base/fatal.h"
#include "globals.h"
#include "model/model.h"
#include "run/run.h"
#include "vocab/vocab.h"

namespace tamarisk {

int ArgPos(const char *str, int argc, char **argv) {
  for (int a = 1; a < argc; a++) {
    if (strcmp(str, argv[a]) == 0) {
      if (a == argc - 1) {
        printf("Argument missing for %s\n", str);
        fflush(stdout);
        exit(1);
      }
      return a;
    }
  }
  return -1;
}

namespace {

// Decimal integer read like atoi (leading white space, optional sign, digits
// up to the first non-digit, no digits gives 0). A value outside the 32-bit
// range is refused rather than wrapped: a silently different -size or -iter
// would waste a whole run.
int ReadInt(const char *option, const char *text) {
  errno = 0;
  char *end = nullptr;
  long long v = strtoll(text, &end, 10);
  if (end == text) return 0;
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) {
    Fatal("Value out of range for %s: %s (must fit in a 32-bit integer)", option, text);
  }
  return static_cast<int>(v);
}

real ReadReal(const char *text) { return static_cast<real>(strtod(text, nullptr)); }

void ReadName(const char *option, const char *text, char *dest) {
  if (strlen(text) >= static_cast<size_t>(kMaxName)) {
    Fatal("File name too long for %s (at most %d characters): %s", option, kMaxName - 1, text);
  }
  strcpy(dest, text);
}

}  // namespace

void ReadSettings(int argc, char **argv) {
  int i;
  if ((i = ArgPos("-size", argc, argv)) > 0) layer1_size = ReadInt("-size", argv[i + 1]);
  if ((i = ArgPos("-train", argc, argv)) > 0) ReadName("-train", argv[i + 1], train_file);
  if ((i = ArgPos("-triplet", argc, argv)) > 0) ReadName("-triplet", argv[i + 1], triplet_file);
  if ((i = ArgPos("-synonym", argc, argv)) > 0) ReadName("-synonym", argv[i + 1], synonym_file);
  if ((i = ArgPos("-antonym", argc, argv)) > 0) ReadName("-antonym", argv[i + 1], antonym_file);
  if ((i = ArgPos("-save-vocab", argc, argv)) > 0) ReadName("-save-vocab", argv[i + 1], save_vocab_file);
  if ((i = ArgPos("-read-vocab", argc, argv)) > 0) ReadName("-read-vocab", argv[i + 1], read_vocab_file);
  if ((i = ArgPos("-debug", argc, argv)) > 0) debug_mode = ReadInt("-debug", argv[i + 1]);
  if ((i = ArgPos("-binary", argc, argv)) > 0) binary = ReadInt("-binary", argv[i + 1]);
  if ((i = ArgPos("-cbow", argc, argv)) > 0) cbow = ReadInt("-cbow", argv[i + 1]);
  // CBOW has its own default rate; an explicit -alpha below still wins.
  if (cbow) SetAlpha(0.05f);
  if ((i = ArgPos("-alpha", argc, argv)) > 0) SetAlpha(ReadReal(argv[i + 1]));
  if ((i = ArgPos("-alpha-syn", argc, argv)) > 0) alpha_syn = ReadReal(argv[i + 1]);
  if ((i = ArgPos("-alpha-ant", argc, argv)) > 0) alpha_ant = ReadReal(argv[i + 1]);
  if ((i = ArgPos("-alpha-rel", argc, argv)) > 0) alpha_rel = ReadReal(argv[i + 1]);
  if ((i = ArgPos("-belta-syn", argc, argv)) > 0) belta_syn = ReadReal(argv[i + 1]);
  if ((i = ArgPos("-belta-ant", argc, argv)) > 0) belta_ant = ReadReal(argv[i + 1]);
  if ((i = ArgPos("-belta-rel", argc, argv)) > 0) belta_rel = ReadReal(argv[i + 1]);
  if ((i = ArgPos("-output", argc, argv)) > 0) ReadName("-output", argv[i + 1], output_file);
  if ((i = ArgPos("-window", argc, argv)) > 0) window = ReadInt("-window", argv[i + 1]);
  if ((i = ArgPos("-sample", argc, argv)) > 0) sample = ReadReal(argv[i + 1]);
  if ((i = ArgPos("-hs", argc, argv)) > 0) hs = ReadInt("-hs", argv[i + 1]);
  if ((i = ArgPos("-negative", argc, argv)) > 0) negative = ReadInt("-negative", argv[i + 1]);
  if ((i = ArgPos("-threads", argc, argv)) > 0) num_threads = ReadInt("-threads", argv[i + 1]);
  if ((i = ArgPos("-iter", argc, argv)) > 0) iter = ReadInt("-iter", argv[i + 1]);
  if ((i = ArgPos("-min-count", argc, argv)) > 0) min_count = ReadInt("-min-count", argv[i + 1]);
  if ((i = ArgPos("-classes", argc, argv)) > 0) classes = ReadInt("-classes", argv[i + 1]);
}

void PrintUsage() {
  printf("CORVELLE v 0.1c\n\n");
  printf("Options:\n");
  printf("Parameters for training:\n");
  printf("\t-train <file>\n");
  printf("\t\tUse text data from <file> to train the model\n");
  printf("\t-output <file>\n");
  printf("\t\tUse <file> to save the resulting word vectors / word clusters\n");
  printf("\t-triplet <file>\n");
  printf("\t\tUse triplets data from <file> to train the model\n");
  printf("\t-synonym <file>\n");
  printf("\t\tUse synonyms data from <file> to train the model\n");
  printf("\t-antonym <file>\n");
  printf("\t\tUse antonyms data from <file> to train the model\n");
  printf("\t-size <int>\n");
  printf("\t\tSet size of word vectors; default is 100\n");
  printf("\t-window <int>\n");
  printf("\t\tSet max skip length between words; default is 5\n");
  printf("\t-sample <float>\n");
  printf("\t\tSet threshold for occurrence of words. Those that appear with higher frequency in the training data\n");
  printf("\t\twill be randomly down-sampled; default is 1e-3, useful range is (0, 1e-5)\n");
  printf("\t-hs <int>\n");
  printf("\t\tUse Hierarchical Softmax; default is 0 (not used)\n");
  printf("\t-negative <int>\n");
  printf("\t\tNumber of negative examples; default is 5, common values are 3 - 10 (0 = not used)\n");
  printf("\t-threads <int>\n");
  printf("\t\tUse <int> threads (default 12)\n");
  printf("\t-iter <int>\n");
  printf("\t\tRun more training iterations (default 5)\n");
  printf("\t-min-count <int>\n");
  printf("\t\tThis will discard words that appear less than <int> times; default is 5\n");
  printf("\t-alpha <float>\n");
  printf("\t\tSet the starting learning rate; default is 0.025 for skip-gram and 0.05 for CBOW\n");
  printf("\t-classes <int>\n");
  printf("\t\tOutput word classes rather than word vectors; default number of classes is 0 (vectors are written)\n");
  printf("\t-debug <int>\n");
  printf("\t\tSet the debug mode (default = 2 = more info during training)\n");
  printf("\t-binary <int>\n");
  printf("\t\tSave the resulting vectors in binary moded; default is 0 (off)\n");
  printf("\t-save-vocab <file>\n");
  printf("\t\tThe vocabulary will be saved to <file>\n");
  printf("\t-read-vocab <file>\n");
  printf("\t\tThe vocabulary will be read from <file>, not constructed from the training data\n");
  printf("\t-cbow <int>\n");
  printf("\t\tUse the continuous bag of words model; default is 1 (use 0 for skip-gram model)\n");
  printf("\nExamples:\n");
  printf("./tamarisk -train data.txt -output vec.txt -size 200 -window 5 -sample 1e-4 -negative 5 -hs 0 -binary 0 -cbow 1 -iter 3\n\n");
}

void PrintEcho() {
  printf("alpha:%f, alpha_syn:%f, alpha_ant:%f, alpha_rel:%f\nbelta_syn:%f, belta_ant:%f, belta_rel:%f\n",
         static_cast<double>(Alpha()), static_cast<double>(alpha_syn), static_cast<double>(alpha_ant),
         static_cast<double>(alpha_rel), static_cast<double>(belta_syn), static_cast<double>(belta_ant),
         static_cast<double>(belta_rel));
}

int Main(int argc, char **argv) {
  FlushDenormals();
  if (argc == 1) {
    PrintUsage();
    return 0;
  }
  ReadSettings(argc, argv);
  AllocateVocab();
  InitExpTable();
  PrintEcho();
  fflush(stdout);
  TrainModel();
  return 0;
}

}  // namespace tamarisk
