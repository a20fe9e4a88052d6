// Settings of a run and the types every subsystem shares.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tamarisk {

using real = float;

// File names are kept in fixed buffers; a name has at most kMaxName - 1 bytes.
constexpr int kMaxName = 100;
// The tokenizer's buffer size; a word keeps at most kMaxString - 2 bytes.
constexpr int kMaxString = 100;
// Slots of a Huffman code / path.
constexpr int kMaxCodeLength = 40;
constexpr long long kVocabHashSize = 30000000;
constexpr long long kTableSize = 100000000;
constexpr int kExpTableSize = 1000;
constexpr int kMaxExp = 6;
constexpr int kMaxSentenceLength = 1000;

struct VocabEntry {
  long long count;
  int *path;
  char *word;
  char *code;
  signed char code_len;
};

// --- settings (written by the command line only) -------------------------
extern char train_file[kMaxName];
extern char output_file[kMaxName];
extern char triplet_file[kMaxName];
extern char synonym_file[kMaxName];
extern char antonym_file[kMaxName];
extern char save_vocab_file[kMaxName];
extern char read_vocab_file[kMaxName];
extern char output_theta_file[kMaxName];

extern long long layer1_size;
extern int window;
extern real sample;
extern int hs;
extern int negative;
extern int num_threads;
extern long long iter;
extern int min_count;
// The current learning rate: every worker rewrites it while training.
extern std::atomic<real> alpha;
extern long long classes;
extern int debug_mode;
extern int binary;
extern int cbow;
extern real alpha_syn;
extern real alpha_ant;
extern real alpha_rel;
extern real belta_syn;
extern real belta_ant;
extern real belta_rel;

// Relaxed accesses to the shared scalars: ordering between workers is not
// needed, only freedom from tearing.
inline real Alpha() { return alpha.load(std::memory_order_relaxed); }
inline void SetAlpha(real a) { alpha.store(a, std::memory_order_relaxed); }

// Every setting back to its default, for tests.
void ResetSettings();

}  // namespace tamarisk
