#include "globals.h"

#include <array>
#include <limits>
#include <type_traits>

namespace tamarisk {

std::string train_file;
std::string output_file;
std::string triplet_file;
std::string synonym_file;
std::string antonym_file;
std::string save_vocab_file;
std::string read_vocab_file;
std::string relation_output_file;
std::string output_theta_file;

// The defaults are those of the table below, set before main runs.
long long layer1_size;
int window;
real sample;
int hs;
int negative;
int num_threads;
long long iter;
int min_count;
std::atomic<real> alpha;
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

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// -size, -window, -iter and -classes have no range here: training refuses
// their senseless values with a message of its own.
const std::array kOptionTable = {
    //           name           setting           default  low    high  low_open echo
    OptionSpec{"-size", &layer1_size, 100, -kInf, kInf, false, nullptr},
    OptionSpec{"-train", &train_file, 0, 0, 0, false, nullptr},
    OptionSpec{"-triplet", &triplet_file, 0, 0, 0, false, nullptr},
    OptionSpec{"-synonym", &synonym_file, 0, 0, 0, false, nullptr},
    OptionSpec{"-antonym", &antonym_file, 0, 0, 0, false, nullptr},
    OptionSpec{"-save-vocab", &save_vocab_file, 0, 0, 0, false, nullptr},
    OptionSpec{"-read-vocab", &read_vocab_file, 0, 0, 0, false, nullptr},
    OptionSpec{"-debug", &debug_mode, 2, 0, 2, false, nullptr},
    OptionSpec{"-binary", &binary, 0, 0, 1, false, nullptr},
    OptionSpec{"-cbow", &cbow, 1, 0, 1, false, nullptr},
    // The command line applies the CBOW default rate between -cbow and -alpha.
    OptionSpec{"-alpha", &alpha, 0.025, 0, kInf, true, "alpha:%f, "},
    OptionSpec{"-alpha-syn", &alpha_syn, 0.025, 0, kInf, false, "alpha_syn:%f, "},
    OptionSpec{"-alpha-ant", &alpha_ant, 0.001, 0, kInf, false, "alpha_ant:%f, "},
    OptionSpec{"-alpha-rel", &alpha_rel, 0.01, 0, kInf, false, "alpha_rel:%f\n"},
    OptionSpec{"-belta-syn", &belta_syn, 0.7, 0, kInf, false, "belta_syn:%f, "},
    OptionSpec{"-belta-ant", &belta_ant, 0.2, 0, kInf, false, "belta_ant:%f, "},
    OptionSpec{"-belta-rel", &belta_rel, 0.8, 0, kInf, false, "belta_rel:%f\n"},
    OptionSpec{"-output", &output_file, 0, 0, 0, false, nullptr},
    OptionSpec{"-window", &window, 5, -kInf, kInf, false, nullptr},
    OptionSpec{"-sample", &sample, 1e-3, 0, kInf, false, nullptr},
    OptionSpec{"-hs", &hs, 0, 0, 1, false, nullptr},
    OptionSpec{"-negative", &negative, 5, 0, kInf, false, nullptr},
    OptionSpec{"-threads", &num_threads, 12, 1, kInf, false, nullptr},
    OptionSpec{"-iter", &iter, 5, -kInf, kInf, false, nullptr},
    OptionSpec{"-min-count", &min_count, 5, 0, kInf, false, nullptr},
    OptionSpec{"-classes", &classes, 0, -kInf, kInf, false, nullptr},
    // Not in the usage text: the rows that, with a head word and a relation
    // vector, score candidate tails.
    OptionSpec{"-save-relation-output", &relation_output_file, 0, 0, 0, false, nullptr},
};

void SetDefault(const OptionSpec &o) {
  std::visit(
      [&](auto *setting) {
        using T = std::remove_pointer_t<decltype(setting)>;
        if constexpr (std::is_same_v<T, std::string>) {
          setting->clear();
        } else if constexpr (std::is_same_v<T, std::atomic<real>>) {
          setting->store(static_cast<real>(o.default_value), std::memory_order_relaxed);
        } else {
          *setting = static_cast<T>(o.default_value);
        }
      },
      o.setting);
}

}  // namespace

std::span<const OptionSpec> Options() { return kOptionTable; }

void ResetSettings() {
  for (const OptionSpec &o : kOptionTable) SetDefault(o);
  output_theta_file.clear();
}

namespace {

// The defaults hold from the start; the settings are read only once main runs.
const bool kDefaultsSet = (ResetSettings(), true);

}  // namespace

}  // namespace tamarisk
