#include "refine/propagate.h"

#include <dirent.h>
#include <sys/stat.h>

#include <Eigen/Dense>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>
#include <optional>
#include <sstream>

#include "base/file.h"
#include "base/random.h"
#include "tool/sink.h"

namespace tamarisk {

namespace {

using MatrixF = Eigen::MatrixXf;
using VectorF = Eigen::VectorXf;

// The trainer's generator, as the refinement uses: runs repeat exactly for
// a seed on every platform.
struct Lcg : TrainerRandom {
  using TrainerRandom::TrainerRandom;
  // Uniform in [-1, 1).
  float Symmetric() { return static_cast<float>((Next() >> 16) & 0xFFFFFF) / 8388608.0f - 1.0f; }
};

double RowNorm(const float *x, long long d) {
  double s = 0;
  for (long long k = 0; k < d; k++) s += static_cast<double>(x[k]) * x[k];
  return std::sqrt(s);
}

bool Usable(double n) { return n > 0 && std::isfinite(n); }

// Unit directions of the chosen rows, one per column.
MatrixF UnitColumns(const VectorTable &t, const std::vector<long long> &rows) {
  MatrixF m(t.dim, static_cast<Eigen::Index>(rows.size()));
  for (size_t c = 0; c < rows.size(); c++) {
    const float *x = t.values.data() + rows[c] * t.dim;
    const double n = RowNorm(x, t.dim);
    for (long long k = 0; k < t.dim; k++) m(k, static_cast<Eigen::Index>(c)) = static_cast<float>(x[k] / n);
  }
  return m;
}

// Writes each column's direction into its row of `t` at `length[c]`.
void StoreColumns(VectorTable *t, const std::vector<long long> &rows, const MatrixF &m, const std::vector<double> &length) {
  for (size_t c = 0; c < rows.size(); c++) {
    const Eigen::Index col = static_cast<Eigen::Index>(c);
    const double n = m.col(col).cast<double>().norm();
    if (!Usable(n)) continue;
    float *row = t->values.data() + rows[c] * t->dim;
    for (long long k = 0; k < t->dim; k++) row[k] = static_cast<float>(m(k, col) / n * length[c]);
  }
}

float Sigmoid(float z) { return 1.0f / (1.0f + std::exp(-z)); }

// y = x + Wo a_L + bo, a_l = swish(W_l a_{l-1} + b_l), a_0 = x: a correction
// added to the input, so that a network that learnt nothing is the identity.
class Network {
 public:
  Network(int dim, const PropagateSettings &s, Lcg *rng) : s_(s) {
    int in = dim;
    for (int l = 0; l < s.layers; l++) {
      const float scale = std::sqrt(6.0f / static_cast<float>(in + s.hidden));
      MatrixF w(s.hidden, in);
      for (Eigen::Index j = 0; j < w.cols(); j++)
        for (Eigen::Index i = 0; i < w.rows(); i++) w(i, j) = scale * rng->Symmetric();
      Add(w, VectorF::Zero(s.hidden));
      in = s.hidden;
    }
    Add(MatrixF::Zero(dim, in), VectorF::Zero(dim));
  }

  MatrixF Forward(const MatrixF &x) {
    z_.resize(s_.layers);
    a_.resize(s_.layers + 1);
    a_[0] = x;
    for (int l = 0; l < s_.layers; l++) {
      z_[l] = (w_[l] * a_[l]).colwise() + b_[l];
      a_[l + 1] = z_[l].unaryExpr([](float z) { return z * Sigmoid(z); });
    }
    return x + ((w_.back() * a_.back()).colwise() + b_.back());
  }

  // Back from the gradient at the output of the last Forward, then one Adam step.
  void Backward(const MatrixF &grad_out) {
    const int last = s_.layers;
    MatrixF g = grad_out;
    for (int l = last; l >= 0; l--) {
      gw_[l].noalias() = g * a_[l].transpose();
      gb_[l] = g.rowwise().sum();
      if (l > 0) {
        MatrixF back = w_[l].transpose() * g;
        g = back.cwiseProduct(z_[l - 1].unaryExpr([](float z) {
          const float sg = Sigmoid(z);
          return sg + z * sg * (1 - sg);
        }));
      }
    }
    step_++;
    const float b1 = 0.9f, b2 = 0.999f, eps = 1e-8f;
    const float c1 = 1 - std::pow(b1, static_cast<float>(step_)), c2 = 1 - std::pow(b2, static_cast<float>(step_));
    const float lr = static_cast<float>(s_.rate) * std::sqrt(c2) / c1;
    auto adam = [&](auto &p, const auto &grad, auto &m, auto &v) {
      m = b1 * m + (1 - b1) * grad;
      v = b2 * v + (1 - b2) * grad.cwiseProduct(grad);
      p.array() -= lr * m.array() / (v.array().sqrt() + eps);
    };
    for (int l = 0; l <= last; l++) {
      adam(w_[l], gw_[l], mw_[l], vw_[l]);
      adam(b_[l], gb_[l], mb_[l], vb_[l]);
    }
  }

