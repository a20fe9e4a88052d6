// A picture of chosen words: their vectors projected onto the plane of the
// two principal components, synonym and antonym pairs drawn between them,
// written as SVG.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "eval/space.h"
#include "tool/sink.h"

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

struct PlotOptions {
  std::string vectors, output, words_file, synonym, antonym;
  std::vector<std::string> words;   // lists of words, separated by commas or blanks
  std::optional<std::string> title;  // none: the vectors' name
  long long width = 960, height = 720, max_words = 40;
};

// tamarisk-plot's command line (the program name excluded) read into *o.
// Nothing when the run goes on, otherwise how it ends.
std::optional<tool::Status> ParsePlotOptions(const std::vector<std::string> &args, tool::Sink &sink, PlotOptions *o,
                                             tool::ParseMode mode = tool::ParseMode::kProgram);

// The picture of o.vectors (or of `vectors` when given, which o.vectors
// then only names) written to o.output.
tool::Status Plot(const PlotOptions &o, tool::Sink &sink, const VectorTable *vectors = nullptr);

// The program on its arguments: messages to the sink, the exit status.
int RunPlot(const std::vector<std::string> &args, tool::Sink &sink);
int PlotMain(int argc, char **argv);

}  // namespace tamarisk
