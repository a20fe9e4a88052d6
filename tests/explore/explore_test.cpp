// The explorer's pieces: the page's escaping, the maps, the command's
// answers to bad input. The page itself is tested in a browser
// (browser_test.py).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "explore/layout.h"
#include "explore/page.h"
#include "test_util.h"

namespace {

using namespace tamarisk::explore;
using tamarisk_test::ReadFile;
using tamarisk_test::RunShell;
using tamarisk_test::TempDir;
using tamarisk_test::WriteFile;

TEST(ExplorePage, WordsCannotLeaveTheirScriptElementAndBadBytesBecomeReplacements) {
  const struct {
    std::string text, json;
    long long replaced;
  } cases[] = {
      {"plain", "\"plain\"", 0},
      {"</script><script>x", "\"\\u003c/script\\u003e\\u003cscript\\u003ex\"", 0},
      {"<!--a&b", "\"\\u003c!--a\\u0026b\"", 0},
      {"\"q\" \\", "\"\\\"q\\\" \\\\\"", 0},
      {"tab\there\n\x01", "\"tab\\u0009here\\u000a\\u0001\"", 0},
      {"na\xC3\xAFve \xE2\x80\xA8", "\"na\xC3\xAFve \\u2028\"", 0},
      {"\xFF\xFEok", "\"\\ufffd\\ufffdok\"", 2},
      {"\xC0\xAF", "\"\\ufffd\\ufffd\"", 2},              // an overlong '/'
      {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\"", 3},  // a surrogate
      {"end\xE2\x82", "\"end\\ufffd\\ufffd\"", 2},       // cut short
  };
  // The count covers bytes that are not valid UTF-8, one replacement for each: the three bytes of
  // a surrogate give 3. Valid characters stay as they are or are escaped without being counted.
  for (const auto &c : cases) {
    long long replaced = 0;
    EXPECT_EQ(JsonString(c.text, &replaced), c.json) << c.text;
    EXPECT_EQ(replaced, c.replaced) << c.text;
  }
}

// The lengths cover each remainder by 3: one byte left over ends in "==", two in "=". The last
// case yields both "/" and "+", and its bytes above 0x7F would go wrong if they were shifted as
// negative chars.
TEST(ExplorePage, Base64AsTheStandardGivesIt) {
  const std::pair<std::string, std::string> cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                                       {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                                       {"foobar", "Zm9vYmFy"}, {"\xFF\xEF", "/+8="}};
  for (const auto &[text, code] : cases) EXPECT_EQ(Base64(text.data(), text.size()), code) << text;
}

// Unit rows of `clusters` far-apart groups of `per` points each.
std::vector<float> Clusters(int clusters, int per, int dim, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> g(0, 1);
  std::vector<float> rows;
  std::vector<std::vector<float>> centres(clusters, std::vector<float>(dim));
  // The centres are drawn with a spread of 4 against 0.5 for the points around them, which keeps
  // the groups apart even after scaling to unit length.
  for (auto &c : centres)
    for (float &v : c) v = 4 * g(rng);
  for (int i = 0; i < clusters * per; i++) {
    std::vector<float> v(dim);
    double norm = 0;
    for (int k = 0; k < dim; k++) {
      // Groups are interleaved: point i belongs to group i % clusters. KeptTogether relies on this
      // to tell the group from the index.
      v[k] = centres[i % clusters][k] + 0.5f * g(rng);
      norm += v[k] * v[k];
    }
    for (float x : v) rows.push_back(static_cast<float>(x / std::sqrt(norm)));
  }
  return rows;
}

// The result is compared with a full sort of the distances from each row to all others, with one
// thread and with three.
TEST(ExploreLayout, NearestRowsAreTheExactNearestInOrder) {
  const int dim = 6, n = 130;
  const std::vector<float> data = Clusters(5, n / 5, dim, 3);
  const Rows rows{data.data(), n, dim};
  for (int threads : {1, 3}) {
    const Knn knn = NearestRows(rows, 7, threads);
    ASSERT_EQ(knn.k, 7);
    for (int i = 0; i < n; i++) {
      // Sorting pairs of distance and index puts the lower index first when distances are equal.
      std::vector<std::pair<double, int>> all;
      for (int j = 0; j < n; j++) {
        if (j == i) continue;
        double d = 0;
        for (int k = 0; k < dim; k++) d += (rows.row(i)[k] - rows.row(j)[k]) * (rows.row(i)[k] - rows.row(j)[k]);
        all.emplace_back(std::sqrt(d), j);
      }
      std::sort(all.begin(), all.end());
      for (int j = 0; j < 7; j++) {
        // The lists lie one after another in a flat array: the neighbours of row i start at i * 7,
        // nearest first.
        EXPECT_EQ(knn.index[i * 7 + j], all[j].second) << i << " " << j;
        EXPECT_NEAR(knn.distance[i * 7 + j], all[j].first, 1e-4);
      }
    }
  }
  // Fewer rows than asked for: every other row.
  EXPECT_EQ(NearestRows(Rows{data.data(), 3, dim}, 7, 1).k, 2);
  // A single row has no other row, so the lists are empty.
  EXPECT_EQ(NearestRows(Rows{data.data(), 1, dim}, 7, 1).k, 0);
}

// Share of points whose nearest point on the map is of their own cluster.
double KeptTogether(const Points &p, int clusters) {
  // A map holds x and y of each point in turn, so it has half as many points as numbers.
  const long long n = static_cast<long long>(p.size() / 2);
  long long kept = 0;
  for (long long i = 0; i < n; i++) {
    long long best = -1;
    double best_d = 1e300;
    for (long long j = 0; j < n; j++) {
      const double d = std::hypot(p[2 * i] - p[2 * j], p[2 * i + 1] - p[2 * j + 1]);
      // The point itself is skipped, since its distance of 0 would always win.
      if (j != i && d < best_d) {
        best_d = d;
        best = j;
      }
    }
    kept += best % clusters == i % clusters;
  }
  return static_cast<double>(kept) / n;
}

// Both methods start from the same PCA map, and each runs with one thread and with three.
TEST(ExploreLayout, TsneAndUmapKeepClustersApartWhateverTheThreads) {
  const int clusters = 6, per = 50, dim = 20, n = clusters * per;
  const std::vector<float> data = Clusters(clusters, per, dim, 11);
  const Rows rows{data.data(), n, dim};
  Points start = LayoutPca(rows);
  for (const char *method : {"tsne", "umap"}) {
    // Normalise changes the points in place, so each method takes a fresh copy of the PCA map. The
    // two get very different sizes, 1e-4 for t-SNE and 10 for UMAP.
    Points s = start;
    Normalise(&s, std::string(method) == "tsne" ? 1e-4 : 10);
    Points maps[2];
    for (int t = 0; t < 2; t++) {
      LayoutOptions o;
      o.threads = t == 0 ? 1 : 3;
      maps[t] = std::string(method) == "tsne" ? LayoutTsne(rows, s, o) : LayoutUmap(rows, s, o);
    }
    // The maps must be equal to the last bit. Floating-point sums depend on the order of adding,
    // so the layouts may not let the split among threads change that order.
    EXPECT_EQ(maps[0], maps[1]) << method << ": the map depends on the number of threads";
    for (double v : maps[0]) ASSERT_TRUE(std::isfinite(v)) << method;
    // More than 0.97 of 300 points means at least 292. A map without structure would reach about
    // 0.16, as 49 of the 299 other points share a point's group.
    EXPECT_GT(KeptTogether(maps[0], clusters), 0.97) << method;
    // The clusters do not collapse onto each other: the map spreads.
    double spread = 0;
    // The largest coordinate must exceed 1. For t-SNE, started at 1e-4, this also shows that the
    // map has grown.
    for (double v : maps[0]) spread = std::max(spread, std::fabs(v));
    EXPECT_GT(spread, 1) << method;
  }
}

TEST(ExploreLayout, PcaSpreadsAlongTheMainAxisSignedByItsLargestLoading) {
  // Points along -e2, a little off it along e1 (uncorrelated): the first
  // axis is e2 (signed so that its loading is positive), the second e1.
  const int off[9] = {1, -1, 0, 0, 0, 0, 0, -1, 1};
  std::vector<float> data;
  for (int i = 0; i < 9; i++) data.insert(data.end(), {0.01f * off[i], -(i - 4) * 0.1f, 0});
  const Points p = LayoutPca(Rows{data.data(), 9, 3});
  for (int i = 0; i < 9; i++) {
    EXPECT_NEAR(p[2 * i], -(i - 4) * 0.1, 1e-6) << i;
    // For the second axis only the size is compared, so its sign is left open here.
    EXPECT_NEAR(std::fabs(p[2 * i + 1]), 0.01 * std::abs(off[i]), 1e-6) << i;
  }
}

TEST(ExploreLayout, AligningUndoesATurnAReflectionAScaleAndAShift) {
  std::mt19937 rng(5);
  std::normal_distribution<double> g(0, 1);
  // Forty numbers are twenty points, x and y in turn.
  Points fixed(40);
  for (double &v : fixed) v = g(rng);
  for (bool reflect : {false, true}) {
    Points moved(40);
    const double a = 1.1, s = 3.5;
    for (int i = 0; i < 20; i++) {
      // The reflection comes before the turn. No turn can undo it, so with reflect set AlignTo has
      // to find the mirrored fit as well.
      const double x = fixed[2 * i], y = reflect ? -fixed[2 * i + 1] : fixed[2 * i + 1];
      moved[2 * i] = s * (std::cos(a) * x - std::sin(a) * y) + 7;
      moved[2 * i + 1] = s * (std::sin(a) * x + std::cos(a) * y) - 2;
    }
    // The moved map is an exact copy up to turn, mirror, scale and shift, so the best fit leaves
    // nothing but rounding, hence the bound of 1e-9.
    AlignTo(fixed, &moved);
    for (int i = 0; i < 40; i++) EXPECT_NEAR(moved[i], fixed[i], 1e-9) << reflect << " " << i;
  }
}

// The curve 1 / (1 + a d^(2b)) should stay near 1 up to min_dist and then fall like exp(-(d -
// min_dist)). For min_dist 0.1 the target at d = 1.1 is exp(-1), about 0.37.
TEST(ExploreLayout, UmapCurveFitsItsTarget) {
  for (double min_dist : {0.05, 0.1, 0.5}) {
    double a = 0, b = 0;
    FitUmapCurve(min_dist, &a, &b);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    double worst = 0;
    for (double d = 0.01; d <= 3; d += 0.01) {
      const double target = d < min_dist ? 1 : std::exp(-(d - min_dist));
      worst = std::max(worst, std::fabs(1 / (1 + a * std::pow(d, 2 * b)) - target));
    }
    // Two parameters cannot follow the flat part and the corner exactly, so the test bounds the
    // worst gap instead of asking for equality.
    EXPECT_LT(worst, 0.12) << min_dist << ": a " << a << ", b " << b;
  }
}

#ifdef EXPLORE_BINARY
TEST(ExploreProgram, BadInputGetsOneLineAndNoPage) {
  const std::string dir = TempDir();
  WriteFile(dir + "/v.vec", "3 2\na 1 0 \nb 0 1 \nc 1 1 \n");
  WriteFile(dir + "/other.vec", "2 2\nx 1 0 \ny 0 1 \n");
  // Its 3 x 4 = 12 values are one more than the limit of 11 below. Compared with v.vec, which adds
  // 3 x 2 = 6, the total of 18 is one more than 17.
  WriteFile(dir + "/big.vec", "3 4\na 1 0 0 0 \nb 0 1 0 0 \nc 1 1 0 0 \n");
  const struct {
    std::string args, message;
  } cases[] = {
      {"-output p.html", "-vectors FILE is required"},
      {"-vectors v.vec", "-output FILE.html is required"},
      {"-vectors none -output p.html", "none: cannot open: No such file or directory"},
      {"-vectors v.vec -output v.vec", "-output names the same file as -vectors: v.vec"},
      {"-vectors v.vec -output p.html -projection mds", "-projection wants pca, tsne or umap, not 'mds'"},
      {"-vectors v.vec -output p.html -words 0", "-words wants a whole number of at least 1"},
      {"-vectors v.vec -output nodir/p.html", "nodir/p.html: cannot create: No such file or directory"},
      {"-vectors v.vec -compare other.vec -output p.html",
       "other.vec: none of the words of v.vec is in it: nothing to compare"},
      {"-vectors big.vec -output p.html -max-values 11",
       "big.vec: 3 words of dimension 4 make 12 values with the other file, more than the page holds (-max-values "
       "11): raise -max-values (at most 75000000) or give a file of fewer words"},
      {"-vectors v.vec -compare big.vec -output p.html -max-values 17",
       "big.vec: 3 words of dimension 4 make 18 values"},
      {"-vectors v.vec -synonym none -output p.html", "none: cannot open: No such file or directory"},
  };
  for (const auto &c : cases) {
    // Both streams are captured together and the status is echoed as a line of its own, so a
    // proper refusal gives exactly two lines.
    const auto r = RunShell("cd '" + dir + "' && '" EXPLORE_BINARY "' " + c.args + " 2>&1; echo \"status $?\"");
    const std::vector<std::string> lines = tamarisk_test::Lines(r.output);
    ASSERT_EQ(lines.size(), 2u) << c.args << "\n" << r.output;
    // Only the start of the line is compared, which lets a case give the message in part.
    EXPECT_EQ(lines[0].rfind("tamarisk-explore: " + c.message, 0), 0u) << c.args << "\n" << r.output;
    EXPECT_EQ(lines[1], "status 1") << c.args;
  }
  // After all the refusals the directory holds just the three inputs: no page and no half-written
  // file under another name.
  EXPECT_EQ(tamarisk_test::DirEntries(dir), (std::vector<std::string>{"big.vec", "other.vec", "v.vec"}));
}

TEST(ExploreProgram, ThePageHoldsEveryWordAndOnlyThePlacedOnTheMap) {
  const std::string dir = TempDir();
  // d has no direction and e repeats b: neither is placed, and both have
  // zero rows, so the page compares them with nothing.
  WriteFile(dir + "/v.vec", "6 2\na 1 0 \nb 0 1 \nc 1 1 \nd 0 0 \ne 1 2 \nb 5 5 \n");
  // "a b" and "b a" are one pair, zz is in no row, and "A c" becomes a and c, which leaves two
  // pairs.
  WriteFile(dir + "/syn", "a b\nb a\nc zz\nA c\n");
  // The limit of 3 is filled by a, b and c, so the later rows are off the map.
  const auto r = RunShell("cd '" + dir + "' && '" EXPLORE_BINARY "' -vectors v.vec -synonym syn -words 3 -output p.html 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string html = ReadFile(dir + "/p.html");
  // The word list keeps every row in file order, the second b included, because the other lists
  // refer to words by row number.
  EXPECT_NE(html.find("\"words\":[\"a\",\"b\",\"c\",\"d\",\"e\",\"b\"]"), std::string::npos);
  EXPECT_NE(html.find("\"placed\":[0,1,2]"), std::string::npos);
  // Pairs once each, by the first row of a word; "A" is found as "a".
  EXPECT_NE(html.find("\"synonyms\":[0,1,0,2]"), std::string::npos);
  EXPECT_NE(html.find("\"placedPairs\":2"), std::string::npos);
  // Nothing outside the page: no address it could load.
  EXPECT_EQ(html.find("://"), std::string::npos);
  EXPECT_EQ(html.find("src="), std::string::npos);
}
#endif

}  // namespace