 private:
  void Add(const MatrixF &w, const VectorF &b) {
    w_.push_back(w);
    b_.push_back(b);
    gw_.push_back(MatrixF::Zero(w.rows(), w.cols()));
    mw_.push_back(MatrixF::Zero(w.rows(), w.cols()));
    vw_.push_back(MatrixF::Zero(w.rows(), w.cols()));
    gb_.push_back(VectorF::Zero(b.size()));
    mb_.push_back(VectorF::Zero(b.size()));
    vb_.push_back(VectorF::Zero(b.size()));
  }

  const PropagateSettings &s_;
  std::vector<MatrixF> w_, gw_, mw_, vw_, z_, a_;
  std::vector<VectorF> b_, gb_, mb_, vb_;
  long long step_ = 0;
};

// Cost of one batch and its gradient at the network's output `p`: for each
// column i, with u_i = p_i / |p_i|, 1 - u_i.y_i plus, over the `negatives`
// other targets y_j of the batch most similar to u_i,
// max(0, margin + u_i.y_j - u_i.y_i).
void BatchCost(const MatrixF &p, const MatrixF &y, const PropagateSettings &s, MatrixF *grad, double *distance,
               double *margin_cost) {
  const Eigen::Index n = p.cols();
  VectorF len = p.colwise().norm().transpose();
  MatrixF u = p;
  for (Eigen::Index i = 0; i < n; i++) u.col(i) /= std::max(len(i), 1e-12f);
  MatrixF gu = -y;
  VectorF own = u.cwiseProduct(y).colwise().sum().transpose();
  *distance += (1 - own.array()).cast<double>().sum();
  const int k = static_cast<int>(std::min<Eigen::Index>(s.negatives, n - 1));
  if (k > 0) {
    MatrixF sim = u.transpose() * y;  // sim(i, j) = u_i . y_j
    std::vector<Eigen::Index> order(n);
    for (Eigen::Index i = 0; i < n; i++) {
      for (Eigen::Index j = 0; j < n; j++) order[j] = j;
      std::swap(order[i], order[n - 1]);
      std::partial_sort(order.begin(), order.begin() + k, order.end() - 1,
                        [&](Eigen::Index a, Eigen::Index b) { return sim(i, a) > sim(i, b) || (sim(i, a) == sim(i, b) && a < b); });
      for (int t = 0; t < k; t++) {
        const Eigen::Index j = order[t];
        const float c = static_cast<float>(s.margin) + sim(i, j) - own(i);
        if (c <= 0) continue;
        *margin_cost += c;
        gu.col(i) += y.col(j) - y.col(i);
      }
    }
  }
  // Through the normalisation: d/dp = (g - u (u.g)) / |p|, averaged over the batch.
  grad->resize(p.rows(), n);
  for (Eigen::Index i = 0; i < n; i++) {
    const float along = u.col(i).dot(gu.col(i));
    grad->col(i) = (gu.col(i) - along * u.col(i)) / (std::max(len(i), 1e-12f) * static_cast<float>(n));
  }
}

// Least squares x W = y over the training columns, pulled towards the
// identity by ridge * n. Solved as W = I + D with the smallest D: when the
// training words span fewer dimensions than the space (a small lexicon),
// directions they do not reach are left as they are instead of being sent
// to zero. No bias: it would shift every word, and a few training words
// cannot tell it apart from the map.
Eigen::MatrixXd LinearMap(const MatrixF &x, const MatrixF &y, double ridge) {
  const Eigen::Index d = x.rows(), n = x.cols();
  const Eigen::MatrixXd xt = x.transpose().cast<double>();
  Eigen::MatrixXd gram = xt.transpose() * xt;
  Eigen::MatrixXd rhs = xt.transpose() * (y - x).transpose().cast<double>();
  gram.diagonal().array() += ridge * static_cast<double>(n);
  Eigen::MatrixXd w = gram.completeOrthogonalDecomposition().solve(rhs);  // d x d
  w += Eigen::MatrixXd::Identity(d, d);
  return w;
}

}  // namespace

bool ParsePropagateKind(const std::string &name, PropagateKind *kind) {
  if (name == "none") *kind = PropagateKind::kNone;
  else if (name == "linear") *kind = PropagateKind::kLinear;
  else if (name == "mlp") *kind = PropagateKind::kMlp;
  else return false;
  return true;
}

std::vector<char> RowsInPairs(long long words, const std::vector<RowPair> &a, const std::vector<RowPair> &b) {
  std::vector<char> used(words, 0);
  for (const auto *list : {&a, &b})
    for (const RowPair &p : *list) used[p.a] = used[p.b] = 1;
  return used;
}

std::vector<float> MovedRows(const VectorTable &table, const std::vector<char> &moved) {
  std::vector<float> rows;
  for (long long r = 0; r < table.words; r++)
    if (moved[r]) rows.insert(rows.end(), table.values.begin() + r * table.dim, table.values.begin() + (r + 1) * table.dim);
  return rows;
}

size_t DevCount(size_t words, double share) {
  if (!(share > 0)) return 0;
  const size_t n = static_cast<size_t>(std::floor(static_cast<double>(words) * std::min(share, 1.0)));
  // Both sides need a batch's worth of words to be worth measuring.
  return n >= 2 && words - n >= 2 ? n : 0;
}

long long Propagate(VectorTable *table, const std::vector<char> &moved, const std::vector<float> &before,
                    const PropagateSettings &settings, const std::function<void(const PropagateEpoch &)> &report,
                    PropagateOutcome *outcome) {
  if (outcome) *outcome = {};
  if (settings.kind == PropagateKind::kNone) return 0;
  const long long d = table->dim;
  // Training words: slot k of `before` is the k-th moved row.
  std::vector<long long> train, train_slot, apply;
  std::vector<double> length;
  long long slot = 0;
  for (long long r = 0; r < table->words; r++) {
    const double n = RowNorm(table->values.data() + r * d, d);
    if (moved[r]) {
      if (Usable(n) && Usable(RowNorm(before.data() + slot * d, d))) {
        train.push_back(r);
        train_slot.push_back(slot);
      }
      slot++;
    } else if (Usable(n)) {
      apply.push_back(r);
      length.push_back(n);
    }
  }
  if (train.empty() || apply.empty()) return 0;
  VectorTable start;
  start.dim = d;
  start.words = slot;
  start.values = before;
  const MatrixF x = UnitColumns(start, train_slot), y = UnitColumns(*table, train);
  // Applied in blocks, each read before it is overwritten.
  const size_t block = 8192;
  auto apply_blocks = [&](const std::function<MatrixF(const MatrixF &)> &f) {
    for (size_t first = 0; first < apply.size(); first += block) {
      std::vector<long long> rows(apply.begin() + first, apply.begin() + std::min(apply.size(), first + block));
      std::vector<double> len(length.begin() + first, length.begin() + first + rows.size());
      StoreColumns(table, rows, f(UnitColumns(*table, rows)), len);
    }
  };
  if (settings.kind == PropagateKind::kLinear) {
    const Eigen::MatrixXf wt = LinearMap(x, y, settings.ridge).cast<float>().transpose();
    apply_blocks([&](const MatrixF &in) -> MatrixF { return wt * in; });
    return static_cast<long long>(apply.size());
  }
  Lcg rng{settings.seed};
  Network net(static_cast<int>(d), settings, &rng);
  // A seeded share of the moved words is held out: the epoch whose network
  // does best on them is the one applied, so that a map that starts to
  // learn the training words' own moves by heart stops where it still
  // carries over to words it has not seen.
  std::vector<Eigen::Index> order(train.size()), dev;
  for (size_t i = 0; i < order.size(); i++) order[i] = static_cast<Eigen::Index>(i);
  const size_t dev_count = DevCount(order.size(), settings.dev);
  if (dev_count > 0) {
    for (size_t i = order.size(); i > 1; i--) std::swap(order[i - 1], order[rng.Below(i)]);
    dev.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(dev_count));
    order.erase(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(dev_count));
    std::sort(order.begin(), order.end());
  }
  const size_t batch = static_cast<size_t>(std::max(2, settings.batch));
  MatrixF bx, by, grad;
  auto fill = [&](const std::vector<Eigen::Index> &from, size_t first, size_t m) {
    bx.resize(d, static_cast<Eigen::Index>(m));
    by.resize(d, static_cast<Eigen::Index>(m));
    for (size_t c = 0; c < m; c++) {
      bx.col(static_cast<Eigen::Index>(c)) = x.col(from[first + c]);
      by.col(static_cast<Eigen::Index>(c)) = y.col(from[first + c]);
    }
  };
  std::optional<Network> best;
  double best_cost = 0;
  int best_epoch = settings.epochs;
  for (int epoch = 1; epoch <= settings.epochs; epoch++) {
    for (size_t i = order.size(); i > 1; i--) std::swap(order[i - 1], order[rng.Below(i)]);
    double distance = 0, margin_cost = 0;
    for (size_t first = 0; first < order.size(); first += batch) {
      fill(order, first, std::min(batch, order.size() - first));
      MatrixF p = net.Forward(bx);
      BatchCost(p, by, settings, &grad, &distance, &margin_cost);
      net.Backward(grad);
    }
    PropagateEpoch e{epoch, distance / order.size(), margin_cost / order.size(), -1, -1};
    if (!dev.empty()) {
      // Dev batches of the same size in a fixed order, so that the margin
      // term sees as many other targets as in training.
      double dev_distance = 0, dev_margin = 0;
      for (size_t first = 0; first < dev.size(); first += batch) {
        fill(dev, first, std::min(batch, dev.size() - first));
        BatchCost(net.Forward(bx), by, settings, &grad, &dev_distance, &dev_margin);
      }
      e.dev_distance = dev_distance / dev.size();
      e.dev_margin_cost = dev_margin / dev.size();
      const double cost = e.dev_distance + e.dev_margin_cost;
      if (!best || cost < best_cost) {
        best.reset();
        best.emplace(net);
        best_cost = cost;
        best_epoch = epoch;
      }
    }
    if (report) report(e);
  }
  if (outcome) {
    outcome->dev_words = static_cast<long long>(dev.size());
    outcome->epoch = best_epoch;
  }
  if (best) {
    apply_blocks([&](const MatrixF &in) -> MatrixF { return best->Forward(in); });
    return static_cast<long long>(apply.size());
  }
  apply_blocks([&](const MatrixF &in) -> MatrixF { return net.Forward(in); });
  return static_cast<long long>(apply.size());
}

