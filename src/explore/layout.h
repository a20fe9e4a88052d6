// Maps of many words on the plane: principal components, t-SNE and UMAP,
// each computed from its published equations on the tool's threads.
#pragma once

#include <cstdint>
#include <vector>

namespace tamarisk::explore {

// Row-major unit vectors of the words to place: n rows of dim values.
struct Rows {
  const float *data = nullptr;
  long long n = 0, dim = 0;
  const float *row(long long i) const { return data + i * dim; }
};

// The k nearest other rows of every row by Euclidean distance of the unit
// vectors (sqrt(2 - 2 cos)), nearest first, equal distances in row order:
// index[i * k + j] and distance[i * k + j]. Exact, one blocked matrix
// product per group of rows.
struct Knn {
  long long n = 0, k = 0;
  std::vector<long long> index;
  std::vector<float> distance;
};
Knn NearestRows(const Rows &rows, long long k, int threads);

// Points are x0, y0, x1, y1, ...
using Points = std::vector<double>;

// The rows centred on their mean, on their two principal axes, each axis
// signed so that its largest loading is positive (the same vectors always
// give the same map).
Points LayoutPca(const Rows &rows);

struct LayoutOptions {
  int threads = 1;
  uint64_t seed = 1;
  // t-SNE: the perplexity of the input affinities (the neighbours of a
  // point are its 3 x perplexity nearest rows).
  double perplexity = 30;
  // UMAP: neighbours of the fuzzy graph and the least distance of the map.
  int umap_neighbours = 15;
  double min_dist = 0.1;
  // A layout started from a finished one (the second space of a
  // comparison): t-SNE then skips its early exaggeration.
  bool refine_start = false;
};

// t-SNE (van der Maaten and Hinton 2008) with the Barnes-Hut approximation
// of the repulsion (van der Maaten 2014, theta 0.5): 1000 steps of gradient
// descent with momentum and per-coordinate gains, the first 250 with the
// affinities exaggerated 12 times. `start` holds the starting points.
Points LayoutTsne(const Rows &rows, const Points &start, const LayoutOptions &options);

// UMAP (McInnes, Healy and Melville 2018): the fuzzy union of each row's
// neighbourhood graph, laid out by stochastic gradient descent of the
// fuzzy cross-entropy with negative sampling. Each epoch every point moves
// by its own edges against the positions of the epoch before, so the result
// does not depend on the number of threads.
Points LayoutUmap(const Rows &rows, const Points &start, const LayoutOptions &options);

// The parameters a, b of the curve 1 / (1 + a d^2b) that fit, by least
// squares on [0, 3], the curve 1 below min_dist and exp(-(d - min_dist))
// above it.
void FitUmapCurve(double min_dist, double *a, double *b);

// `moving` turned, reflected, scaled and shifted to lie closest to `fixed`
// (orthogonal Procrustes): the points of a second map then move only as far
// as the spaces differ.
void AlignTo(const Points &fixed, Points *moving);

// Points scaled and shifted so that the largest coordinate magnitude is
// `extent`, centred on the origin.
void Normalise(Points *points, double extent);

}  // namespace tamarisk::explore
