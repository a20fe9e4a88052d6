/*
 * Draws chosen words of a vector file as an SVG scatter plot, with lines between synonym and
 * antonym pairs. Draw gathers the words and pairs, opens the output, loads the vectors into a
 * Space and turns words into rows and rows into point numbers. ProjectPca then gives one 2-D point
 * per row, and RenderSvg turns the finished PlotPicture into text. Words, points and pair ends
 * share one numbering, so their order must not change between these steps. Failures travel back as
 * a Status, and Plot turns exceptions into one as well.
 */
#include "plot/plot.h"

#include <Eigen/Core>
#include <Eigen/SVD>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <optional>
#include <tuple>
#include <set>

#include "base/fatal.h"
#include "base/file.h"
#include "eval/heldout.h"
#include "tool/files.h"
#include "tool/options.h"
#include "tool/vectors.h"
#include "tool/text.h"

namespace tamarisk {

// Projects the given rows on their first two principal axes; point i belongs to rows[i]. The
// points start at zero, so a missing second axis (one-dimensional vectors, say) leaves that
// coordinate at 0.
Projection ProjectPca(const Space &space, const std::vector<long long> &rows) {
  Projection p;
  const long long n = static_cast<long long>(rows.size()), d = space.dim();
  p.points.assign(rows.size(), {0.0, 0.0});
  if (n == 0) return p;
  Eigen::MatrixXd x(n, d);
  for (long long i = 0; i < n; i++) {
    for (long long k = 0; k < d; k++) x(i, k) = space.row(rows[i])[k];
  }
  // Without centring, the first axis would mostly point from the origin to the mean of the words
  // instead of along their spread.
  x.rowwise() -= x.colwise().mean();
  // The thin SVD of the centred words: the right singular vectors are the
  // principal axes, the squared singular values their variances.
  Eigen::BDCSVD<Eigen::MatrixXd> svd(x, Eigen::ComputeThinV);
  const Eigen::VectorXd &sigma = svd.singularValues();
  const double total = sigma.squaredNorm();
  // Eigen sorts singular values in decreasing order, so columns 0 and 1 are the axes of greatest
  // variance.
  for (int axis = 0; axis < 2 && axis < sigma.size(); axis++) {
    Eigen::VectorXd v = svd.matrixV().col(axis);
    // A singular vector is determined only up to its sign. Making its largest component positive
    // fixes that choice, so the picture is not mirrored by chance.
    Eigen::Index top = 0;
    v.cwiseAbs().maxCoeff(&top);
    if (v(top) < 0) v = -v;
    const Eigen::VectorXd coord = x * v;
    for (long long i = 0; i < n; i++) (axis == 0 ? p.points[i].first : p.points[i].second) = coord(i);
    // The share of the variance: singular values 3, 1 and 0 give 9/10 and 1/10. When all words
    // coincide the total is 0, and the share is set to 0 instead of dividing by it.
    p.explained[axis] = total > 0 ? sigma(axis) * sigma(axis) / total : 0;
  }
  return p;
}

namespace {

// One character of UTF-8 at s[i]: its code point and length, or -1 for a
// byte that starts no well-formed sequence (overlong forms and surrogates
// included).
long Decode(const std::string &s, size_t i, size_t *length) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  *length = 1;
  if (c < 0x80) return c;
  // The number of continuation bytes the lead byte calls for. 0xC0 and 0xC1 are left out because
  // they could only start overlong forms, and bytes above 0xF4 would pass U+10FFFF.
  const int extra = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
  // A sequence cut off by the end of the string fails here, before the loop could read past it. On
  // every failure length stays 1, so the caller goes on at the next byte.
  if (extra < 0 || i + extra >= s.size()) return -1;
  // The mask keeps the payload bits of the lead byte: 5, 4 or 3 of them. For C3 A9, 0xC3 & 0x1F is
  // 3, and 3 << 6 | 0x29 gives 0xE9.
  long cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; k++) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (d & 0x3F);
  }
  // The smallest code point that needs each sequence length, indexed by extra; a smaller one is an
  // overlong form, as E0 80 80 would be for 0.
  static const long least[] = {0, 0x80, 0x800, 0x10000};
  if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  *length = static_cast<size_t>(extra) + 1;
  return cp;
}

// Whether XML 1.0 allows the character in text.
bool XmlCharacter(long cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         cp >= 0x10000;
}

}  // namespace