std::vector<RowPair> PairsAvoiding(const std::vector<RowPair> &pairs, const std::vector<char> &words) {
  std::vector<RowPair> kept;
  for (const RowPair &p : pairs)
    if (!words[p.a] && !words[p.b]) kept.push_back(p);
  return kept;
}

namespace {

bool MarkFileWordsOrThrow(const std::string &path, const RowIndex &index, std::vector<char> *rows,
                          std::string *error) {
  if (!CheckInputFile(path, error)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot open: " + strerror(errno);
    return false;
  }
  std::string line, word;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') continue;
    std::istringstream fields(line);
    for (int f = 0; f < 2 && fields >> word; f++) {
      // As the evaluation looks words up: as written, then in lower case.
      std::string lower = word;
      for (char &c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      for (const std::string *w : {&word, &lower})
        if (auto it = index.find(*w); it != index.end()) {
          (*rows)[it->second] = 1;
        }
    }
  }
  if (in.bad()) {
    *error = path + ": cannot read: " + strerror(errno);
    return false;
  }
  return true;
}

bool MarkFileWords(const std::string &path, const RowIndex &index, std::vector<char> *rows,
                   std::string *error) {
  try {
    return MarkFileWordsOrThrow(path, index, rows, error);
  } catch (const std::bad_alloc &) {
    *error = path + ": out of memory while reading it";
    return false;
  }
}

}  // namespace

bool MarkListedWords(tool::Sink &sink, const std::string &path, const RowIndex &index, long long words, std::vector<char> *rows,
                     std::string *error) {
  rows->resize(words, 0);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *error = path + ": cannot open: " + strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) return MarkFileWords(path, index, rows, error);
  DIR *dir = opendir(path.c_str());
  if (dir == nullptr) {
    *error = path + ": cannot open: " + strerror(errno);
    return false;
  }
  std::vector<std::string> names;
  while (dirent *e = readdir(dir)) {
    const std::string name = e->d_name;
    auto ends = [&](const char *ext) {
      return name.size() > 4 && name.compare(name.size() - 4, 4, ext) == 0;
    };
    if (ends(".txt") || ends(".tsv")) names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    const std::string file = path + "/" + name;
    // As in a folder of similarity sets: what cannot be read whole (a
    // FIFO would block, a device never end) is passed over.
    if (stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      sink.Warning(file + ": " + FileKind(st.st_mode) + ", not a regular file: skipped");
      continue;
    }
    if (!MarkFileWords(file, index, rows, error)) return false;
  }
  return true;
}

}  // namespace tamarisk
