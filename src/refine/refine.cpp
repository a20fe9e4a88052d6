#include "refine/refine.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>
#include <unordered_set>

#include "base/file.h"
#include "base/random.h"
#include "tool/options.h"
#include "tool/text.h"

namespace tamarisk {

RowIndex MakeRowIndex(const VectorTable &table) {
  RowIndex index;
  index.reserve(table.names.size() * 2);
  // The first occurrence wins, as a lookup in file order would find it.
  for (long long i = 0; i < table.words; i++) index.emplace(table.names[i], static_cast<int>(i));
  return index;
}

namespace {

bool ReadPairFileOrThrow(tool::Sink &sink, const std::string &path, const RowIndex &index, std::vector<RowPair> *pairs,
                         PairFileStats *stats, std::string *error) {
  if (!CheckInputFile(path, error)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot open: " + strerror(errno);
    return false;
  }
  std::unordered_set<uint64_t> seen;
  std::string line, first, second;
  bool at_start = true;
  while (std::getline(in, line)) {
    // A byte-order mark would otherwise become part of the first word.
    if (at_start && tool::HasByteOrderMark(line)) {
      line.erase(0, 3);
      sink.Warning(path + ": a UTF-8 byte-order mark at the start, skipped");
    }
    at_start = false;
    std::istringstream fields(line);
    if (!(fields >> first >> second)) continue;
    stats->lines++;
    auto a = index.find(first), b = index.find(second);
    if (a == index.end() || b == index.end()) {
      stats->unknown++;
      continue;
    }
    int x = std::min(a->second, b->second), y = std::max(a->second, b->second);
    uint64_t key = static_cast<uint64_t>(x) << 32 | static_cast<uint32_t>(y);
    if (x == y || !seen.insert(key).second) {
      stats->repeated++;
      continue;
    }
    pairs->push_back({x, y});
    stats->kept++;
  }
  if (in.bad()) {
    *error = path + ": cannot read: " + strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

bool ReadPairFile(tool::Sink &sink, const std::string &path, const RowIndex &index, std::vector<RowPair> *pairs,
                  PairFileStats *stats, std::string *error) {
  try {
    return ReadPairFileOrThrow(sink, path, index, pairs, stats, error);
  } catch (const std::bad_alloc &) {
    *error = path + ": out of memory while reading it";
    return false;
  }
}

void AddNewPairs(std::vector<RowPair> *pairs, const std::vector<RowPair> &extra) {
  auto key = [](const RowPair &p) { return static_cast<uint64_t>(p.a) << 32 | static_cast<uint32_t>(p.b); };
  std::unordered_set<uint64_t> seen;
  for (const RowPair &p : *pairs) seen.insert(key(p));
  for (const RowPair &p : extra)
    if (seen.insert(key(p)).second) pairs->push_back(p);
}

long long WordsInPairs(long long words, const std::vector<RowPair> &a, const std::vector<RowPair> &b) {
  std::vector<char> used(words, 0);
  for (const auto *list : {&a, &b})
    for (const RowPair &p : *list) used[p.a] = used[p.b] = 1;
  return std::count(used.begin(), used.end(), 1);
}

namespace {

// The trainer's generator, so runs repeat exactly for a seed on every
// platform (std::shuffle's algorithm is not fixed by the standard).
using Lcg = TrainerRandom;

template <typename T>
void Shuffle(std::vector<T> *v, Lcg *rng) {
  for (size_t i = v->size(); i > 1; i--) std::swap((*v)[i - 1], (*v)[rng->Below(i)]);
}

double Norm(const float *x, long long d) {
  double s = 0;
  for (long long k = 0; k < d; k++) s += static_cast<double>(x[k]) * x[k];
  return std::sqrt(s);
}

float Dot(const float *x, const float *y, long long d) {
  float s = 0;
  for (long long k = 0; k < d; k++) s += x[k] * y[k];
  return s;
}

// Rows of the table that take part, compacted: slot s stands for row
// rows[s]. Parameters, their originals and the AdaGrad sums live per slot.
struct Slots {
  std::vector<int> rows;
  std::vector<int> slot_of;  // per table row, -1 when not in any pair
};

Slots MakeSlots(long long words, const std::vector<RowPair> &a, const std::vector<RowPair> &b) {
  Slots s;
  s.slot_of.assign(words, -1);
  for (const auto *list : {&a, &b})
    for (const RowPair &p : *list)
      for (int r : {p.a, p.b})
        if (s.slot_of[r] < 0) {
          s.slot_of[r] = static_cast<int>(s.rows.size());
          s.rows.push_back(r);
        }
  return s;
}

// Copies the unit-length direction of each slot's row into `unit`, and keeps
// the row's length in `length` (zero rows stay zero and are left alone).
void LoadUnit(const VectorTable &t, const Slots &s, std::vector<float> *unit, std::vector<double> *length) {
  const long long d = t.dim;
  unit->assign(s.rows.size() * d, 0.0f);
  length->assign(s.rows.size(), 0.0);
  for (size_t i = 0; i < s.rows.size(); i++) {
    const float *row = t.values.data() + static_cast<long long>(s.rows[i]) * d;
    double n = Norm(row, d);
    (*length)[i] = n;
    if (n > 0 && std::isfinite(n))
      for (long long k = 0; k < d; k++) (*unit)[i * d + k] = static_cast<float>(row[k] / n);
  }
}

// Writes each slot's direction back at the row's original length.
void StoreScaled(VectorTable *t, const Slots &s, const std::vector<float> &w, const std::vector<double> &length) {
  const long long d = t->dim;
  for (size_t i = 0; i < s.rows.size(); i++) {
    if (!(length[i] > 0 && std::isfinite(length[i]))) continue;
    const float *x = w.data() + i * d;
    double n = Norm(x, d);
    if (!(n > 0 && std::isfinite(n))) continue;
    float *row = t->values.data() + static_cast<long long>(s.rows[i]) * d;
    for (long long k = 0; k < d; k++) row[k] = static_cast<float>(x[k] / n * length[i]);
  }
}

// One mini-batch of pairs of one kind.
class BatchStep {
 public:
  BatchStep(long long dim, const AttractRepelSettings &settings)
      : d_(dim), settings_(settings) {}

  // Cost of the batch before the update (sum of both hinge terms per pair).
  double Run(bool attract, const RowPair *pairs, size_t count, const Slots &slots, std::vector<float> *w,
             const std::vector<float> &w0, std::vector<float> *adagrad) {
    const size_t n = count * 2;
    entry_slot_.resize(n);
    for (size_t p = 0; p < count; p++) {
      entry_slot_[2 * p] = slots.slot_of[pairs[p].a];
      entry_slot_[2 * p + 1] = slots.slot_of[pairs[p].b];
    }
    // Unit directions of the entries and their lengths.
    u_.assign(n * d_, 0.0f);
    len_.assign(n, 0.0);
    for (size_t i = 0; i < n; i++) {
      const float *x = w->data() + static_cast<long long>(entry_slot_[i]) * d_;
      double l = Norm(x, d_);
      len_[i] = l;
      if (l > 0)
        for (long long k = 0; k < d_; k++) u_[i * d_ + k] = static_cast<float>(x[k] / l);
    }
    FindNegatives(attract, count);
    // Gradient of the hinge costs with respect to the unit directions.
    du_.assign(n * d_, 0.0f);
    double cost = 0;
    const float margin = static_cast<float>(attract ? settings_.attract_margin : settings_.repel_margin);
    for (size_t p = 0; p < count; p++) {
      const size_t l = 2 * p, r = 2 * p + 1;
      const float pair_sim = Dot(U(l), U(r), d_);
      for (int side = 0; side < 2; side++) {
        const size_t x = side == 0 ? l : r, other = side == 0 ? r : l;
        const int t = negative_[x];
        if (t < 0) continue;
        const float neg_sim = Dot(U(x), U(t), d_);
        // Attract: the pair must beat the closest other word by the margin.
        // Repel: the pair must be further apart than the farthest other word.
        const float c = attract ? margin + neg_sim - pair_sim : margin + pair_sim - neg_sim;
        if (c <= 0) continue;
        cost += c;
        const float sign = attract ? 1.0f : -1.0f;
        // d c / d u_x = sign * (u_t - u_other); d/d u_t = sign * u_x; d/d u_other = -sign * u_x
        float *gx = DU(x), *gt = DU(t), *go = DU(other);
        const float *ux = U(x), *ut = U(t), *uo = U(other);
        for (long long k = 0; k < d_; k++) {
          gx[k] += sign * (ut[k] - uo[k]);
          gt[k] += sign * ux[k];
          go[k] -= sign * ux[k];
        }
      }
    }
    // Through the normalisation to the parameters: dw = (du - u (u.du)) / |w|.
    slot_grad_.clear();
    for (size_t i = 0; i < n; i++) {
      if (len_[i] <= 0) continue;
      const float *u = U(i);
      float *g = DU(i);
      const float along = Dot(u, g, d_);
      const float inv = static_cast<float>(1.0 / len_[i]);
      for (long long k = 0; k < d_; k++) g[k] = (g[k] - u[k] * along) * inv;
      auto it = slot_grad_.find(entry_slot_[i]);
      if (it == slot_grad_.end()) {
        slot_grad_.emplace(entry_slot_[i], i);
      } else {
        float *into = DU(it->second);
        for (long long k = 0; k < d_; k++) into[k] += g[k];
      }
    }
    // L2 pull towards the original vector, once per word of the batch, then
    // the AdaGrad step. Slots are visited in entry order for repeatability.
    const float l2 = static_cast<float>(2 * settings_.l2);
    const float rate = static_cast<float>(settings_.rate);
    for (size_t i = 0; i < n; i++) {
      auto it = slot_grad_.find(entry_slot_[i]);
      if (it == slot_grad_.end() || it->second != i) continue;
      const long long s = entry_slot_[i];
      float *x = w->data() + s * d_;
      const float *x0 = w0.data() + s * d_;
      float *acc = adagrad->data() + s * d_;
      const float *g = DU(i);
      for (long long k = 0; k < d_; k++) {
        const float gk = g[k] + l2 * (x[k] - x0[k]);
        acc[k] += gk * gk;
        x[k] -= rate * gk / std::sqrt(acc[k]);
      }
    }
    return cost;
  }

 private:
  const float *U(size_t i) const { return u_.data() + i * d_; }
  float *DU(size_t i) { return du_.data() + i * d_; }

  // For each entry, the entry of another pair's word that is most similar
  // (attract) or least similar (repel); -1 when the batch has none. Entries
  // holding the pair's own words, also through repeats, never count.
  void FindNegatives(bool attract, size_t count) {
    const size_t n = count * 2;
    negative_.assign(n, -1);
    for (size_t x = 0; x < n; x++) {
      const size_t p = x / 2;
      const int own_a = entry_slot_[2 * p], own_b = entry_slot_[2 * p + 1];
      int best = -1;
      float best_sim = 0;
      for (size_t j = 0; j < n; j++) {
        if (j / 2 == p || entry_slot_[j] == own_a || entry_slot_[j] == own_b) continue;
        const float s = Dot(U(x), U(j), d_);
        if (best < 0 || (attract ? s > best_sim : s < best_sim)) {
          best = static_cast<int>(j);
          best_sim = s;
        }
      }
      negative_[x] = best;
    }
  }

  long long d_;
  const AttractRepelSettings &settings_;
  std::vector<int> entry_slot_;
  std::vector<float> u_, du_;
  std::vector<double> len_;
  std::vector<int> negative_;
  std::unordered_map<int, size_t> slot_grad_;  // slot -> first entry holding its summed gradient
};

// Cuts n items into ceil(n / batch) runs whose sizes differ by at most one,
// so no batch is left with a single pair and no negative to compare with.
std::vector<size_t> BatchStarts(size_t n, int batch) {
  std::vector<size_t> starts;
  if (n == 0) return starts;
  const size_t count = (n + batch - 1) / batch;
  for (size_t b = 0; b <= count; b++) starts.push_back(n * b / count);
  return starts;
}

}  // namespace

void AttractRepel(VectorTable *table, const std::vector<RowPair> &attract, const std::vector<RowPair> &repel,
                  const AttractRepelSettings &settings, const std::function<void(const EpochReport &)> &report) {
  const long long d = table->dim;
  Slots slots = MakeSlots(table->words, attract, repel);
  if (slots.rows.empty()) return;
  std::vector<float> w0;
  std::vector<double> length;
  LoadUnit(*table, slots, &w0, &length);
  std::vector<float> w = w0;
  // AdaGrad sums start above zero, as usual, so that the first steps are
  // not of full length in every component.
  std::vector<float> adagrad(w.size(), 0.1f);
  BatchStep step(d, settings);
  Lcg rng{settings.seed};
  std::vector<RowPair> att = attract, rep = repel;
  const int batch = std::max(1, settings.batch);
  for (int epoch = 1; epoch <= settings.epochs; epoch++) {
    auto started = std::chrono::steady_clock::now();
    Shuffle(&att, &rng);
    Shuffle(&rep, &rng);
    std::vector<size_t> as = BatchStarts(att.size(), batch), rs = BatchStarts(rep.size(), batch);
    const size_t na = as.empty() ? 0 : as.size() - 1, nr = rs.empty() ? 0 : rs.size() - 1;
    double att_cost = 0, rep_cost = 0;
    // Interleave the two kinds evenly: batch i of a kind runs at the point
    // i / count of the epoch.
    size_t ia = 0, ir = 0;
    while (ia < na || ir < nr) {
      const bool take_attract = ir >= nr || (ia < na && (ia + 0.5) * nr <= (ir + 0.5) * na);
      if (take_attract) {
        att_cost += step.Run(true, att.data() + as[ia], as[ia + 1] - as[ia], slots, &w, w0, &adagrad);
        ia++;
      } else {
        rep_cost += step.Run(false, rep.data() + rs[ir], rs[ir + 1] - rs[ir], slots, &w, w0, &adagrad);
        ir++;
      }
    }
    if (report) {
      std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
      report({epoch, att.empty() ? 0 : att_cost / att.size(), rep.empty() ? 0 : rep_cost / rep.size(),
              took.count()});
    }
  }
  StoreScaled(table, slots, w, length);
}

void Retrofit(VectorTable *table, const std::vector<RowPair> &synonyms, int iterations, double original_weight) {
  const long long d = table->dim;
  const std::vector<RowPair> none;
  Slots slots = MakeSlots(table->words, synonyms, none);
  if (slots.rows.empty()) return;
  std::vector<float> q0;
  std::vector<double> length;
  LoadUnit(*table, slots, &q0, &length);
  std::vector<float> q = q0;
  std::vector<std::vector<int>> neighbours(slots.rows.size());
  for (const RowPair &p : synonyms) {
    const int a = slots.slot_of[p.a], b = slots.slot_of[p.b];
    neighbours[a].push_back(b);
    neighbours[b].push_back(a);
  }
  // Sweeps in row order, as the slots of a vector file's words come first
  // seen; each sweep reads the rows it has already updated.
  std::vector<size_t> order(slots.rows.size());
  for (size_t i = 0; i < order.size(); i++) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t x, size_t y) { return slots.rows[x] < slots.rows[y]; });
  std::vector<double> sum(d);
  for (int it = 0; it < iterations; it++) {
    for (size_t i : order) {
      const double beta = 1.0 / neighbours[i].size();
      for (long long k = 0; k < d; k++) sum[k] = original_weight * q0[i * d + k];
      for (int j : neighbours[i])
        for (long long k = 0; k < d; k++) sum[k] += beta * q[j * d + k];
      // The betas of a word add up to 1.
      for (long long k = 0; k < d; k++) q[i * d + k] = static_cast<float>(sum[k] / (original_weight + 1.0));
    }
  }
  StoreScaled(table, slots, q, length);
}

bool IsBinaryVectorFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::string header, record;
  if (!std::getline(in, header) || !std::getline(in, record)) return false;
  long long words = 0, dim = 0;
  if (sscanf(header.c_str(), "%lld %lld", &words, &dim) != 2 || dim < 1) return false;
  size_t space = record.find(' ');
  if (space == std::string::npos) return true;
  const char *p = record.c_str() + space + 1;
  for (long long k = 0; k < dim; k++) {
    char *end = nullptr;
    strtof(p, &end);
    if (end == p) return true;
    p = end;
  }
  while (*p == ' ' || *p == '\r') p++;
  return *p != 0;
}

}  // namespace tamarisk