// Escapes the five XML special characters, so the result fits both element text and quoted
// attributes. A malformed sequence is replaced byte by byte, so a stray E2 82 gives two
// replacement characters, while a well-formed but forbidden character such as U+FFFE gives one.
// The count is added to *replaced, not reset, so that several calls can share a counter.
std::string XmlText(const std::string &s, long long *replaced) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    size_t length = 1;
    const long cp = Decode(s, i, &length);
    if (cp < 0 || !XmlCharacter(cp)) {
      out += "\xEF\xBF\xBD";  // U+FFFD, the replacement character
      if (replaced != nullptr) ++*replaced;
    } else {
      switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out.append(s, i, length);
      }
    }
    i += length;
  }
  return out;
}

// Counts code points, not bytes, for estimating a label's width. A malformed byte counts as one,
// which matches the single replacement character XmlText puts in its place.
size_t DisplayLength(const std::string &s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    size_t length = 1;
    Decode(s, i, &length);
    i += length;
    n++;
  }
  return n;
}

namespace {

// One decimal is a tenth of a pixel, fine enough for the picture and short in the file.
std::string Num(double v) {
  char buf[32];
  snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Label boxes at 13 px: about 0.62 em a character in the fonts asked for.
constexpr double kCharWidth = 8.1, kLabelHeight = 13;

struct Box {
  double x0, y0, x1, y1;
  // The shared area, or 0 when the boxes are apart or merely touch. Boxes (0,0)-(10,10) and
  // (8,5)-(18,15) share 2 by 5, so 10.
  double Overlap(const Box &o) const {
    const double dx = std::min(x1, o.x1) - std::max(x0, o.x0), dy = std::min(y1, o.y1) - std::max(y0, o.y0);
    return dx > 0 && dy > 0 ? dx * dy : 0;
  }
};

// Where each label's text starts (x, baseline y): the first of eight places
// around its point that overlaps no label placed before, no point and
// leaves the picture nowhere; failing that, the place that overlaps least.
template <class FX, class FY>
std::vector<std::pair<double, double>> PlaceLabels(const PlotPicture &pic, FX X, FY Y, double w, double h) {
  // The same bound as the loop that draws the words in RenderSvg, which indexes the result by
  // word.
  const size_t n = std::min(pic.words.size(), pic.projection.points.size());
  std::vector<Box> points, placed;
  for (size_t i = 0; i < n; i++) points.push_back({X(i) - 5, Y(i) - 5, X(i) + 5, Y(i) + 5});
  std::vector<std::pair<double, double>> at;
  // Greedy: a label once placed is not moved, so earlier words get the better places. Every label
  // is tested against all points and all placed labels, so the work grows with the square of the
  // word count.
  for (size_t i = 0; i < n; i++) {
    const double lw = kCharWidth * static_cast<double>(DisplayLength(pic.words[i])), x = X(i), y = Y(i);
    // Top-left corners: right, left, above, below, then the diagonals.
    const std::pair<double, double> spots[] = {
        {x + 7, y - kLabelHeight / 2}, {x - 7 - lw, y - kLabelHeight / 2}, {x - lw / 2, y - 7 - kLabelHeight},
        {x - lw / 2, y + 7},           {x + 5, y - 5 - kLabelHeight},      {x + 5, y + 5},
        {x - 5 - lw, y - 5 - kLabelHeight}, {x - 5 - lw, y + 5}};
    // A negative cost means that no place has been tried yet, so the first one is taken whatever
    // its cost.
    double best_cost = -1;
    Box best{};
    for (const auto &[bx, by] : spots) {
      const Box b{bx, by, bx + lw, by + kLabelHeight};
      double cost = 0;
      for (const Box &o : placed) cost += o.Overlap(b);
      for (size_t j = 0; j < n; j++) {
        if (j != i) cost += points[j].Overlap(b);
      }
      // Leaving the picture costs far more than usual overlaps: a five-letter label covers 40.5 by
      // 13, about 527 square pixels, so it can lose at most that much to one box.
      if (b.x0 < 0 || b.y0 < 0 || b.x1 > w || b.y1 > h) cost += 1e6;
      // The strict comparison keeps the earlier place on a tie, and so the preference for the
      // right-hand side.
      if (best_cost < 0 || cost < best_cost) {
        best_cost = cost;
        best = b;
      }
      if (cost == 0) break;
    }
    placed.push_back(best);
    // The baseline sits a little above the box's bottom, for descenders.
    at.emplace_back(best.x0, best.y1 - 3);
  }
  return at;
}

const char kSynonymColour[] = "#1b7f5a";
const char kAntonymColour[] = "#c8322b";

}  // namespace

// Builds the whole document as one string. The pairs must hold valid indices into the projection's
// points, since the line drawing does not check them. The number of characters replaced in the
// title and words goes to *replaced_out unless that is null.
std::string RenderSvg(const PlotPicture &pic, long long *replaced_out) {
  long long replaced = 0;
  const double w = pic.width, h = pic.height;
  // Room for the title and legend at the top, labels at the right.
  const double left = 40, right = 110, top = 120, bottom = 40;
  double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  const auto &pts = pic.projection.points;
  for (size_t i = 0; i < pts.size(); i++) {
    if (i == 0 || pts[i].first < x0) x0 = pts[i].first;
    if (i == 0 || pts[i].first > x1) x1 = pts[i].first;
    if (i == 0 || pts[i].second < y0) y0 = pts[i].second;
    if (i == 0 || pts[i].second > y1) y1 = pts[i].second;
  }
  // The tiny floor avoids a division by zero when all points share an x or a y; the other axis
  // then decides the scale.
  const double span_x = std::max(x1 - x0, 1e-12), span_y = std::max(y1 - y0, 1e-12);
  // One scale for both axes keeps distances comparable in all directions. At 800 by 600 the
  // drawing area is 650 by 440; spans of 2 and 1 give min(325, 440) = 325, so the points fill the
  // width and take 325 of the height, starting at y = 120 + 115 / 2 = 177.5.
  const double scale = std::min((w - left - right) / span_x, (h - top - bottom) / span_y);
  // Centred in the drawing area; y grows upwards as on paper.
  const double cx = left + (w - left - right - span_x * scale) / 2, cy = top + (h - top - bottom - span_y * scale) / 2;
  auto X = [&](size_t i) { return cx + (pts[i].first - x0) * scale; };
  // SVG's y grows downwards, so the distance is taken from the largest value, which lands at the
  // top.
  auto Y = [&](size_t i) { return cy + (y1 - pts[i].second) * scale; };

  std::string s;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(w) + "\" height=\"" + Num(h) + "\" viewBox=\"0 0 " +
       Num(w) + " " + Num(h) + "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n";
  s += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  s += "<text x=\"" + Num(left) + "\" y=\"30\" font-size=\"18\" font-weight=\"bold\">" + XmlText(pic.title, &replaced) + "</text>\n";
  char caption[160];
  snprintf(caption, sizeof caption,
           "%zu words; principal components 1 and 2 of their unit vectors: %.1f%% and %.1f%% of the variance",
           pic.words.size(), 100 * pic.projection.explained[0], 100 * pic.projection.explained[1]);
  // The caption holds just fixed text and numbers, with no XML special character, so it needs no
  // XmlText.
  s += "<text x=\"" + Num(left) + "\" y=\"52\" font-size=\"12\" fill=\"#555\">" + caption + "</text>\n";
  // Legend.
  s += "<g class=\"legend\" font-size=\"13\">\n";
  s += "<line x1=\"" + Num(left) + "\" y1=\"76\" x2=\"" + Num(left + 36) + "\" y2=\"76\" stroke=\"" + kSynonymColour +
       "\" stroke-width=\"2.5\"/>\n";
  s += "<text x=\"" + Num(left + 44) + "\" y=\"80\">synonym pairs (" + std::to_string(pic.synonyms.size()) + ")</text>\n";
  s += "<line x1=\"" + Num(left + 220) + "\" y1=\"76\" x2=\"" + Num(left + 256) + "\" y2=\"76\" stroke=\"" +
       kAntonymColour + "\" stroke-width=\"2.5\" stroke-dasharray=\"7 4\"/>\n";
  s += "<text x=\"" + Num(left + 264) + "\" y=\"80\">antonym pairs (" + std::to_string(pic.antonyms.size()) +
       ")</text>\n";
  s += "</g>\n";
  // Lines first, so that points and labels lie on top of them.
  auto lines = [&](const std::vector<std::pair<int, int>> &pairs, const char *cls, const char *colour,
                   const char *dash) {
    s += std::string("<g class=\"") + cls + "\" stroke=\"" + colour + "\" stroke-width=\"2\" stroke-opacity=\"0.75\"" +
         dash + ">\n";
    for (const auto &[a, b] : pairs) {
      s += "<line x1=\"" + Num(X(a)) + "\" y1=\"" + Num(Y(a)) + "\" x2=\"" + Num(X(b)) + "\" y2=\"" + Num(Y(b)) +
           "\"/>\n";
    }
    s += "</g>\n";
  };
  lines(pic.synonyms, "synonyms", kSynonymColour, "");
  lines(pic.antonyms, "antonyms", kAntonymColour, " stroke-dasharray=\"7 4\"");
  // A white halo under each label keeps it readable where lines cross it.
  s += "<g class=\"words\" font-size=\"13\">\n";
  const std::vector<std::pair<double, double>> labels = PlaceLabels(pic, X, Y, w, h);
  for (size_t i = 0; i < pts.size() && i < pic.words.size(); i++) {
    // With paint-order the white stroke is painted before the fill; otherwise the halo would eat
    // into the letters.
    s += "<g class=\"word\"><circle cx=\"" + Num(X(i)) + "\" cy=\"" + Num(Y(i)) +
         "\" r=\"4\" fill=\"#2b4c7e\"/><text class=\"label\" stroke=\"white\" stroke-width=\"3.5\" "
         "stroke-linejoin=\"round\" paint-order=\"stroke\" x=\"" + Num(labels[i].first) + "\" y=\"" +
         Num(labels[i].second) + "\">" + XmlText(pic.words[i], &replaced) + "</text></g>\n";
  }
  s += "</g>\n</svg>\n";
  if (replaced_out != nullptr) *replaced_out = replaced;
  return s;
}

namespace {

const char kUsage[] =
    "usage: tamarisk-plot -vectors FILE -output FILE.svg [-words WORDS | -words-file FILE]\n"
    "                     [-synonym FILE] [-antonym FILE] [-title TEXT] [-width N -height N]\n";

tool::Status Fail(const std::string &message) { return tool::Status::Failed(message); }

// With no words asked for: frequent words that have pairs among them. A
// vector file from the trainer lists its words from the most frequent
// down, so pairs are taken in the order of their rarer word's row, whole
// (no line loses an end to the word limit), until `max_words` words.
std::vector<std::string> DefaultWords(const Space &space, const std::vector<WordPair> (&pairs)[2],
                                      long long max_words) {
  struct Candidate {
    long long rarer, other;
  };
  std::vector<Candidate> candidates;
  for (const auto &list : pairs) {
    for (const WordPair &p : list) {
      const long long a = space.Lookup(p.first), b = space.Lookup(p.second);
      if (a >= 0 && b >= 0 && a != b) candidates.push_back({std::max(a, b), std::min(a, b)});
    }
  }
  // Rows are ordered by their larger index first. The second key settles ties, so the choice does
  // not depend on the order of the pair files.
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate &x, const Candidate &y) { return std::tie(x.rarer, x.other) < std::tie(y.rarer, y.other); });
  std::set<long long> taken;
  std::vector<std::string> words;
  for (const Candidate &c : candidates) {
    if (static_cast<long long>(taken.size()) >= max_words) break;
    const long long fresh = !taken.count(c.rarer) + !taken.count(c.other);
    // A pair that does not fit is skipped, not the end of the search, since a later one may need
    // fewer new words. With a limit of 3 and the pairs 0-3, 1-5 and 3-6, the first takes two
    // words, the second would make four and is passed over, and the third adds row 6.
    if (static_cast<long long>(taken.size()) + fresh > max_words) continue;
    for (long long row : {c.other, c.rarer}) {
      if (taken.insert(row).second) words.push_back(space.name(row));
    }
  }
  return words;
}

}  // namespace

