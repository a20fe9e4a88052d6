/*
 * Sets the reports of several vector files next to each other, as text tables or as one JSON
 * array. PrintReports goes through the reports file by file and drops each figure into a Table
 * under its row name and file index; a row comes into being when the first file mentions it, and
 * files without that figure show a dash. The file index ties everything together: reports,
 * headings, cells and widths share one order. Neighbour lists do not fit this grid and are laid
 * out after the tables, one block per word.
 */
#include "eval/compare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>

namespace tamarisk {

// The result has one name per path, in the same order. Shortening is all or nothing: "a/run.vec"
// and "b/run.vec" both shorten to "run.vec", the set then holds one name instead of two, and every
// column falls back to its full path.
std::vector<std::string> ColumnNames(const std::vector<std::string> &paths) {
  std::vector<std::string> names;
  for (const std::string &p : paths) {
    const size_t slash = p.find_last_of('/');
    names.push_back(slash == std::string::npos ? p : p.substr(slash + 1));
  }
  if (std::set<std::string>(names.begin(), names.end()).size() != names.size()) return paths;
  return names;
}

namespace {

// NaN and infinities, which a figure without data may hold, are shown as "n/a" instead of printf's
// spelling.
std::string Fixed(double v, int decimals) {
  if (!std::isfinite(v)) return "n/a";
  char buf[64];
  snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// A figure of one file for one row: the text shown and the items it covers
// (-1 when the row counts none).
struct Cell {
  // Tells a figure that was set from the default cells a new row starts with; Set turns it on
  // whatever the caller passed.
  bool present = false;
  std::string text;
  long long covered = -1;
};

// One table: its title, its rows (in the order of first sight), the items
// per row (the first file's), and each file's cells.
struct Table {
  Table(std::string t, std::string c) : title(std::move(t)), count_heading(std::move(c)) {}
  std::string title, count_heading;
  // rows, counts and cells grow together in Set and always have the same length; an index into one
  // is valid for the others.
  std::vector<std::string> rows;
  std::vector<long long> counts;
  std::vector<std::vector<Cell>> cells;  // [row][file]

  // Finds the row by name or appends it. `files` must be the total number of files on each call,
  // since a new row gets that many cells and Print indexes them by column. The count of the first
  // file to name a row is kept; setting the same row and file again replaces the cell.
  void Set(const std::string &row, long long count, size_t file, size_t files, Cell cell) {
    size_t r = std::find(rows.begin(), rows.end(), row) - rows.begin();
    if (r == rows.size()) {
      rows.push_back(row);
      counts.push_back(count);
      cells.emplace_back(files);
    }
    cell.present = true;
    cells[r][file] = std::move(cell);
  }

  // Works in passes, because column widths must be known before the first line goes out: compare
  // coverage, format and measure all cells, then print. `names` needs one entry per file. A table
  // without rows prints nothing, not even its title.
  void Print(const std::vector<std::string> &names, FILE *out) const {
    if (rows.empty()) return;
    // Coverage shown once when every file covers as much of the row.
    std::vector<bool> same(rows.size(), true);
    for (size_t r = 0; r < rows.size(); r++) {
      const Cell *first = nullptr;
      for (const Cell &c : cells[r]) {
        if (!c.present) continue;
        // Present cells are compared with the first present one; absent ones are no difference.
        // Coverage of 350, none and 350 counts as the same, 350 and 340 does not.
        if (first != nullptr && c.covered != first->covered) same[r] = false;
        if (first == nullptr) first = &c;
      }
    }
    int label = static_cast<int>(title.size());
    for (const std::string &row : rows) label = std::max(label, static_cast<int>(row.size()));
    std::vector<std::vector<std::string>> shown(rows.size(), std::vector<std::string>(names.size()));
    std::vector<int> width(names.size());
    for (size_t f = 0; f < names.size(); f++) width[f] = std::max<int>(9, static_cast<int>(names[f].size()));
    for (size_t r = 0; r < rows.size(); r++)
      for (size_t f = 0; f < names.size(); f++) {
        const Cell &c = cells[r][f];
        std::string s = !c.present ? "-" : c.text;
        // Gives for example "0.6512 (340)". Rows that count nothing hold -1 and get no brackets.
        if (c.present && !same[r] && c.covered >= 0) s += " (" + std::to_string(c.covered) + ")";
        shown[r][f] = s;
        // Measured after the bracketed count is added, so the column fits the text as printed.
        width[f] = std::max(width[f], static_cast<int>(s.size()));
      }
    const bool counted = !count_heading.empty();
    fprintf(out, "\n%-*s", label, title.c_str());
    if (counted) fprintf(out, " %9s %8s", count_heading.c_str(), "covered");
    for (size_t f = 0; f < names.size(); f++) fprintf(out, "  %*s", width[f], names[f].c_str());
    fprintf(out, "\n");
    for (size_t r = 0; r < rows.size(); r++) {
      fprintf(out, "%-*s", label, rows[r].c_str());
      if (counted) {
        // Shown when the files differ; the true numbers then stand in brackets beside the figures.
        std::string covered = "varies";
        if (same[r]) {
          covered = "";
          // Any present cell will do, as they all agree here. With -1 the string stays empty.
          for (const Cell &c : cells[r])
            if (c.present && c.covered >= 0) covered = std::to_string(c.covered);
        }
        // The temporary strings live until fprintf returns, so the c_str() pointers stay valid
        // during the call.
        fprintf(out, " %9s %8s", counts[r] >= 0 ? std::to_string(counts[r]).c_str() : "", covered.c_str());
      }
      for (size_t f = 0; f < names.size(); f++) fprintf(out, "  %*s", width[f], shown[r][f].c_str());
      fprintf(out, "\n");
    }
  }
};

// The share as a fraction with four decimals: 3 of 8 gives "0.3750". A whole of zero gives "n/a"
// and avoids the division.
std::string Share(long long part, long long whole) {
  return whole > 0 ? Fixed(static_cast<double>(part) / static_cast<double>(whole), 4) : "n/a";
}

}  // namespace

void PrintReports(const std::vector<EvalReport> &reports, FILE *out) {
  std::vector<std::string> paths;
  for (const EvalReport &r : reports) paths.push_back(r.vectors);
  const std::vector<std::string> names = ColumnNames(paths);
  const size_t n = reports.size();
  for (size_t f = 0; f < n; f++)
    fprintf(out, "vectors: %s (%lld words, dimension %lld)\n", reports[f].vectors.c_str(), reports[f].words,
            reports[f].dim);

  Table similarity{"word similarity", "pairs"};
  Table heldout{"held-out lexicon", "pairs"};
  // The answers come from the first `top` words of each file: said once
  // when that is the same number for all.
  std::set<long long> tops;
  // With tops of 30000 in all files the set holds one value and the title names it; with 30000 and
  // 20000 it holds two and the title leaves the number out.
  for (const EvalReport &r : reports)
    if (r.analogy) tops.insert(r.analogy->top);
  const std::string analogy_title =
      tops.size() == 1 ? "analogies (top " + std::to_string(*tops.begin()) + ")" : "analogies";
  Table add{analogy_title + ", 3CosAdd", "questions"}, mul{"analogies, 3CosMul", "questions"};
  Table mrr{"link prediction, MRR", "triplets"}, hits{"link prediction, hits@10", "triplets"};
  for (size_t f = 0; f < n; f++) {
    const EvalReport &r = reports[f];
    for (const SimilarityResult &s : r.similarity) similarity.Set(s.name, s.pairs, f, n, {true, Fixed(s.rho, 4), s.covered});
    if (r.heldout) {
      const HeldOutResult &h = *r.heldout;
      auto group = [&](const char *name, const PairGroup &g) {
        heldout.Set(name, g.pairs, f, n, {true, Fixed(g.mean, 4), g.covered});
      };
      if (h.synonyms_given) group("synonyms", h.synonyms);
      if (h.antonyms_given) group("antonyms", h.antonyms);
      group("random pairs", h.random);
      // The share needs both lists. It counts no items of its own, so both the row count and the
      // coverage are -1 and print as blanks.
      if (h.synonyms_given && h.antonyms_given)
        heldout.Set("above antonym median", -1, f, n, {true, Fixed(h.synonyms_above, 4), -1});
    }
    if (r.analogy) {
      std::vector<AnalogyScore> scores = r.analogy->sections;
      // With exactly one section the total would only repeat it. With none, the total is the only
      // row.
      if (scores.size() != 1) scores.push_back(r.analogy->total);
      for (const AnalogyScore &s : scores) {
        // Accuracy is taken over the covered questions: 6 correct of 8 covered out of 10 gives
        // 0.7500, with 10 and 8 in the count columns.
        add.Set(s.name, s.questions, f, n, {true, Share(s.add_correct, s.covered), s.covered});
        mul.Set(s.name, s.questions, f, n, {true, Share(s.mul_correct, s.covered), s.covered});
      }
    }
    if (r.links) {
      for (const auto &[name, l] : r.links->rows) {
        // These rows hold a single count, which serves both as the number of items and as the
        // coverage; files that scored different numbers of triplets therefore show them in
        // brackets.
        mrr.Set(name, l.triplets, f, n, {true, Fixed(l.mrr, 4), l.triplets});
        hits.Set(name, l.triplets, f, n, {true, Fixed(l.hits10, 4), l.triplets});
      }
    }
  }
  for (const Table *t : {&similarity, &heldout, &add, &mul, &mrr, &hits}) t->Print(names, out);

  // Neighbours: a block per word, a column per file, a line per rank.
  std::vector<std::string> words;
  // Gathers the words of all files in the order of first sight, each once, so that a word only
  // some reports hold still gets its block.
  for (const EvalReport &r : reports)
    for (const NeighbourList &l : r.neighbours)
      if (std::find(words.begin(), words.end(), l.word) == words.end()) words.push_back(l.word);
  if (words.empty()) return;
  std::vector<int> width(n);
  for (size_t f = 0; f < n; f++) width[f] = static_cast<int>(names[f].size());
  // Builds the lines of one word in one file's column. It is used both for measuring and for
  // printing, so the widths match the text. A file whose report lacks the word gives no lines.
  auto entries = [&](size_t f, const std::string &word) {
    std::vector<std::string> e;
    for (const NeighbourList &l : reports[f].neighbours) {
      if (l.word != word) continue;
      if (!l.found) e.push_back("(not in the vocabulary)");
      for (const auto &[w, cosine] : l.neighbours) e.push_back(w + " " + Fixed(cosine, 3));
    }
    return e;
  };
  for (const std::string &w : words)
    for (size_t f = 0; f < n; f++)
      for (const std::string &e : entries(f, w)) width[f] = std::max(width[f], static_cast<int>(e.size()));
  std::string heading = "\nnearest neighbours";
  for (size_t f = 0; f < n; f++) {
    char buf[512];
    snprintf(buf, sizeof buf, "  %-*s", width[f], names[f].c_str());
    heading += buf;
  }
  while (heading.back() == ' ') heading.pop_back();
  fprintf(out, "%s\n", heading.c_str());
  for (const std::string &w : words) {
    std::vector<std::vector<std::string>> columns;
    size_t lines = 0;
    for (size_t f = 0; f < n; f++) {
      columns.push_back(entries(f, w));
      // The longest column sets the height of the block; shorter ones are filled up with blanks.
      lines = std::max(lines, columns.back().size());
    }
    for (size_t i = 0; i < lines; i++) {
      // The word stands only on the line of the first rank; the lines below leave its place empty.
      std::string line = i == 0 ? w + ":" : "";
      char head[64];
      // 18 is the length of "nearest neighbours", so the columns start under their headings. A
      // longer word pushes its own first line to the right.
      snprintf(head, sizeof head, "%-18s", line.c_str());
      line = head;
      for (size_t f = 0; f < n; f++) {
        const std::string cell = i < columns[f].size() ? columns[f][i] : "";
        char buf[512];
        snprintf(buf, sizeof buf, "  %-*s", width[f], cell.c_str());
        line += buf;
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      fprintf(out, "%s\n", line.c_str());
    }
  }
}

// Trailing newlines are stripped from each report so that the comma follows directly on its
// closing bracket. No reports at all still give a valid, empty array.
std::string ReportsJson(const std::vector<EvalReport> &reports) {
  std::string j = "[\n";
  for (size_t i = 0; i < reports.size(); i++) {
    std::string one = ReportJson(reports[i]);
    while (!one.empty() && one.back() == '\n') one.pop_back();
    j += (i ? ",\n" : "") + one;
  }
  return j + "\n]\n";
}

}  // namespace tamarisk
