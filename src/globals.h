// Settings of a run and the types every subsystem shares.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

namespace tamarisk {

using real = float;

// The tokenizer's buffer size; a word keeps at most kMaxString - 2 bytes.
constexpr int kMaxString = 100;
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
// File names, of any length; empty when not given.
extern std::string train_file;
extern std::string output_file;
extern std::string triplet_file;
extern std::string synonym_file;
extern std::string antonym_file;
extern std::string save_vocab_file;
extern std::string read_vocab_file;
// With triplets: also write every word's relation output row (syn1rel) here.
extern std::string relation_output_file;
// Set by the driver: output_file + ".theta".
extern std::string output_theta_file;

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

// One command-line option. The type of `setting` tells how its value is
// read: a file name is copied, an int or long long setting takes a 32-bit
// decimal integer (widened with its sign), a real one a decimal float.
using SettingRef = std::variant<std::string *, int *, long long *, real *, std::atomic<real> *>;
struct OptionSpec {
  const char *name;
  SettingRef setting;
  double default_value;  // names default to empty
  // Values outside [low, high] (above low when low_open) are taken as given
  // but make no sense; the command line warns about them.
  double low, high;
  bool low_open;
  // This setting's part of the settings echo (a printf format of one %f),
  // or nullptr when it is not echoed.
  const char *echo;
};

// Every option, in the order the command line looks them up. The settings
// echo follows the same order.
std::span<const OptionSpec> Options();

// Every setting back to its default, for tests.
void ResetSettings();

}  // namespace tamarisk