// Returns a status when the caller should stop there, or nullopt when the options are complete and
// drawing can go on.
std::optional<tool::Status> ParsePlotOptions(const std::vector<std::string> &args, tool::Sink &sink, PlotOptions *o,
                                             tool::ParseMode mode) {
  tool::CommandLine cl("tamarisk-plot", kUsage);
  std::string title;
  cl.Text("-vectors", &o->vectors, {"FILE", "the word vectors (required)"});
  cl.Text("-output", &o->output, {"FILE.svg", "the picture (required)"});
  cl.List("-words", &o->words, {"WORDS", "the words to draw, separated by commas or spaces"});
  cl.Text("-words-file", &o->words_file,
          {"FILE",
           "the words to draw, separated by white space\n"
           "(without either: the most frequent words that have pairs among them,\n"
           "whole pairs in the order of their rarer word, up to -max-words words)"});
  cl.Text("-synonym", &o->synonym, {"FILE", "synonym pairs in the trainer's format; pairs of drawn words become lines"});
  cl.Text("-antonym", &o->antonym, {"FILE", "antonym pairs, likewise"});
  cl.Text("-title", &title, {"TEXT", "the picture's title", "the name of the vectors"});
  cl.Integer("-width", &o->width, 200, 20000, {"N", "the picture's width in pixels"});
  cl.Integer("-height", &o->height, 200, 20000, {"N", "the picture's height in pixels"});
  cl.Integer("-max-words", &o->max_words, 2, 100000, {"N", "words taken from the pair files when no words are given"});
  if (std::optional<tool::Status> done = cl.Parse(args, sink, mode)) return done;
  // The title is stored only when given, so that an explicitly empty title stays different from
  // none, for which Draw uses the name of the vectors.
  if (cl.Given("-title")) o->title = title;
  // In other modes the vectors may come as a table in memory, so a file name is not demanded.
  if (mode == tool::ParseMode::kProgram && o->vectors.empty()) return Fail("-vectors FILE is required");
  if (o->output.empty()) return Fail("-output FILE.svg is required");
  return std::nullopt;
}

