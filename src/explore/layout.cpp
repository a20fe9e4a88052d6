#include "explore/layout.h"

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "base/parallel.h"
#include "base/random.h"

namespace tamarisk::explore {

namespace {

using RowMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using ConstRows = Eigen::Map<const RowMatrix>;

struct Near {
  float cosine;
  long long row;
  // The heap keeps the worst kept on top: a lower cosine, or a later row.
  bool operator<(const Near &o) const { return cosine > o.cosine || (cosine == o.cosine && row < o.row); }
};

}  // namespace

Knn NearestRows(const Rows &rows, long long k, int threads) {
  Knn knn;
  knn.n = rows.n;
  knn.k = std::max(0LL, std::min(k, rows.n - 1));
  if (knn.k == 0) return knn;
  knn.index.assign(rows.n * knn.k, 0);
  knn.distance.assign(rows.n * knn.k, 0);
  const ConstRows all(rows.data, rows.n, rows.dim);
  // Queries a group: its scores (group x n floats) stay a few megabytes.
  const long long group = std::max(1LL, std::min(256LL, (1LL << 22) / std::max(1LL, rows.n)));
  ParallelFor((rows.n + group - 1) / group, threads, 1, [&](long long begin, long long end) {
    Eigen::MatrixXf scores;
    std::vector<Near> heap;
    for (long long g = begin; g < end; g++) {
      const long long first = g * group, count = std::min(group, rows.n - first);
      scores.noalias() = all.middleRows(first, count) * all.transpose();  // count x n
      for (long long q = 0; q < count; q++) {
        const long long self = first + q;
        heap.clear();
        for (long long r = 0; r < rows.n; r++) {
          if (r == self) continue;
          const Near c{scores(q, r), r};
          if (static_cast<long long>(heap.size()) < knn.k) {
            heap.push_back(c);
            std::push_heap(heap.begin(), heap.end());
          } else if (c < heap.front()) {
            std::pop_heap(heap.begin(), heap.end());
            heap.back() = c;
            std::push_heap(heap.begin(), heap.end());
          }
        }
        std::sort_heap(heap.begin(), heap.end());
        for (long long j = 0; j < knn.k; j++) {
          knn.index[self * knn.k + j] = heap[j].row;
          knn.distance[self * knn.k + j] = std::sqrt(std::max(0.0f, 2 - 2 * heap[j].cosine));
        }
      }
    }
  });
  return knn;
}

Points LayoutPca(const Rows &rows) {
  Points p(2 * rows.n, 0.0);
  if (rows.n == 0) return p;
  Eigen::MatrixXd x(rows.n, rows.dim);
  for (long long i = 0; i < rows.n; i++)
    for (long long d = 0; d < rows.dim; d++) x(i, d) = rows.row(i)[d];
  x.rowwise() -= x.colwise().mean();
  // The principal axes are the leading eigenvectors of the dim x dim
  // scatter matrix: far cheaper than an SVD of 50,000 rows.
  const Eigen::MatrixXd scatter = x.transpose() * x;
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eig(scatter);
  for (int axis = 0; axis < 2 && axis < rows.dim; axis++) {
    Eigen::VectorXd v = eig.eigenvectors().col(rows.dim - 1 - axis);
    Eigen::Index top = 0;
    v.cwiseAbs().maxCoeff(&top);
    if (v(top) < 0) v = -v;
    const Eigen::VectorXd c = x * v;
    for (long long i = 0; i < rows.n; i++) p[2 * i + axis] = c(i);
  }
  return p;
}

namespace {

// A symmetric sparse matrix in rows: for row i, cols/vals from offset[i]
// to offset[i + 1], columns ascending.
struct Sparse {
  std::vector<long long> offset, col;
  std::vector<double> val;
};

// The neighbour graph made symmetric: the value of (i, j) is
// combine(v(i -> j), v(j -> i)), a missing direction counting as 0.
template <class Combine>
Sparse Symmetrise(const Knn &knn, const std::vector<double> &directed, int threads, Combine combine) {
  const long long n = knn.n, k = knn.k;
  std::vector<long long> incoming(n + 1, 0);
  for (long long e = 0; e < n * k; e++) incoming[knn.index[e] + 1]++;
  for (long long i = 0; i < n; i++) incoming[i + 1] += incoming[i];
  // in_from[...] lists, for each row, the rows that have it as a neighbour.
  std::vector<long long> in_from(n * k), in_edge(n * k), fill(incoming.begin(), incoming.end() - 1);
  for (long long i = 0; i < n; i++) {
    for (long long j = 0; j < k; j++) {
      const long long t = knn.index[i * k + j];
      in_from[fill[t]] = i;
      in_edge[fill[t]++] = i * k + j;
    }
  }
  struct Entry {
    long long col;
    double own, other;
  };
  std::vector<std::vector<Entry>> merged(n);
  ParallelFor(n, threads, 1024, [&](long long begin, long long end) {
    for (long long i = begin; i < end; i++) {
      std::vector<Entry> &row = merged[i];
      for (long long j = 0; j < k; j++) row.push_back({knn.index[i * k + j], directed[i * k + j], 0});
      for (long long e = incoming[i]; e < incoming[i + 1]; e++) row.push_back({in_from[e], 0, directed[in_edge[e]]});
      std::sort(row.begin(), row.end(), [](const Entry &a, const Entry &b) { return a.col < b.col; });
      size_t out = 0;
      for (size_t e = 0; e < row.size(); e++) {
        if (out > 0 && row[out - 1].col == row[e].col) {
          row[out - 1].own += row[e].own;
          row[out - 1].other += row[e].other;
        } else {
          row[out++] = row[e];
        }
      }
      row.resize(out);
    }
  });
  Sparse s;
  s.offset.assign(n + 1, 0);
  for (long long i = 0; i < n; i++) s.offset[i + 1] = s.offset[i] + static_cast<long long>(merged[i].size());
  s.col.resize(s.offset[n]);
  s.val.resize(s.offset[n]);
  for (long long i = 0; i < n; i++) {
    long long at = s.offset[i];
    for (const Entry &e : merged[i]) {
      s.col[at] = e.col;
      s.val[at++] = combine(e.own, e.other);
    }
    std::vector<Entry>().swap(merged[i]);
  }
  return s;
}

// A quadtree over the points for the Barnes-Hut sums: each node holds the
// count and the sum of the positions below it.
struct QuadTree {
  struct Node {
    double cx, cy, half;    // the square cell
    double sx = 0, sy = 0;  // sum of positions
    long long count = 0;
    int child = -1;        // first of four children, or -1 for a leaf
    long long point = -1;  // the one point of a leaf that holds one
  };
  std::vector<Node> nodes;
  std::vector<int> leaf_of;  // the leaf each point ended in
  // What the sums read of each node, packed: its centre of mass, the
  // square of its cell's side, its count and first child.
  struct Cell {
    double mx, my, side2, count;
    int child;
  };
  std::vector<Cell> cells;

