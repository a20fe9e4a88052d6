#include "globals.h"

#include <array>
#include <limits>
#include <type_traits>

namespace tamarisk {

namespace detail {
Settings settings;
}  // namespace detail

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// -size, -window, -iter and -classes have no range here: training refuses
// their senseless values with a message of its own.
const std::array kOptionTable = {
    //           name           setting           default  low    high  low_open echo
    OptionSpec{"-size", &Settings::layer1_size, 100, -kInf, kInf, false, nullptr},
    OptionSpec{"-train", &Settings::train_file, 0, 0, 0, false, nullptr},
    OptionSpec{"-triplet", &Settings::triplet_file, 0, 0, 0, false, nullptr},
    OptionSpec{"-synonym", &Settings::synonym_file, 0, 0, 0, false, nullptr},
    OptionSpec{"-antonym", &Settings::antonym_file, 0, 0, 0, false, nullptr},
    OptionSpec{"-save-vocab", &Settings::save_vocab_file, 0, 0, 0, false, nullptr},
    OptionSpec{"-read-vocab", &Settings::read_vocab_file, 0, 0, 0, false, nullptr},
    OptionSpec{"-debug", &Settings::debug_mode, 2, 0, 2, false, nullptr},
    OptionSpec{"-binary", &Settings::binary, 0, 0, 1, false, nullptr},
    OptionSpec{"-cbow", &Settings::cbow, 1, 0, 1, false, nullptr},
    // The command line applies the CBOW default rate between -cbow and -alpha.
    OptionSpec{"-alpha", &Settings::alpha, 0.025, 0, kInf, true, "alpha:%f, "},
    OptionSpec{"-alpha-syn", &Settings::alpha_syn, 0.025, 0, kInf, false, "alpha_syn:%f, "},
    OptionSpec{"-alpha-ant", &Settings::alpha_ant, 0.001, 0, kInf, false, "alpha_ant:%f, "},
    OptionSpec{"-alpha-rel", &Settings::alpha_rel, 0.01, 0, kInf, false, "alpha_rel:%f\n"},
    OptionSpec{"-belta-syn", &Settings::belta_syn, 0.7, 0, kInf, false, "belta_syn:%f, "},
    OptionSpec{"-belta-ant", &Settings::belta_ant, 0.2, 0, kInf, false, "belta_ant:%f, "},
    OptionSpec{"-belta-rel", &Settings::belta_rel, 0.8, 0, kInf, false, "belta_rel:%f\n"},
    OptionSpec{"-output", &Settings::output_file, 0, 0, 0, false, nullptr},
    OptionSpec{"-window", &Settings::window, 5, -kInf, kInf, false, nullptr},
    OptionSpec{"-sample", &Settings::sample, 1e-3, 0, kInf, false, nullptr},
    OptionSpec{"-hs", &Settings::hs, 0, 0, 1, false, nullptr},
    OptionSpec{"-negative", &Settings::negative, 5, 0, kInf, false, nullptr},
    OptionSpec{"-threads", &Settings::num_threads, 12, 1, kInf, false, nullptr},
    OptionSpec{"-iter", &Settings::iter, 5, -kInf, kInf, false, nullptr},
    OptionSpec{"-min-count", &Settings::min_count, 5, 0, kInf, false, nullptr},
    OptionSpec{"-classes", &Settings::classes, 0, -kInf, kInf, false, nullptr},
    // Not in the usage text: the rows that, with a head word and a relation
    // vector, score candidate tails.
    OptionSpec{"-save-relation-output", &Settings::relation_output_file, 0, 0, 0, false, nullptr},
    // Not in the usage text either: repeated knowledge lines stored once.
    OptionSpec{"-unique-pairs", &Settings::unique_pairs, 0, 0, 1, false, nullptr},
};

void SetDefault(Settings &settings, const OptionSpec &o) {
  std::visit(
      [&](auto member) {
        auto &setting = settings.*member;
        using T = std::remove_reference_t<decltype(setting)>;
        if constexpr (std::is_same_v<T, std::string>) {
          setting.clear();
        } else {
          setting = static_cast<T>(o.default_value);
        }
      },
      o.setting);
}

}  // namespace

std::span<const OptionSpec> Options() { return kOptionTable; }

Settings DefaultSettings() {
  Settings settings;
  for (const OptionSpec &o : kOptionTable) SetDefault(settings, o);
  return settings;
}

void ResetSettings() { EditSettings() = DefaultSettings(); }

namespace {

// The defaults hold from the start; the settings are read only once main runs.
const bool kDefaultsSet = (ResetSettings(), true);

}  // namespace

}  // namespace tamarisk