namespace {

tool::Status Draw(const PlotOptions &o, tool::Sink &sink, const VectorTable *given) {
  const std::string &vectors = o.vectors, &output = o.output, &words_file = o.words_file, &synonym = o.synonym,
                    &antonym = o.antonym;
  const long long width = o.width, height = o.height, max_words = o.max_words;
  const std::vector<std::string> &word_lists = o.words;
  std::string data, error;
  // Checked before anything is opened, so that the output cannot take the place of an input. With
  // a table given, the vectors' name is a mere label and no file to compare.
  if (!tool::CheckDistinctFiles(
          {{"-vectors", given == nullptr ? vectors : ""}, {"-words-file", words_file}, {"-synonym", synonym}, {"-antonym", antonym}},
          {{"-output", output}}, &error))
    return Fail(error);
  std::vector<std::string> asked;
  for (const std::string &list : word_lists)
    for (std::string &w : tool::SplitWords(list, true)) asked.push_back(std::move(w));
  if (!words_file.empty()) {
    if (!tool::ReadTextFile(sink, words_file, &data, &error)) return Fail(error);
    for (std::string &w : tool::SplitWords(data, false)) asked.push_back(std::move(w));
  }
  std::vector<WordPair> pairs[2];
  const std::string *pair_file[2] = {&synonym, &antonym};
  for (int k = 0; k < 2; k++) {
    if (pair_file[k]->empty()) continue;
    if (!tool::ReadTextFile(sink, *pair_file[k], &data, &error)) return Fail(error);
    pairs[k] = ParseWordPairs(data);
  }
  // The output is created before the vectors are read, so that a bad path
  // costs no time; written to a temporary name and renamed when complete.
  const std::string &out = output;
  OutputFile file;
  if (!OpenOutput(file, out)) return Fail(out + ": cannot create: " + ErrorText(errno));
  // Discards the unfinished output on every early return below, and also when an exception unwinds
  // to Plot. It refers to file, which is declared first and therefore outlives it.
  struct Pending {
    OutputFile &file;
    bool open = true;
    ~Pending() {
      if (open) DiscardOutput(file);
    }
  } pending{file};
  auto abandon = [&](const std::string &message) { return Fail(message); };
  VectorTable table;
  if (given != nullptr) {
    // Copied, because the table is moved into the Space below and the caller's own must stay
    // intact.
    table = *given;
    tool::WarnAboutVectorFaults(sink, vectors.empty() ? "the vectors" : vectors, table);
  } else if (!tool::ReadVectorsFor(sink, vectors, &table, &error)) {
    return abandon(error);
  }
  const Space space(std::move(table), HardwareThreads());

  // Remembered before asked is filled. An empty word list counts as none given, and without pair
  // files either the run ends at the two-word check below.
  const bool from_pairs = asked.empty();
  if (from_pairs) asked = DefaultWords(space, pairs, max_words);
  PlotPicture pic;
  pic.width = static_cast<int>(width);
  pic.height = static_cast<int>(height);
  pic.title = o.title ? *o.title : vectors;
  std::vector<long long> rows;
  std::map<long long, int> index_of;  // row -> point
  std::vector<std::string> missing, zero;
  for (const std::string &w : asked) {
    const long long r = space.Lookup(w);
    if (r < 0) {
      // Lookup passes over zero vectors, while LookupAny still finds them; that tells a word
      // without a direction from one that is absent.
      if (!from_pairs) (space.LookupAny(w) >= 0 ? zero : missing).push_back(w);
      continue;
    }
    // A word asked for twice gets one point. The index is taken before the push, so rows,
    // pic.words and the later points agree.
    if (index_of.count(r)) continue;
    index_of[r] = static_cast<int>(rows.size());
    rows.push_back(r);
    pic.words.push_back(space.name(r));
  }
  for (const auto &[words, why] : {std::pair{&missing, "not in the vectors"}, std::pair{&zero, "zero vectors"}}) {
    std::string list;
    for (const std::string &w : *words) list += " " + w;
    if (!list.empty()) sink.Warning(std::string("left out, ") + why + ":" + list);
  }
  if (rows.size() < 2)
    return abandon(zero.empty() ? "fewer than two of the words are in the vectors: nothing to draw"
                                : "fewer than two of the words are in the vectors with a vector that is not zero: nothing to draw");
  for (int k = 0; k < 2; k++) {
    // One set per kind: a pair listed in both files is drawn as a synonym and as an antonym line.
    std::set<std::pair<int, int>> seen;
    for (const WordPair &p : pairs[k]) {
      const long long a = space.Lookup(p.first), b = space.Lookup(p.second);
      // The count tests must come before the index_of lookups below, because operator[] would add
      // an unknown row as point 0.
      if (a < 0 || b < 0 || !index_of.count(a) || !index_of.count(b) || a == b) continue;
      // Ordering the ends makes a-b and b-a the same line: points 4 and 2 become (2, 4).
      const auto key = std::minmax(index_of[a], index_of[b]);
      if (seen.insert(key).second) (k == 0 ? pic.synonyms : pic.antonyms).push_back(key);
    }
  }
  pic.projection = ProjectPca(space, rows);
  long long replaced = 0;
  const std::string svg = RenderSvg(pic, &replaced);
  if (replaced > 0)
    sink.Warning(std::to_string(replaced) +
                 " bytes or characters of the words or title that are not valid UTF-8 or not allowed in XML "
                 "replaced by U+FFFD");
  fwrite(svg.data(), 1, svg.size(), file.file);
  // The guard is disarmed before the commit, so it cannot discard a file that CommitOutput has
  // already dealt with.
  pending.open = false;
  if (!CommitOutput(file)) return Fail(out + ": write error: " + ErrorText(errno));
  sink.Note(out + ": " + std::to_string(pic.words.size()) + " words, " + std::to_string(pic.synonyms.size()) +
            " synonym and " + std::to_string(pic.antonyms.size()) + " antonym pairs");
  return tool::Status();
}

}  // namespace

// Draws from the table when one is passed, else from the file named in the options. bad_alloc is
// caught first because it is itself a std::exception and would otherwise end in the general
// handler.
tool::Status Plot(const PlotOptions &o, tool::Sink &sink, const VectorTable *vectors) {
  try {
    return Draw(o, sink, vectors);
  } catch (const std::bad_alloc &) {
    return Fail("out of memory");
  } catch (const std::exception &e) {
    // Anything else a library call throws ends this call, not the process.
    return Fail(e.what());
  }
}

int RunPlot(const std::vector<std::string> &args, tool::Sink &sink) {
  PlotOptions o;
  if (std::optional<tool::Status> done = ParsePlotOptions(args, sink, &o)) return tool::ExitStatus(*done, sink);
  return tool::ExitStatus(Plot(o, sink), sink);
}

int PlotMain(int argc, char **argv) {
  tool::StderrSink sink("tamarisk-plot");
  // Installed before RunPlot can open the output.
  InstallSignalCleanup();
  return RunPlot(std::vector<std::string>(argv + 1, argv + argc), sink);
}

}  // namespace tamarisk