  void Pack() {
    cells.resize(nodes.size());
    for (size_t c = 0; c < nodes.size(); c++) {
      const Node &node = nodes[c];
      const double count = static_cast<double>(node.count);
      cells[c] = {count > 0 ? node.sx / count : 0, count > 0 ? node.sy / count : 0, 4 * node.half * node.half, count,
                  node.child};
    }
  }

  void Build(const Points &y) {
    const long long n = static_cast<long long>(y.size() / 2);
    double x0 = std::numeric_limits<double>::max(), x1 = -x0, y0 = x0, y1 = -x0;
    for (long long i = 0; i < n; i++) {
      x0 = std::min(x0, y[2 * i]);
      x1 = std::max(x1, y[2 * i]);
      y0 = std::min(y0, y[2 * i + 1]);
      y1 = std::max(y1, y[2 * i + 1]);
    }
    nodes.clear();
    nodes.push_back({(x0 + x1) / 2, (y0 + y1) / 2, std::max({x1 - x0, y1 - y0, 1e-9}) / 2 * 1.0001});
    leaf_of.assign(n, 0);
    for (long long i = 0; i < n; i++) Insert(i, y);
    Pack();
  }

  int ChildFor(int at, double x, double v) const {
    const Node &node = nodes[at];
    return node.child + (x >= node.cx ? 1 : 0) + (v >= node.cy ? 2 : 0);
  }

