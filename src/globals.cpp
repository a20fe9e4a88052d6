/*
 * Keeps one table of the command-line options and derives from it both the default settings and
 * the text of the usage pages. Each row ties an option name to a member of Settings through a
 * member pointer, and the type of that pointer decides how the default is stored and which kind of
 * value the pages show. DefaultSettings walks the table to fill a Settings, while PageEntries
 * picks the rows of one page, sorts them by place and formats each through PageEntry. Options
 * hands the same rows to callers in table order, so a change to a row reaches all of these at
 * once.
 */
#include "globals.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <vector>

namespace tamarisk {

namespace {

// As a bound, infinity leaves that side of the range unlimited: -kInf and kInf together let every
// finite number pass, while 0 and kInf rule out only negative ones.
constexpr double kInf = std::numeric_limits<double>::infinity();
// Short names that keep the table rows readable. The page and the place after it decide where an
// entry is printed; the position of the row in the table does not.
constexpr OptionPage kUsage = OptionPage::kUsage;
constexpr OptionPage kKnowledge = OptionPage::kKnowledge;
constexpr OptionPage kCorpus = OptionPage::kCorpus;

// -size, -window, -iter and -classes have no range here: training refuses
// their senseless values with a message of its own.
const std::array kOptionTable = {
    // name, setting, default, low, high, low_open, echo, page, place, description[, default as written]
    OptionSpec{"-size", &Settings::layer1_size, 100, -kInf, kInf, false, nullptr, kUsage, 5,
               "Set size of word vectors; default is {default}"},
    OptionSpec{"-train", &Settings::train_file, 0, 0, 0, false, nullptr, kUsage, 0,
               "Use text data from <file> to train the model"},
    OptionSpec{"-triplet", &Settings::triplet_file, 0, 0, 0, false, nullptr, kUsage, 2,
               "Use triplets data from <file> to train the model"},
    OptionSpec{"-synonym", &Settings::synonym_file, 0, 0, 0, false, nullptr, kUsage, 3,
               "Use synonyms data from <file> to train the model"},
    OptionSpec{"-antonym", &Settings::antonym_file, 0, 0, 0, false, nullptr, kUsage, 4,
               "Use antonyms data from <file> to train the model"},
    OptionSpec{"-save-vocab", &Settings::save_vocab_file, 0, 0, 0, false, nullptr, kUsage, 17,
               "The vocabulary will be saved to <file>"},
    OptionSpec{"-read-vocab", &Settings::read_vocab_file, 0, 0, 0, false, nullptr, kUsage, 18,
               "The vocabulary will be read from <file>, not constructed from the training data"},
    OptionSpec{"-debug", &Settings::debug_mode, 2, 0, 2, false, nullptr, kUsage, 15,
               "Set the debug mode (default = {default} = more info during training)"},
    OptionSpec{"-binary", &Settings::binary, 0, 0, 1, false, nullptr, kUsage, 16,
               "Save the resulting vectors in binary moded; default is {default} (off)"},
    OptionSpec{"-cbow", &Settings::cbow, 1, 0, 1, false, nullptr, kUsage, 19,
               "Use the continuous bag of words model; default is {default} (use 0 for skip-gram model)"},
    // The command line applies the CBOW default rate between -cbow and -alpha.
    OptionSpec{"-alpha", &Settings::alpha, 0.025, 0, kInf, true, "alpha:%f, ", kUsage, 13,
               "Set the starting learning rate; default is {default} for skip-gram and {cbow} for CBOW"},
    OptionSpec{"-alpha-syn", &Settings::alpha_syn, 0.025, 0, kInf, false, "alpha_syn:%f, ", kKnowledge, 0,
               "Learning rate of the synonym objective; default is {default}"},
    OptionSpec{"-alpha-ant", &Settings::alpha_ant, 0.001, 0, kInf, false, "alpha_ant:%f, ", kKnowledge, 1,
               "Learning rate of the antonym objective; default is {default}"},
    OptionSpec{"-alpha-rel", &Settings::alpha_rel, 0.01, 0, kInf, false, "alpha_rel:%f\n", kKnowledge, 2,
               "Learning rate of the relation objective; default is {default}"},
    OptionSpec{"-belta-syn", &Settings::belta_syn, 0.7, 0, kInf, false, "belta_syn:%f, ", kKnowledge, 3,
               "Weight of the synonym objective's updates; default is {default}"},
    OptionSpec{"-belta-ant", &Settings::belta_ant, 0.2, 0, kInf, false, "belta_ant:%f, ", kKnowledge, 4,
               "Weight of the antonym objective's updates; default is {default}"},
    OptionSpec{"-belta-rel", &Settings::belta_rel, 0.8, 0, kInf, false, "belta_rel:%f\n", kKnowledge, 5,
               "Weight of the relation objective's updates; default is {default}"},
    OptionSpec{"-output", &Settings::output_file, 0, 0, 0, false, nullptr, kUsage, 1,
               "Use <file> to save the resulting word vectors / word clusters"},
    OptionSpec{"-window", &Settings::window, 5, -kInf, kInf, false, nullptr, kUsage, 6,
               "Set max skip length between words; default is {default}"},
    OptionSpec{"-sample", &Settings::sample, 1e-3, 0, kInf, false, nullptr, kUsage, 7,
               "Set threshold for occurrence of words. Those that appear with higher frequency in the training data\n"
               "\t\twill be randomly down-sampled; default is {default}, useful range is (0, 1e-5)",
               "1e-3"},
    OptionSpec{"-hs", &Settings::hs, 0, 0, 1, false, nullptr, kUsage, 8,
               "Use Hierarchical Softmax; default is {default} (not used)"},
    OptionSpec{"-negative", &Settings::negative, 5, 0, kInf, false, nullptr, kUsage, 9,
               "Number of negative examples; default is {default}, common values are 3 - 10 (0 = not used)"},
    OptionSpec{"-threads", &Settings::num_threads, 12, 1, kInf, false, nullptr, kUsage, 10,
               "Use <int> threads (default {default})"},
    OptionSpec{"-iter", &Settings::iter, 5, -kInf, kInf, false, nullptr, kUsage, 11,
               "Run more training iterations (default {default})"},
    OptionSpec{"-min-count", &Settings::min_count, 5, 0, kInf, false, nullptr, kUsage, 12,
               "This will discard words that appear less than <int> times; default is {default}"},
    OptionSpec{"-classes", &Settings::classes, 0, -kInf, kInf, false, nullptr, kUsage, 14,
               "Output word classes rather than word vectors; default number of classes is {default} (vectors are "
               "written)"},
    // The rows that, with a head word and a relation vector, score candidate
    // tails.
    OptionSpec{"-save-relation-output", &Settings::relation_output_file, 0, 0, 0, false, nullptr, kKnowledge, 6,
               "With -triplet, also save every word's relation output row to <file>; default: not saved"},
    OptionSpec{"-unique-pairs", &Settings::unique_pairs, 0, 0, 1, false, nullptr, kKnowledge, 7,
               "1: a pair or triplet that repeats an earlier line is stored once (0: every line is trained); "
               "default is {default}"},
    OptionSpec{"-knowledge-sample", &Settings::knowledge_sample, 0, 0, kInf, false, nullptr, kKnowledge, 8,
               "Above 0: each occurrence of a word trains at most <int> entries of each of its knowledge lists, "
               "evenly spaced from a random place, at up to 8 times the rate for the entries left out (0: all, "
               "at the rate); default is {default}"},
    OptionSpec{"-knowledge-sg", &Settings::knowledge_sg, 0, 0, 1, false, nullptr, kKnowledge, 9,
               "1: the knowledge objectives also train with skip-gram (-cbow 0); 0: with CBOW only; default is {default}"},
    // A warm start from an earlier run's vectors (text or binary).
    OptionSpec{"-init-vectors", &Settings::init_vectors_file, 0, 0, 0, false, nullptr, kKnowledge, 10,
               "Start the input vectors of the words <file> holds (a vector file, text or binary, of -size values) "
               "from its rows; default: all random"},
    // Runs that differ only by their random draws, for the spread of a result.
    OptionSpec{"-seed", &Settings::seed, -1, -1, kInf, false, nullptr, kKnowledge, 11,
               "0 or above: the initial vectors and the random choices of training follow from <int>, the same\n"
               "\t\tseed giving the same run at -threads 1 (-1: the fixed draws of a run without it); default is "
               "{default}"},
    // Two constants of initialisation, as options: at their defaults the
    // run is the one without them.
    OptionSpec{"-noise-power", &Settings::noise_power, 0.75, 0, 1, false, nullptr, kKnowledge, 12,
               "The negative examples are drawn in proportion to each word's count to the power <float>, from 0\n"
               "\t\t(every word alike) to 1 (as counted); default is {default}"},
    OptionSpec{"-init-scale", &Settings::init_scale, 1, 0.01, 100, false, nullptr, kKnowledge, 13,
               "The initial input vectors are drawn uniformly from <float> times the default range, +-0.5 / -size;\n"
               "\t\t2 gives +-1 / -size; default is {default}"},
    // Off by default: the tally costs about 4 % of the training time.
    OptionSpec{"-loss", &Settings::loss, 0, 0, 1, false, nullptr, kKnowledge, 14,
               "1: take the training loss; at -debug 2 each pass's mean loss (and each knowledge objective's) goes\n"
               "\t\tto standard error; default is {default}"},
    // Long runs: a model file holds everything a run needs to go on.
    OptionSpec{"-save-model", &Settings::save_model_file, 0, 0, 0, false, nullptr, kKnowledge, 20,
               "Save the model (vocabulary, every matrix, settings, schedule) to <file> at the end, for -read-model"},
    OptionSpec{"-read-model", &Settings::read_model_file, 0, 0, 0, false, nullptr, kKnowledge, 21,
               "Start from the model in <file>: train it further on the corpus given, or with -resume 1 resume its "
               "run"},
    OptionSpec{"-resume", &Settings::resume, 0, 0, 1, false, nullptr, kKnowledge, 22,
               "1: -read-model resumes the run that wrote it (same corpus and settings) where it stopped; "
               "default is {default}"},
    OptionSpec{"-update-vocab", &Settings::update_vocab, 0, 0, 1, false, nullptr, kKnowledge, 23,
               "1: words of the corpus that the -read-model vocabulary lacks are added (0: they are skipped); "
               "default is {default}"},
    OptionSpec{"-checkpoint", &Settings::checkpoint, 0, 0, kInf, false, nullptr, kKnowledge, 24,
               "Above 0: write the -save-model file every <int> passes and when stopped by a signal; "
               "default is {default}"},
    // More corpus sources: repeatable, each occurrence adds one after -train.
    OptionSpec{"-train-also", &Settings::train_also, 0, 0, 0, false, nullptr, kCorpus, 0,
               "Also train on <file> (a file, a directory or - for standard input, plain or compressed), after\n"
               "\t\t-train and the -train-also before it; repeatable"},
    OptionSpec{"-spool-dir", &Settings::spool_dir, 0, 0, 0, false, nullptr, kCorpus, 1,
               "Copy a corpus that cannot be read in place to a temporary file in <file>, a directory; default is\n"
               "\t\t$TMPDIR, else /tmp"},
    // Vocabulary and memory control. -max-vocab is refused below 1 when given.
    OptionSpec{"-max-vocab", &Settings::max_vocab, 0, 1, kInf, false, nullptr, kKnowledge, 30,
               "Keep at most <int> words (the sentence end </s> included), the most frequent, besides -min-count; "
               "default: no limit"},
    OptionSpec{"-force", &Settings::force, 0, 0, 1, false, nullptr, kKnowledge, 31,
               "1: train even when the memory the run needs exceeds what the machine has available; "
               "default is {default}"},
};

// Writes one option's default into the member its row points to and leaves the other members
// alone, so the rows can be applied in any order as long as no two name the same member.
void SetDefault(Settings &settings, const OptionSpec &o) {
  // The visit calls the lambda with the member pointer the row holds, and the lambda is compiled
  // once for each type in SettingRef. A type added to that variant must therefore work in one of
  // the two branches below.
  std::visit(
      [&](auto member) {
        // A reference, so that the assignment reaches the caller's settings and not a copy. Its
        // type is then a reference too, which is why T strips it before the comparisons.
        auto &setting = settings.*member;
        using T = std::remove_reference_t<decltype(setting)>;
        // The choice has to be made at compile time: a number has no clear(), so a plain if would
        // not compile for the numeric settings.
        if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<std::string>>) {
          // File names and lists of them start empty whatever default_value says; their rows carry
          // 0 there only to fill the field.
          setting.clear();
        } else {
          // The table holds every default as a double, converted here to the member's own type:
          // 100 becomes the long long 100, 0.025 the nearest float. A fraction given to an integer
          // setting would be cut off, and a value too large for the type has no defined result.
          setting = static_cast<T>(o.default_value);
        }
      },
      o.setting);
}

}  // namespace

