// Settings of a run and the types every subsystem shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tamarisk {

using real = float;

// The tokenizer's buffer size; a word keeps at most kMaxString - 2 bytes.
constexpr int kMaxString = 100;
// Distinct words a vocabulary may hold, plus one.
constexpr long long kVocabHashSize = 30000000;
// Slots of the negative-sampling table.
constexpr long long kTableSize = 100000000;
// The sigmoid table: kExpTableSize steps over [-kMaxExp, kMaxExp]; a score
// f is looked up at (int)((f + kMaxExp) * kExpIndexScale), the scale
// 1000 / 12 cut to an integer.
constexpr int kExpTableSize = 1000;
constexpr int kMaxExp = 6;
constexpr int kExpIndexScale = 83;
constexpr int kMaxSentenceLength = 1000;

// The 64-bit linear congruential generator of the workers and of the
// initial input vectors: state = state * kRandomMultiplier + kRandomIncrement.
constexpr unsigned long long kRandomMultiplier = 25214903917ULL;
constexpr unsigned long long kRandomIncrement = 11;
// A uniform draw in [0, 1) from a generator state: its low 16 bits / 2^16.
inline float UniformFromState(unsigned long long state) {
  return static_cast<float>(state & 0xFFFF) / static_cast<float>(65536);
}

struct VocabEntry {
  long long count;
  int *path;
  char *word;
  char *code;
  signed char code_len;
};

// The settings of a run: read once from the command line (or set by a
// test or a library caller) before the run starts, constant while it runs.
struct Settings {
  // File names, of any length; empty when not given.
  std::string train_file;
  std::string output_file;
  std::string triplet_file;
  std::string synonym_file;
  std::string antonym_file;
  std::string save_vocab_file;
  std::string read_vocab_file;
  // With triplets: also write every word's relation output row (syn1rel) here.
  std::string relation_output_file;
  // A vector file whose rows start the input vectors of the words it knows.
  std::string init_vectors_file;
  // More corpus sources after train_file, in the order given (-train-also,
  // repeatable).
  std::vector<std::string> train_also;
  // Where a corpus that cannot be read in place is copied to; empty: $TMPDIR
  // or /tmp.
  std::string spool_dir;

  long long layer1_size;
  int window;
  real sample;
  int hs;
  int negative;
  int num_threads;
  long long iter;
  int min_count;
  // The learning rate asked for; the schedule's current rate starts here.
  real alpha;
  long long classes;
  int debug_mode;
  int binary;
  int cbow;
  real alpha_syn;
  real alpha_ant;
  real alpha_rel;
  real belta_syn;
  real belta_ant;
  real belta_rel;
  // 1: a knowledge line that repeats an earlier pair or triplet is stored
  // once; by default every line is stored and trained as written, so that
  // repeating a line weights it.
  int unique_pairs;
  // Not an option: a library caller (Python) silences the lines a run
  // prints on standard output (echo, statistics, progress, summary).
  bool quiet = false;
  // Above 0: each occurrence of a word trains at most this many entries of
  // each of its knowledge lists (evenly spaced from a drawn place, at a rate
  // raised for the entries left out); 0 trains them all.
  int knowledge_sample;
  // 1: the knowledge objectives also run with skip-gram.
  int knowledge_sg;
  // The model file written at the end of the run (and by -checkpoint), and
  // the one a run starts from.
  std::string save_model_file;
  std::string read_model_file;
  // With -read-model: 1 resumes the run that wrote it (same corpus and
  // settings); 0 trains it further on the corpus given.
  int resume;
  // Continuing on new text: 1 adds the new text's words to the vocabulary.
  int update_vocab;
  // Above 0: the model file is written every this many passes.
  int checkpoint;
  // 0 or above: the initial draws and the workers' generators start from
  // states derived from it; below 0, from the fixed states of every release.
  long long seed;
  // Above 0: the vocabulary keeps at most this many entries (the sentence
  // end included), the most frequent; 0: no limit.
  long long max_vocab;
  // 1: the run goes on when its estimated memory exceeds what the machine
  // has available.
  int force;
  // The exponent of the counts that the negative-sampling table follows.
  real noise_power;
  // The initial input vectors are drawn from this many times the usual
  // range, uniform over +-init_scale / (2 * size).
  real init_scale;
  // 1: the workers tally the loss of their steps (at -debug 2 each pass's
  // mean goes to standard error); it costs a few percent of the time.
  int loss;

  // output_file + ".theta".
  std::string ThetaFile() const { return output_file + ".theta"; }
};


// One command-line option: everything the program, its usage pages, the
// manual page checks and the Python module know of it. The type of
// `setting` tells how its value is read: a file name is copied, an int or
// long long setting takes a 32-bit decimal integer (widened with its sign),
// a real one a decimal float. A list of file names takes every occurrence
// of its option, in order; every other option takes its first.
using SettingRef = std::variant<std::string Settings::*, int Settings::*, long long Settings::*, real Settings::*,
                                std::vector<std::string> Settings::*>;
// Where an option is listed: the usage text (-h; its wording is fixed) or
// the knowledge page (--help-knowledge) or the corpus page (--help-corpus).
enum class OptionPage { kUsage, kKnowledge, kCorpus };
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
  OptionPage page;
  // Its place among the options of its page.
  int listed;
  // Its description on that page, lines joined by "\n\t\t": "{default}"
  // stands for the default, "{cbow}" for the CBOW default rate.
  const char *help;
  // How the pages write the default, when not as %g writes it.
  const char *default_text = nullptr;
};

// The starting rate of CBOW when -alpha is not given.
constexpr real kCbowAlpha = 0.05f;

// Whether the option takes a file name (or, repeated, several).
bool TakesFileNames(const OptionSpec &o);
// "<file>", "<int>" or "<float>", by the kind of value the option takes.
const char *ValueName(const OptionSpec &o);
// The default as the pages write it ("" for a file name).
std::string DefaultText(const OptionSpec &o);
// The option's entry on its page: "\t-name <kind>\n\t\tdescription\n".
std::string PageEntry(const OptionSpec &o);
// The entries of a page's options, in their order.
std::string PageEntries(OptionPage page);

// Every option, in the order the command line looks them up. The settings
// echo follows the same order.
std::span<const OptionSpec> Options();

// The settings with every option at its default.
Settings DefaultSettings();

}  // namespace tamarisk
