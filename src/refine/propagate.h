// Carrying a refinement to the words no pair names: a map f is learnt from
// each moved word's original direction to its refined one, and every other
// word's direction becomes f(original). Without it a pair of one refined and
// one unrefined word is measured across two different spaces.
//
// The map is either linear (least squares) or a small
// feed-forward network whose output is the input plus a learnt correction,
// trained on the moved words with a cosine-distance term and a max-margin
// term against the most similar other targets of its mini-batch. Words in
// pairs keep their refined rows; propagated rows keep their original length.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "refine/refine.h"
#include "tool/sink.h"
#include "vectors/vectors.h"

namespace tamarisk {

enum class PropagateKind { kNone, kLinear, kMlp };

// "none", "linear" or "mlp"; false for anything else.
bool ParsePropagateKind(const std::string &name, PropagateKind *kind);

struct PropagateSettings {
  PropagateKind kind = PropagateKind::kNone;
  // Linear map: weight of the pull of the map towards the identity (ridge),
  // relative to the number of training words.
  double ridge = 0.0;
  // Network.
  int hidden = 256;      // units per hidden layer (swish)
  int layers = 1;        // hidden layers
  int epochs = 10;
  int batch = 64;
  double rate = 0.001;   // Adam step size
  double margin = 0.5;   // max-margin term: cos(f(x), y) must beat cos(f(x), y_other) by this
  int negatives = 5;     // hardest other targets of the batch per word; 0 = distance term only
  // Share of the moved words held out from the network's training; the
  // epoch with the lowest cost on them is the map applied. 0 = train on
  // every moved word and apply the last epoch.
  double dev = 0.1;
  uint64_t seed = 1;
};

struct PropagateEpoch {
  int epoch;            // 1-based
  double distance;      // mean 1 - cos(f(x), y) over the training words
  double margin_cost;   // mean max-margin cost per training word
  double dev_distance;     // the same over the held-out moved words; -1 without them
  double dev_margin_cost;
};

struct PropagateOutcome {
  long long dev_words = 0;  // moved words held out to choose the epoch
  int epoch = 0;            // the network's epoch applied
};

// Held-out moved words of `words` for a dev share `share`: none when
// either side would have fewer than two.
size_t DevCount(size_t words, double share);

// Which rows the refinement owns: those of the words in some pair.
std::vector<char> RowsInPairs(long long words, const std::vector<RowPair> &a, const std::vector<RowPair> &b);

// The rows of `table` marked in `moved`, in row order: what Propagate needs
// to keep of the vectors before the refinement changes them.
std::vector<float> MovedRows(const VectorTable &table, const std::vector<char> &moved);

// `table` holds the refined rows of the words marked in `moved` and the
// original rows of all others; `before` the marked rows before refinement
// (MovedRows). Learns f from each marked row's `before` direction to its
// refined one (zero rows skipped) and replaces every unmarked non-zero row
// by f(its direction) at its length. Returns the number of rows written.
// `report` is called after every epoch of the network; `outcome`, when
// given, says which epoch was applied.
long long Propagate(VectorTable *table, const std::vector<char> &moved, const std::vector<float> &before,
                    const PropagateSettings &settings, const std::function<void(const PropagateEpoch &)> &report,
                    PropagateOutcome *outcome = nullptr);

// Pairs that name none of `words` (rows), in their order: the lexicon-disjoint
// setting, where a score on word sets holding those words can only change
// through propagation.
std::vector<RowPair> PairsAvoiding(const std::vector<RowPair> &pairs, const std::vector<char> &words);

// The words of a word-list or word-similarity file, or of every *.txt and
// *.tsv file of a directory: the first two fields of each line ('#' lines
// and blank lines skipped). Marks the rows of `index` they name in *rows
// (resized to `words`). False with a message when a file cannot be read.
bool MarkListedWords(tool::Sink &sink, const std::string &path, const RowIndex &index, long long words, std::vector<char> *rows,
                     std::string *error);

}  // namespace tamarisk