// A view of the table, not a copy: the rows have static storage, so pointers to them may be kept.
// The array's length is deduced from its rows, so a new row needs no count changed.
std::span<const OptionSpec> Options() { return kOptionTable; }

bool TakesFileNames(const OptionSpec &o) {
  return std::holds_alternative<std::string Settings::*>(o.setting) ||
         std::holds_alternative<std::vector<std::string> Settings::*>(o.setting);
}

// The tests run from the special kinds to the general one: names first, then real, and what is
// left is int or long long, which share <int>. A further numeric type in SettingRef would be shown
// as <int> too unless it gets a test of its own.
const char *ValueName(const OptionSpec &o) {
  if (TakesFileNames(o)) return "<file>";
  if (std::holds_alternative<real Settings::*>(o.setting)) return "<float>";
  return "<int>";
}

namespace {

// %g keeps six significant digits and drops trailing zeros, so 100 prints as "100" and 0.025 as
// "0.025". Its longest results, such as "-1.23457e-308", fit well within the 32 bytes.
std::string Shortest(double v) {
  char text[32];
  snprintf(text, sizeof text, "%g", v);
  return text;
}

// Replaces every occurrence in place. `from` must not be empty, since an empty pattern is found at
// every position and the loop would never end.
void ReplaceAll(std::string &text, const std::string &from, const std::string &to) {
  // The search goes on after the inserted text, so a replacement that itself contains the pattern
  // is not expanded again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string DefaultText(const OptionSpec &o) {
  if (TakesFileNames(o)) return "";
  // The row's own spelling wins over the number: -sample has 1e-3, which %g would print as
  // "0.001", but its row asks for "1e-3".
  return o.default_text != nullptr ? o.default_text : Shortest(o.default_value);
}

// Fills in the placeholders of the help text, then puts the name and value kind above it. For
// -alpha the description ends in "default is 0.025 for skip-gram and 0.05 for CBOW".
std::string PageEntry(const OptionSpec &o) {
  std::string help = o.help;
  // For a file option this text is empty, so such an option has to spell out its default in words
  // in its help, as -init-vectors does with "all random".
  ReplaceAll(help, "{default}", DefaultText(o));
  // kCbowAlpha is a float, slightly off 0.05 once widened to double; the six digits of %g round
  // that away and the page shows "0.05".
  ReplaceAll(help, "{cbow}", Shortest(static_cast<double>(kCbowAlpha)));
  // The first operand must be a std::string: two C strings cannot be joined with +, and each later
  // + builds on the string to its left.
  return std::string("\t") + o.name + " " + ValueName(o) + "\n\t\t" + help + "\n";
}

// Collects pointers to the rows so that sorting leaves the table, and with it the lookup order,
// untouched. A page with no options gives an empty string.
std::string PageEntries(OptionPage page) {
  std::vector<const OptionSpec *> listed;
  for (const OptionSpec &o : kOptionTable) {
    if (o.page == page) listed.push_back(&o);
  }
  // Places need not be consecutive: the knowledge page goes from 14 to 20 and from 24 to 30. They
  // should differ within a page, because std::sort does not keep the order of equal elements. On
  // the usage page -train (0) and -output (1) come first, although the table begins with -size
  // (5).
  std::sort(listed.begin(), listed.end(), [](const OptionSpec *a, const OptionSpec *b) { return a->listed < b->listed; });
  std::string text;
  for (const OptionSpec *o : listed) text += PageEntry(*o);
  return text;
}

// The result has cbow 1 together with alpha 0.025, the table's value: kCbowAlpha is not applied
// here, so a caller that wants the CBOW rate has to set it.
Settings DefaultSettings() {
  // The numeric members have no value yet, apart from quiet, which has its own initialiser. The
  // loop below gives them one, so a numeric member added to Settings needs a row in the table or
  // an initialiser, or it would be read uninitialised.
  Settings settings;
  for (const OptionSpec &o : kOptionTable) SetDefault(settings, o);
  return settings;
}

}  // namespace tamarisk
