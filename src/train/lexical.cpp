#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/fatal.h"
#include "base/memory.h"
#include "knowledge/knowledge.h"
#include "model/model.h"
#include "train/train.h"
#include "train/sampling.h"
#include "train/vecmath.h"
#include "vocab/vocab.h"

namespace tamarisk {

namespace {

// The synonym or antonym steps of centre word w: each listed word v's input
// row x is scored against w's row of syn1lex and the noise rows, stays
// fixed during the turns and moves once at the end.
TAMARISK_INLINE void LexicalObjective(const WordList *list, long long w, real center_label, real rate, real weight,
                                      unsigned long long &random_state, real *__restrict e) {
  if (list == nullptr) return;
  const long long n = layer1_size;
  const int *words = list->data();
  PipelinedSteps(
      static_cast<long long>(list->size()), random_state, syn1lex,
      [&](long long j) TAMARISK_INLINE_LAMBDA { return syn0 + words[j] * n; },
      [&](long long j, const long long *targets) TAMARISK_INLINE_LAMBDA {
        const long long v = words[j];
        real *x = syn0 + v * n;
        Zero(e, n);
        if (targets != nullptr) {
          ScoreCenterThenNoise(x, w, v, center_label, rate, weight, syn1lex, targets, negative, e);
        } else {
          NegativeTurns(x, w, v, center_label, rate, weight, syn1lex, random_state, e);
        }
        Axpy(x, weight, e, n);
      });
}

}  // namespace

TAMARISK_HOT void SynonymObjective(long long w, unsigned long long &random_state, real *hidden_grad) {
  LexicalObjective(FindSynonyms(w), w, 1, alpha_syn, belta_syn, random_state, hidden_grad);
}

TAMARISK_HOT void AntonymObjective(long long w, unsigned long long &random_state, real *hidden_grad) {
  LexicalObjective(FindAntonyms(w), w, 0, alpha_ant, belta_ant, random_state, hidden_grad);
}

TAMARISK_HOT void RelationObjective(long long w, unsigned long long &random_state, real *hidden_rel,
                                    real *hidden_grad, RelationCopy *copy) {
  const TripletList *list = FindTriplets(w);
  if (list == nullptr) return;
  const long long n = layer1_size;
  real *__restrict z = hidden_rel;
  real *__restrict e = hidden_grad;
  const std::pair<int, int> *entries = list->data();
  PipelinedSteps(
      static_cast<long long>(list->size()), random_state, syn1rel,
      [&](long long j) TAMARISK_INLINE_LAMBDA { return syn0 + static_cast<long long>(entries[j].first) * n; },
      [&](long long j, const long long *targets) TAMARISK_INLINE_LAMBDA {
        const auto [h, r] = entries[j];
        real *head = syn0 + static_cast<long long>(h) * n;
        real *rel = copy != nullptr ? copy->rows + static_cast<long long>(r) * n : syn2[r].data();
        Zero(e, n);
        for (long long k = 0; k < n; k++) z[k] = rel[k] + head[k];
        // Only the centre word is excluded; a draw of the head is a negative.
        if (targets != nullptr) {
          ScoreCenterThenNoise(z, w, w, 1, alpha_rel, belta_rel, syn1rel, targets, negative, e);
        } else {
          NegativeTurns(z, w, w, 1, alpha_rel, belta_rel, syn1rel, random_state, e);
        }
        Axpy(head, belta_rel, e, n);
        Axpy(rel, belta_rel, e, n);
      });
  if (copy != nullptr && (copy->steps += static_cast<long long>(list->size())) >= kRelationMergeSteps) {
    MergeRelationCopy(*copy);
  }
}

void InitRelationCopy(RelationCopy &copy) {
  const long long n = layer1_size;
  const size_t bytes = static_cast<size_t>(relation_num) * static_cast<size_t>(n) * sizeof(real);
  copy.rows = static_cast<real *>(AllocAligned(bytes));
  copy.base = static_cast<real *>(AllocAligned(bytes));
  if (copy.rows == nullptr || copy.base == nullptr) Fatal("Memory allocation failed");
  for (int r = 0; r < relation_num; r++) {
    memcpy(copy.rows + r * n, syn2[r].data(), static_cast<size_t>(n) * sizeof(real));
    memcpy(copy.base + r * n, syn2[r].data(), static_cast<size_t>(n) * sizeof(real));
  }
  copy.steps = 0;
}

void MergeRelationCopy(RelationCopy &copy) {
  const long long n = layer1_size;
  for (int r = 0; r < relation_num; r++) {
    real *shared = syn2[r].data();
    real *rows = copy.rows + r * n;
    real *base = copy.base + r * n;
    for (long long k = 0; k < n; k++) {
      const real merged = shared[k] + (rows[k] - base[k]);
      shared[k] = merged;
      rows[k] = base[k] = merged;
    }
  }
  copy.steps = 0;
}

void FreeRelationCopy(RelationCopy &copy) {
  free(copy.rows);
  free(copy.base);
  copy = RelationCopy{};
}

}  // namespace tamarisk
