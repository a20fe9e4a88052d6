#include "plot/plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "eval/eval_fixture.h"
#include "test_util.h"

using namespace tamarisk;
using tamarisk_test::MakeSpace;
using tamarisk_test::ReadFile;
using tamarisk_test::RunShell;
using tamarisk_test::TempDir;
using tamarisk_test::WriteFile;

namespace {

double Distance(const std::pair<double, double> &a, const std::pair<double, double> &b) {
  return std::hypot(a.first - b.first, a.second - b.second);
}

size_t Count(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

}  // namespace

TEST(Pca, PointsInAPlaneKeepTheirDistances) {
  struct Case {
    std::vector<float> values;  // rows of 3, unit length
    double first, second;       // shares of the variance
  } cases[] = {
      // Four directions in the x-y plane: both axes carry half.
      {{1, 0, 0, 0, 1, 0, -1, 0, 0, 0, -1, 0}, 0.5, 0.5},
      // The three unit axes: a triangle, spread evenly in its plane.
      {{1, 0, 0, 0, 1, 0, 0, 0, 1}, 0.5, 0.5},
      // Two opposite directions and the one between them: the line takes
      // 2 of the total 2 + 2/3.
      {{1, 0, 0, -1, 0, 0, 0, 0, 1}, 0.75, 0.25},
  };
  for (const Case &c : cases) {
    const size_t n = c.values.size() / 3;
    std::vector<std::string> names;
    std::vector<long long> rows;
    for (size_t i = 0; i < n; i++) {
      names.push_back("w" + std::to_string(i));
      rows.push_back(static_cast<long long>(i));
    }
    const Space space = MakeSpace(names, 3, c.values);
    const Projection p = ProjectPca(space, rows);
    EXPECT_NEAR(p.explained[0], c.first, 1e-9);
    EXPECT_NEAR(p.explained[1], c.second, 1e-9);
    for (size_t i = 0; i < n; i++) {
      for (size_t j = 0; j < n; j++) {
        double d = 0;
        for (int k = 0; k < 3; k++) d += std::pow(c.values[i * 3 + k] - c.values[j * 3 + k], 2);
        EXPECT_NEAR(Distance(p.points[i], p.points[j]), std::sqrt(d), 1e-6) << i << " " << j;
      }
    }
    // The same words in another order get the same places: the axes' signs
    // do not depend on the order. (With equal variances the axes may turn
    // freely in their plane: nothing to compare.)
    if (c.first == c.second) continue;
    std::vector<long long> reversed(rows.rbegin(), rows.rend());
    const Projection q = ProjectPca(space, reversed);
    for (size_t i = 0; i < n; i++) {
      EXPECT_NEAR(q.points[n - 1 - i].first, p.points[i].first, 1e-9);
      EXPECT_NEAR(q.points[n - 1 - i].second, p.points[i].second, 1e-9);
    }
  }
}

TEST(PlotProgram, WritesValidSvgWithOneLabelledPointPerWord) {
  const std::string dir = TempDir();
  WriteFile(dir + "/v.vec",
            "6 3\nhot 1 0.1 0 \nwarm 0.9 0.3 0.1 \ncold -1 0 0.2 \nchilly -0.8 0.2 0.3 \nR&D 0 1 0 \n<b> 0 0 1 \n");
  WriteFile(dir + "/syn", "hot warm\nwarm hot\ncold chilly\nhot nowhere\n");
  WriteFile(dir + "/ant", "hot cold\ncold hot\nwarm chilly\n");
  auto r = RunShell("cd '" + dir + "' && '" PLOT_BINARY
                    "' -vectors v.vec -words hot,warm,cold,chilly,R\\&D,'<b>',absent -synonym syn -antonym ant "
                    "-output p.svg -title 'A & B' 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("left out, not in the vectors: absent"), std::string::npos) << r.output;
  const std::string svg = ReadFile(dir + "/p.svg");
  auto lint = RunShell("command -v xmllint >/dev/null || echo missing");
  if (lint.output.empty()) {
    auto parsed = RunShell("xmllint --noout '" + dir + "/p.svg' 2>&1");
    EXPECT_EQ(parsed.status, 0) << parsed.output;
    EXPECT_EQ(parsed.output, "");
  } else {
    ADD_FAILURE() << "xmllint (Debian package libxml2-utils) is needed to check the SVG";
  }
  EXPECT_EQ(Count(svg, "<g class=\"word\">"), 6u);
  EXPECT_EQ(Count(svg, "<circle "), 6u);
  EXPECT_EQ(Count(svg, "class=\"label\""), 6u);
  for (const char *label : {">hot<", ">warm<", ">cold<", ">chilly<", ">R&amp;D<", ">&lt;b&gt;<"}) {
    EXPECT_EQ(Count(svg, label), 1u) << label;
  }
  EXPECT_NE(svg.find(">A &amp; B<"), std::string::npos);
  // Pairs of drawn words only, each once whichever way round it is listed.
  const std::string synonyms = svg.substr(svg.find("<g class=\"synonyms\""));
  const std::string antonyms = svg.substr(svg.find("<g class=\"antonyms\""));
  EXPECT_EQ(Count(synonyms.substr(0, synonyms.find("</g>")), "<line "), 2u);
  EXPECT_EQ(Count(antonyms.substr(0, antonyms.find("</g>")), "<line "), 2u);
  EXPECT_NE(svg.find("synonym pairs (2)"), std::string::npos);
  EXPECT_NE(svg.find("antonym pairs (2)"), std::string::npos);
}

TEST(PlotProgram, WordsFromThePairFilesAndFailures) {
  const std::string dir = TempDir();
  WriteFile(dir + "/v.vec", "3 2\na 1 0 \nb 0 1 \nc -1 1 \n");
  WriteFile(dir + "/syn", "b c\na b\n");
  WriteFile(dir + "/ant", "c a\n");
  // Whole pairs, of the most frequent words first (the first rows), within
  // the word limit.
  struct Limit {
    const char *max;
    size_t words, synonyms, antonyms;
  } limits[] = {{"2", 2, 1, 0}, {"3", 3, 2, 1}};
  // (With -max-words 2 the pair "a b" of the two most frequent words, though
  // the file lists "b c" first.)
  for (const Limit &l : limits) {
    auto r = RunShell("cd '" + dir + "' && '" PLOT_BINARY "' -vectors v.vec -synonym syn -antonym ant -max-words " +
                      l.max + " -output p.svg 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string svg = ReadFile(dir + "/p.svg");
    EXPECT_EQ(Count(svg, "<g class=\"word\">"), l.words) << l.max;
    EXPECT_NE(svg.find("synonym pairs (" + std::to_string(l.synonyms) + ")"), std::string::npos) << l.max;
    EXPECT_NE(svg.find("antonym pairs (" + std::to_string(l.antonyms) + ")"), std::string::npos) << l.max;
  }
  struct Case {
    std::string args, message;
  } cases[] = {
      {"-vectors v.vec -words a,zz -output q.svg",
       "tamarisk-plot: fewer than two of the words are in the vectors: nothing to draw"},
      {"-vectors v.vec -words a,b -output nodir/q.svg", "tamarisk-plot: nodir/q.svg: cannot create: No such file or directory"},
      {"-vectors v.vec -words a,b", "tamarisk-plot: -output FILE.svg is required"},
      {"-vectors none -words a,b -output q.svg", "tamarisk-plot: none: cannot open: No such file or directory"},
      {"-vectors v.vec -words a,b -output q.svg -width 5", "tamarisk-plot: -width wants a whole number from 200 to 20000: '5' is out of range"},
      {"-vectors v.vec -words a,b -output v.vec",
       "tamarisk-plot: -output names the same file as -vectors: v.vec; the input would be replaced"},
      {"-vectors v.vec -synonym syn -output ./syn",
       "tamarisk-plot: -output names the same file as -synonym: ./syn; the input would be replaced"},
  };
  for (const Case &c : cases) {
    auto f = RunShell("cd '" + dir + "' && '" PLOT_BINARY "' " + c.args + " 2>&1 | grep -v '^tamarisk-plot: left out'");
    EXPECT_EQ(f.output, c.message + "\n") << c.args;
    auto status = RunShell("cd '" + dir + "' && '" PLOT_BINARY "' " + c.args + " >/dev/null 2>&1; echo $?");
    EXPECT_EQ(status.output, "1\n") << c.args;
  }
  // A failed run leaves neither the picture nor its temporary file.
  EXPECT_EQ(tamarisk_test::DirEntries(dir), (std::vector<std::string>{"ant", "p.svg", "syn", "v.vec"}));
}

TEST(PlotProgram, AnyBytesGiveWellFormedUtf8Xml) {
  const std::string dir = TempDir();
  // Words and titles of bytes that are not UTF-8, and U+FFFE, which is
  // UTF-8 but no XML character.
  WriteFile(dir + "/v.vec", "3 2\ncaf\xE9 1 0 \n\xFF\xFE 0 1 \n\xEF\xBF\xBEok\xC3\xA9 -1 1 \n");
  const struct {
    std::string title;
    int replaced;  // in the words (4) and the title: every byte of a malformed sequence
  } cases[] = {{"plain", 4}, {"t\xC0\xAF", 6}, {"\xEF\xBF\xBF\xED\xA0\x80", 8}, {"\xF4\x90\x80\x80 \x01", 9}};
  for (const auto &c : cases) {
    WriteFile(dir + "/title", c.title);
    auto r = RunShell("cd '" + dir + "' && '" PLOT_BINARY "' -vectors v.vec -words \"$(printf 'caf\\351 \\377\\376 "
                      "\\357\\277\\276ok\\303\\251')\" -title \"$(cat title)\" -output p.svg 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(std::to_string(c.replaced) + " bytes or characters"), std::string::npos) << r.output;
    auto parsed = RunShell("xmllint --noout '" + dir + "/p.svg' 2>&1");
    EXPECT_EQ(parsed.status, 0) << parsed.output;
    EXPECT_EQ(parsed.output, "");
    const std::string svg = ReadFile(dir + "/p.svg");
    EXPECT_NE(svg.find(">caf\xEF\xBF\xBD<"), std::string::npos);
    EXPECT_NE(svg.find(">\xEF\xBF\xBDok\xC3\xA9<"), std::string::npos);
  }
}