  void Add(int at, double x, double v) {
    nodes[at].count++;
    nodes[at].sx += x;
    nodes[at].sy += v;
  }

  void Insert(long long i, const Points &y) {
    const double x = y[2 * i], v = y[2 * i + 1];
    int at = 0;
    for (int depth = 0;; depth++) {
      if (nodes[at].child < 0) {
        // An empty leaf takes the point; so does one that already holds
        // several at one spot, or one this deep (points closer than the
        // cell size share it).
        if (nodes[at].count == 0 || nodes[at].point < 0 || depth >= 40) {
          nodes[at].point = nodes[at].count == 0 ? i : -1;
          Add(at, x, v);
          leaf_of[i] = at;
          return;
        }
        // Split the leaf: its one point moves down a level.
        const long long old = nodes[at].point;
        const double h = nodes[at].half / 2, cx = nodes[at].cx, cy = nodes[at].cy;
        const int first = static_cast<int>(nodes.size());
        for (int q = 0; q < 4; q++) nodes.push_back({cx + (q & 1 ? h : -h), cy + (q & 2 ? h : -h), h});
        nodes[at].child = first;
        nodes[at].point = -1;
        const int c = ChildFor(at, y[2 * old], y[2 * old + 1]);
        Add(c, y[2 * old], y[2 * old + 1]);
        nodes[c].point = old;
        leaf_of[old] = c;
      }
      Add(at, x, v);
      at = ChildFor(at, x, v);
    }
  }
};

// The repulsion on point i and its share of the normalisation Z.
void Repulsion(const QuadTree &tree, const Points &y, long long i, double theta2, double *fx, double *fy, double *z,
               std::vector<int> &stack) {
  const double xi = y[2 * i], yi = y[2 * i + 1];
  const int own = tree.leaf_of[i];
  double sx = 0, sy = 0, sz = 0;
  stack.clear();
  stack.push_back(0);
  while (!stack.empty()) {
    const int at = stack.back();
    stack.pop_back();
    const QuadTree::Cell &cell = tree.cells[at];
    if (cell.count == 0) continue;
    const double dx = xi - cell.mx, dy = yi - cell.my, d2 = dx * dx + dy * dy;
    if (cell.child < 0 || cell.side2 < theta2 * d2) {
      // A leaf, or a cell small enough seen from here: one body.
      const double count = cell.count - (at == own ? 1 : 0);
      if (count <= 0) continue;
      const double q = 1 / (1 + d2), cq = count * q;
      sz += cq;
      sx += cq * q * dx;
      sy += cq * q * dy;
    } else {
      for (int c = 0; c < 4; c++) stack.push_back(cell.child + c);
    }
  }
  *fx = sx;
  *fy = sy;
  *z = sz;
}

// body(begin, end) over [0, n) in blocks of `block` handed to the threads
// as they come free: the cost per point of the sums varies a lot.
template <class Body>
void ParallelBlocks(long long n, int threads, long long block, Body body) {
  std::atomic<long long> next{0};
  const long long blocks = (n + block - 1) / block;
  ParallelPieces(static_cast<int>(std::max(1LL, std::min<long long>(threads, blocks))), [&](int) {
    for (long long b; (b = next.fetch_add(1)) < blocks;) body(b * block, std::min(n, (b + 1) * block));
  });
}

void Centre(Points *p) {
  const long long n = static_cast<long long>(p->size() / 2);
  if (n == 0) return;
  double mx = 0, my = 0;
  for (long long i = 0; i < n; i++) {
    mx += (*p)[2 * i];
    my += (*p)[2 * i + 1];
  }
  mx /= n;
  my /= n;
  for (long long i = 0; i < n; i++) {
    (*p)[2 * i] -= mx;
    (*p)[2 * i + 1] -= my;
  }
}

}  // namespace

Points LayoutTsne(const Rows &rows, const Points &start, const LayoutOptions &o) {
  const long long n = rows.n;
  Points y = start;
  if (n < 4) return y;
  const double perplexity = std::max(1.0, std::min(o.perplexity, (n - 1) / 3.0));
  const long long k = std::min(n - 1, static_cast<long long>(3 * perplexity));
  const Knn knn = NearestRows(rows, k, o.threads);
  // p(j | i) over the k neighbours, with the precision of i's Gaussian
  // found by bisection so that the entropy is log(perplexity).
  std::vector<double> conditional(n * k);
  const double target = std::log(perplexity);
  ParallelFor(n, o.threads, 256, [&](long long begin, long long end) {
    std::vector<double> d2(k), w(k);
    for (long long i = begin; i < end; i++) {
      for (long long j = 0; j < k; j++) {
        const double d = knn.distance[i * k + j];
        d2[j] = d * d - static_cast<double>(knn.distance[i * k]) * knn.distance[i * k];
      }
      double beta = 1, lo = 0, hi = std::numeric_limits<double>::infinity(), sum = 0;
      for (int step = 0; step < 200; step++) {
        sum = 0;
        double weighted = 0;
        for (long long j = 0; j < k; j++) {
          w[j] = std::exp(-beta * d2[j]);
          sum += w[j];
          weighted += w[j] * d2[j];
        }
        const double entropy = std::log(sum) + beta * weighted / sum;
        if (std::fabs(entropy - target) < 1e-5) break;
        if (entropy > target) {
          lo = beta;
          beta = std::isinf(hi) ? beta * 2 : (beta + hi) / 2;
        } else {
          hi = beta;
          beta = (lo + beta) / 2;
        }
      }
      for (long long j = 0; j < k; j++) conditional[i * k + j] = w[j] / sum;
    }
  });
  const double scale = 1.0 / (2.0 * static_cast<double>(n));
  const Sparse p = Symmetrise(knn, conditional, o.threads, [&](double a, double b) { return (a + b) * scale; });

  const int steps = o.refine_start ? 500 : 1000, exaggerated = o.refine_start ? 0 : 250;
  const double rate = std::max(200.0, static_cast<double>(n) / 12.0);
  Points update(2 * n, 0.0), gains(2 * n, 1.0), attraction(2 * n, 0.0), repulsion(2 * n, 0.0);
  std::vector<double> zpart(n);
  QuadTree tree;
  Centre(&y);
  for (int step = 0; step < steps; step++) {
    const double exaggeration = step < exaggerated ? 12.0 : 1.0;
    const double momentum = step < 250 ? 0.5 : 0.8;
    tree.Build(y);
    // Each point's forces are its own sums, in a fixed order: the result
    // does not depend on the number of threads.
    ParallelBlocks(n, o.threads, 64, [&](long long begin, long long end) {
      thread_local std::vector<int> stack;
      for (long long i = begin; i < end; i++) {
        double ax = 0, ay = 0;
        for (long long e = p.offset[i]; e < p.offset[i + 1]; e++) {
          const long long j = p.col[e];
          const double dx = y[2 * i] - y[2 * j], dy = y[2 * i + 1] - y[2 * j + 1];
          const double q = p.val[e] / (1 + dx * dx + dy * dy);
          ax += q * dx;
          ay += q * dy;
        }
        attraction[2 * i] = ax;
        attraction[2 * i + 1] = ay;
        Repulsion(tree, y, i, 0.25, &repulsion[2 * i], &repulsion[2 * i + 1], &zpart[i], stack);
      }
    });
    double z = 0;
    for (long long i = 0; i < n; i++) z += zpart[i];
    z = std::max(z, 1e-300);
    for (long long c = 0; c < 2 * n; c++) {
      const double g = 4 * (exaggeration * attraction[c] - repulsion[c] / z);
      gains[c] = (g > 0) != (update[c] > 0) ? gains[c] + 0.2 : std::max(0.01, gains[c] * 0.8);
      update[c] = momentum * update[c] - rate * gains[c] * g;
      y[c] += update[c];
    }
    Centre(&y);
  }
  return y;
}

void FitUmapCurve(double min_dist, double *a_out, double *b_out) {
  // Levenberg-Marquardt on the two parameters over 300 points of [0, 3].
  const int m = 300;
  std::vector<double> x(m), t(m);
  for (int s = 0; s < m; s++) {
    x[s] = 3.0 * (s + 1) / m;
    t[s] = x[s] < min_dist ? 1.0 : std::exp(-(x[s] - min_dist));
  }
  auto cost = [&](double a, double b) {
    double c = 0;
    for (int s = 0; s < m; s++) {
      const double r = 1 / (1 + a * std::pow(x[s], 2 * b)) - t[s];
      c += r * r;
    }
    return c;
  };
  double a = 1.5, b = 0.9, lambda = 1e-3, current = cost(a, b);
  for (int step = 0; step < 200; step++) {
    double jaa = 0, jab = 0, jbb = 0, ga = 0, gb = 0;
    for (int s = 0; s < m; s++) {
      const double u = std::pow(x[s], 2 * b), f = 1 / (1 + a * u), r = f - t[s];
      const double da = -u * f * f, db = -a * u * 2 * std::log(x[s]) * f * f;
      jaa += da * da;
      jab += da * db;
      jbb += db * db;
      ga += da * r;
      gb += db * r;
    }
    const double haa = jaa * (1 + lambda), hbb = jbb * (1 + lambda), det = haa * hbb - jab * jab;
    if (!(std::fabs(det) > 0)) break;
    const double na = a - (hbb * ga - jab * gb) / det, nb = b - (haa * gb - jab * ga) / det;
    const double next = na > 0 && nb > 0 ? cost(na, nb) : std::numeric_limits<double>::infinity();
    if (next < current) {
      const bool settled = current - next < 1e-14;
      a = na;
      b = nb;
      current = next;
      lambda /= 10;
      if (settled) break;
    } else {
      lambda *= 10;
      if (lambda > 1e12) break;
    }
  }
  *a_out = a;
  *b_out = b;
}

namespace {

// A deterministic stream of random numbers for one point in one epoch.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

double Clip(double g) { return std::max(-4.0, std::min(4.0, g)); }

}  // namespace

Points LayoutUmap(const Rows &rows, const Points &start, const LayoutOptions &o) {
  const long long n = rows.n;
  Points y = start;
  if (n < 4) return y;
  const long long k = std::min<long long>(n - 1, std::max(2, o.umap_neighbours));
  const Knn knn = NearestRows(rows, k, o.threads);
  // Each row's fuzzy neighbourhood: distances above the nearest one, on a
  // scale sigma found by bisection so that the memberships add to log2 k.
  std::vector<double> member(n * k);
  const double target = std::log2(static_cast<double>(k));
  ParallelFor(n, o.threads, 256, [&](long long begin, long long end) {
    for (long long i = begin; i < end; i++) {
      const double rho = knn.distance[i * k];
      double lo = 0, hi = std::numeric_limits<double>::infinity(), sigma = 1;
      for (int step = 0; step < 64; step++) {
        double sum = 0;
        for (long long j = 0; j < k; j++) sum += std::exp(-std::max(0.0, knn.distance[i * k + j] - rho) / sigma);
        if (std::fabs(sum - target) < 1e-5) break;
        if (sum > target) {
          hi = sigma;
          sigma = (lo + sigma) / 2;
        } else {
          lo = sigma;
          sigma = std::isinf(hi) ? sigma * 2 : (sigma + hi) / 2;
        }
      }
      for (long long j = 0; j < k; j++)
        member[i * k + j] = std::exp(-std::max(0.0, knn.distance[i * k + j] - rho) / std::max(sigma, 1e-12));
    }
  });
  // The fuzzy union of the two directions of each edge.
  const Sparse w = Symmetrise(knn, member, o.threads, [](double a, double b) { return a + b - a * b; });
  double a = 0, b = 0;
  FitUmapCurve(o.min_dist, &a, &b);

  const int epochs = n > 10000 ? 200 : 500;
  double wmax = 0;
  for (double v : w.val) wmax = std::max(wmax, v);
  // An edge is drawn w / wmax times an epoch: every 1/(w/wmax) epochs;
  // edges too weak to be drawn once are left out.
  std::vector<double> every(w.val.size()), next(w.val.size());
  for (size_t e = 0; e < w.val.size(); e++) {
    every[e] = w.val[e] * epochs >= wmax && wmax > 0 ? wmax / w.val[e] : -1;
    next[e] = every[e];
  }
  Normalise(&y, 10);
  Points before;
  const int negatives = 5;
  for (int epoch = 0; epoch < epochs; epoch++) {
    const double alpha = 1.0 - static_cast<double>(epoch) / epochs;
    before = y;
    ParallelFor(n, o.threads, 512, [&](long long begin, long long end) {
      for (long long i = begin; i < end; i++) {
        uint64_t state = Mix(o.seed ^ Mix(static_cast<uint64_t>(epoch) * 0x100000001B3ULL ^ Mix(i)));
        double xi = y[2 * i], yi = y[2 * i + 1];
        for (long long e = w.offset[i]; e < w.offset[i + 1]; e++) {
          if (every[e] < 0 || next[e] > epoch + 1) continue;
          next[e] += every[e];
          const long long j = w.col[e];
          double dx = xi - before[2 * j], dy = yi - before[2 * j + 1], d2 = dx * dx + dy * dy;
          if (d2 > 0) {
            // The gradient of log(1 / (1 + a d^2b)) with respect to y_i.
            const double c = -2 * a * b * std::pow(d2, b - 1) / (1 + a * std::pow(d2, b));
            xi += alpha * Clip(c * dx);
            yi += alpha * Clip(c * dy);
          }
          for (int s = 0; s < negatives; s++) {
            state = Mix(state);
            const long long r = static_cast<long long>(state % static_cast<uint64_t>(n));
            if (r == i) continue;
            dx = xi - before[2 * r];
            dy = yi - before[2 * r + 1];
            d2 = dx * dx + dy * dy;
            // ... and of log(1 - 1 / (1 + a d^2b)), kept finite near 0.
            const double c = 2 * b / ((0.001 + d2) * (1 + a * std::pow(d2, b)));
            xi += alpha * Clip(c * dx);
            yi += alpha * Clip(c * dy);
          }
        }
        y[2 * i] = xi;
        y[2 * i + 1] = yi;
      }
    });
  }
  Centre(&y);
  return y;
}

void AlignTo(const Points &fixed, Points *moving) {
  const long long n = static_cast<long long>(std::min(fixed.size(), moving->size()) / 2);
  if (n < 2) return;
  double fx = 0, fy = 0, mx = 0, my = 0;
  for (long long i = 0; i < n; i++) {
    fx += fixed[2 * i];
    fy += fixed[2 * i + 1];
    mx += (*moving)[2 * i];
    my += (*moving)[2 * i + 1];
  }
  fx /= n;
  fy /= n;
  mx /= n;
  my /= n;
  // The best rotation of the centred points in closed form, tried with and
  // without a reflection of the second axis.
  double best_score = -1, best_cos = 1, best_sin = 0, norm = 0;
  int best_flip = 1;
  for (int flip : {1, -1}) {
    double along = 0, across = 0;
    for (long long i = 0; i < n; i++) {
      const double ax = (*moving)[2 * i] - mx, ay = flip * ((*moving)[2 * i + 1] - my);
      const double bx = fixed[2 * i] - fx, by = fixed[2 * i + 1] - fy;
      along += ax * bx + ay * by;
      across += ax * by - ay * bx;
    }
    const double score = std::hypot(along, across);
    if (score > best_score) {
      best_score = score;
      best_flip = flip;
      best_cos = score > 0 ? along / score : 1;
      best_sin = score > 0 ? across / score : 0;
    }
  }
  for (long long i = 0; i < n; i++) {
    const double ax = (*moving)[2 * i] - mx, ay = (*moving)[2 * i + 1] - my;
    norm += ax * ax + ay * ay;
  }
  if (!(norm > 0)) return;
  const double s = best_score / norm;
  for (long long i = 0; i < n; i++) {
    const double ax = (*moving)[2 * i] - mx, ay = best_flip * ((*moving)[2 * i + 1] - my);
    (*moving)[2 * i] = s * (best_cos * ax - best_sin * ay) + fx;
    (*moving)[2 * i + 1] = s * (best_sin * ax + best_cos * ay) + fy;
  }
}

void Normalise(Points *p, double extent) {
  Centre(p);
  double top = 0;
  for (double v : *p) top = std::max(top, std::fabs(v));
  if (!(top > 0) || !std::isfinite(top)) return;
  for (double &v : *p) v *= extent / top;
}

}  // namespace tamarisk::explore
