#include <algorithm>

#include "knowledge/knowledge.h"
#include "model/model.h"
#include "train/train.h"
#include "train/sampling.h"
#include "train/vecmath.h"
#include "vocab/vocab.h"

namespace tamarisk {

namespace {

// The copy's row of relation r, current with syn2 when first trained after
// a merge; marks r for the next merge.
inline real *RelationCopyRow(RelationCopy &copy, int r) {
  const long long n = copy.n;
  real *row = copy.rows.get() + static_cast<long long>(r) * n;
  if (!copy.is_touched[static_cast<size_t>(r)]) {
    copy.is_touched[static_cast<size_t>(r)] = 1;
    copy.touched.push_back(r);  // reserved for every relation: never allocates
    MergeRow(copy.shared + static_cast<long long>(r) * n, row, copy.base.get() + static_cast<long long>(r) * n, n);
  }
  return row;
}

// The entries of a knowledge list of `size` that one occurrence of its
// word trains: all of them, in order; or, with -knowledge-sample K below
// the size, K of them evenly spaced from a drawn place, wrapping round, so
// that over its occurrences a word trains every entry equally often at a
// bounded cost per occurrence. Each drawn entry then trains at `scale`
// times the rate, for the size / K occurrences it stands for; up to
// kSampleScaleLimit, since a frequent word's long list would otherwise
// take steps large enough to diverge.
constexpr double kSampleScaleLimit = 8;
struct ListSteps {
  long long first, stride, count, size;
  real scale;
  TAMARISK_INLINE long long At(long long j) const {
    const long long i = first + j * stride;
    return i < size ? i : i - size;
  }
};
TAMARISK_INLINE ListSteps StepsOf(long long size, long long k, unsigned long long &random_state) {
  if (k <= 0 || size <= k) return {0, 1, size, size, 1};
  const double scale = std::min(kSampleScaleLimit, static_cast<double>(size) / static_cast<double>(k));
  return {static_cast<long long>((NextRandom(random_state) >> 16) % static_cast<unsigned long long>(size)), size / k,
          k, size, static_cast<real>(scale)};
}

// The knowledge list of `word` in a per-word view of `words` entries, or nullptr.
template <typename List>
TAMARISK_INLINE const List *ListOf(const List *const *lists, long long words, long long word) {
  return word >= 0 && word < words ? lists[word] : nullptr;
}

}  // namespace

namespace {

// Counts one more step at learning rate `rate` on a row copy and merges
// it once enough have gathered.
TAMARISK_INLINE void CountCopiedStep(RowCopy *rows, real rate) {
  if (rows == nullptr) return;
  if ((rows->spent += rate) >= kRowMergeRate) MergeRowCopy(*rows);
}

// The synonym or antonym steps of centre word w: each listed word v's input
// row x is scored against w's row of syn1lex and the noise rows, stays
// fixed during the turns and moves once at the end.
TAMARISK_INLINE void LexicalObjective(const StepParts &p, int kind, const WordList *list, long long w,
                                      real center_label, real rate, real weight, unsigned long long &random_state,
                                      real *__restrict e, RowCopy *copied) {
  if (list == nullptr) return;
  StepLoss loss;
  StepLoss *const tally = p.tally != nullptr ? &loss : nullptr;
  const long long n = p.n;
  const int draws = p.negative;
  real *const inputs = p.syn0;
  const int *words = list->data();
  const CopiedRows out(p.syn1lex, n, copied);
  const ListSteps steps = StepsOf(static_cast<long long>(list->size()), p.knowledge_sample, random_state);
  PipelinedSteps(
      p, steps.count, random_state, out,
      [&](long long j) TAMARISK_INLINE_LAMBDA { return inputs + words[steps.At(j)] * n; },
      [&](long long j, const long long *targets) TAMARISK_INLINE_LAMBDA {
        const long long v = words[steps.At(j)];
        real *x = inputs + v * n;
        Zero(e, n);
        if (targets != nullptr) {
          ScoreCenterThenNoise(p.exp_table, x, w, v, center_label, rate * steps.scale, weight, out, targets, draws,
                               e, tally, p.loss_table);
        } else {
          NegativeTurns(p, x, w, v, center_label, rate * steps.scale, weight, out, random_state, e, tally);
        }
        Axpy(x, weight, e, n);
        CountCopiedStep(copied, rate * steps.scale);
      });
  if (tally != nullptr) p.Count(kind, loss);
}

}  // namespace

TAMARISK_HOT void SynonymObjective(const StepParts &p, long long w, unsigned long long &random_state,
                                   real *hidden_grad, RowCopy *rows) {
  LexicalObjective(p, kSynonymLoss, ListOf(p.synonyms, p.synonym_words, w), w, 1, p.alpha_syn, p.belta_syn, random_state,
                   hidden_grad, rows);
}

TAMARISK_HOT void AntonymObjective(const StepParts &p, long long w, unsigned long long &random_state,
                                   real *hidden_grad, RowCopy *rows) {
  LexicalObjective(p, kAntonymLoss, ListOf(p.antonyms, p.antonym_words, w), w, 0, p.alpha_ant, p.belta_ant, random_state,
                   hidden_grad, rows);
}

TAMARISK_HOT void RelationObjective(const StepParts &p, long long w, unsigned long long &random_state,
                                    real *hidden_rel, real *hidden_grad, RelationCopy *copy, RowCopy *rows) {
  const TripletList *list = ListOf(p.triplets, p.triplet_words, w);
  if (list == nullptr) return;
  const long long n = p.n;
  const int draws = p.negative;
  real *const inputs = p.syn0;
  real *const relations = p.syn2;
  const real rate = p.alpha_rel, weight = p.belta_rel;
  real *__restrict z = hidden_rel;
  real *__restrict e = hidden_grad;
  const std::pair<int, int> *entries = list->data();
  const CopiedRows out(p.syn1rel, n, rows);
  const ListSteps steps = StepsOf(static_cast<long long>(list->size()), p.knowledge_sample, random_state);
  StepLoss loss;
  StepLoss *const tally = p.tally != nullptr ? &loss : nullptr;
  PipelinedSteps(
      p, steps.count, random_state, out,
      [&](long long j) TAMARISK_INLINE_LAMBDA {
        return inputs + static_cast<long long>(entries[steps.At(j)].first) * n;
      },
      [&](long long j, const long long *targets) TAMARISK_INLINE_LAMBDA {
        const auto [h, r] = entries[steps.At(j)];
        real *head = inputs + static_cast<long long>(h) * n;
        real *rel = copy != nullptr ? RelationCopyRow(*copy, r) : relations + static_cast<long long>(r) * n;
        Zero(e, n);
        for (long long k = 0; k < n; k++) z[k] = rel[k] + head[k];
        // Only the centre word is excluded; a draw of the head is a negative.
        if (targets != nullptr) {
          ScoreCenterThenNoise(p.exp_table, z, w, w, 1, rate * steps.scale, weight, out, targets, draws, e, tally,
                               p.loss_table);
        } else {
          NegativeTurns(p, z, w, w, 1, rate * steps.scale, weight, out, random_state, e, tally);
        }
        Axpy(head, weight, e, n);
        Axpy(rel, weight, e, n);
        // Within the list: a frequent word's list runs hundreds of steps.
        if (copy != nullptr && ++copy->steps >= kRelationMergeSteps) MergeRelationCopy(*copy);
        CountCopiedStep(rows, rate * steps.scale);
      });
  if (tally != nullptr) p.Count(kRelationLoss, loss);
}

}  // namespace tamarisk
