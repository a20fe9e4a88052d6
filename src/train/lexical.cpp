#include <algorithm>

#include "knowledge/knowledge.h"
#include "model/model.h"
#include "train/train.h"
#include "train/vecmath.h"
#include "vocab/vocab.h"

namespace tamarisk {

namespace {

// The turns of one knowledge step: turn 0 scores input x against the centre
// word w's row of `matrix` with `center_label`, the sampled turns against
// noise words with the other label; a draw equal to w or `also_skip` ends
// its turn. x stays fixed; its gradient collects in e. Noise words are drawn
// in blocks so their rows are fetched ahead.
TAMARISK_INLINE void Turns(const real *__restrict x, long long w, long long also_skip, real center_label, real rate,
                           real weight, real *matrix, unsigned long long &random_state, real *__restrict e) {
  const long long n = layer1_size;
  long long targets[kNegativeBlock];
  long long remaining = negative;
  int count = static_cast<int>(std::min<long long>(remaining, kNegativeBlock));
  if (count > 0) DrawNegativeBlock(random_state, count, targets, matrix, n);
  {
    real *y = matrix + w * n;
    real g = SaturatedGradient(Dot(x, y, n), center_label, rate);
    UpdateRow(e, y, g, g * weight, x, n);
  }
  while (count > 0) {
    for (int i = 0; i < count; i++) {
      if (targets[i] == w || targets[i] == also_skip) continue;
      real *y = matrix + targets[i] * n;
      real g = SaturatedGradient(Dot(x, y, n), 1 - center_label, rate);
      UpdateRow(e, y, g, g * weight, x, n);
    }
    remaining -= count;
    count = static_cast<int>(std::min<long long>(remaining, kNegativeBlock));
    if (count > 0) DrawNegativeBlock(random_state, count, targets, matrix, n);
  }
}

// One synonym or antonym step: listed word v against centre word w through
// syn1lex. x (v's input row) stays fixed during the turns and moves once.
TAMARISK_INLINE void LexicalStep(long long w, long long v, real center_label, real rate, real weight,
                                 unsigned long long &random_state, real *__restrict e) {
  const long long n = layer1_size;
  real *x = syn0 + v * n;
  Zero(e, n);
  Turns(x, w, v, center_label, rate, weight, syn1lex, random_state, e);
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
    Turns(z, w, w, 1, alpha_rel, belta_rel, syn1rel, random_state, e);
    Axpy(head, belta_rel, e, n);
    Axpy(rel, belta_rel, e, n);
  }
}

}  // namespace tamarisk
