#include <algorithm>

#include "knowledge/knowledge.h"
#include "model/model.h"
#include "train/train.h"
#include "train/sampling.h"
#include "train/vecmath.h"
#include "vocab/vocab.h"

namespace tamarisk {

namespace {

// One synonym or antonym step: listed word v against centre word w through
// syn1lex. x (v's input row) stays fixed during the turns and moves once.
TAMARISK_INLINE void LexicalStep(long long w, long long v, real center_label, real rate, real weight,
                                 unsigned long long &random_state, real *__restrict e) {
  const long long n = layer1_size;
  real *x = syn0 + v * n;
  Zero(e, n);
  NegativeTurns(x, w, v, center_label, rate, weight, syn1lex, random_state, e);
  Axpy(x, weight, e, n);
}

TAMARISK_INLINE void LexicalObjective(const WordList *list, long long w, real center_label, real rate, real weight,
                                      unsigned long long &random_state, real *hidden_grad) {
  if (list == nullptr) return;
  for (int v : *list) LexicalStep(w, v, center_label, rate, weight, random_state, hidden_grad);
}

}  // namespace

TAMARISK_HOT void SynonymObjective(long long w, unsigned long long &random_state, real *hidden_grad) {
  LexicalObjective(FindSynonyms(w), w, 1, alpha_syn, belta_syn, random_state, hidden_grad);
}

TAMARISK_HOT void AntonymObjective(long long w, unsigned long long &random_state, real *hidden_grad) {
  LexicalObjective(FindAntonyms(w), w, 0, alpha_ant, belta_ant, random_state, hidden_grad);
}

TAMARISK_HOT void RelationObjective(long long w, unsigned long long &random_state, real *hidden_rel,
                                    real *hidden_grad) {
  const TripletList *list = FindTriplets(w);
  if (list == nullptr) return;
  const long long n = layer1_size;
  real *__restrict z = hidden_rel;
  real *__restrict e = hidden_grad;
  for (const auto &[h, r] : *list) {
    real *head = syn0 + static_cast<long long>(h) * n;
    real *rel = syn2[r].data();
    Zero(e, n);
    for (long long k = 0; k < n; k++) z[k] = rel[k] + head[k];
    // Only the centre word is excluded; a draw of the head is a negative.
    NegativeTurns(z, w, w, 1, alpha_rel, belta_rel, syn1rel, random_state, e);
    Axpy(head, belta_rel, e, n);
    Axpy(rel, belta_rel, e, n);
  }
}

}  // namespace tamarisk
