// A picture of chosen words: their vectors projected onto the plane of the
// two principal components, synonym and antonym pairs drawn between them,
// written as SVG.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "eval/space.h"

namespace tamarisk {

struct Projection {
  std::vector<std::pair<double, double>> points;  // one per row asked, in order
  double explained[2] = {0, 0};  // share of the variance along each axis
};

// Principal component analysis of the given rows (unit length, as the space
// holds them), centred on their mean. Each axis is signed so that its
// largest loading is positive, so the same vectors always give the same
// picture.
Projection ProjectPca(const Space &space, const std::vector<long long> &rows);

struct PlotPicture {
  std::string title;
  std::vector<std::string> words;
  Projection projection;
  std::vector<std::pair<int, int>> synonyms, antonyms;  // indices into words
  int width = 960, height = 720;
};

// The SVG document: points with their labels, pair lines under them, a
// legend; both axes on one scale, so that distances keep their proportions.
// Text that is not valid UTF-8, or characters XML 1.0 cannot hold (control
// characters, U+FFFE, U+FFFF), become U+FFFD; `*replaced`, when given, is
// set to how many.
std::string RenderSvg(const PlotPicture &picture, long long *replaced = nullptr);

// `text` as XML character data: escaped, with every byte that starts no
// well-formed UTF-8 sequence and every character XML cannot hold replaced
// by U+FFFD; each replacement adds 1 to *replaced.
std::string XmlText(const std::string &text, long long *replaced);
// Characters of UTF-8 text, a malformed byte counting as one.
size_t DisplayLength(const std::string &text);

// tamarisk-plot's command line; returns the exit status.
int PlotMain(int argc, char **argv);

}  // namespace tamarisk
