/*
 * Turns the results of an evaluation into text tables or one JSON document. The two entry points
 * walk the same report in the same order and hand each optional section to a helper of its own,
 * the tables using a fixed number of decimals and the JSON full precision. Little is computed here
 * beyond shares of counts and column widths. Sections whose result is absent are left out, except
 * that the JSON keeps empty arrays for similarity and neighbours.
 */
#include "eval/report.h"

#include <cmath>
#include <cstring>

namespace tamarisk {

namespace {

// A mean or correlation that is NaN prints as n/a, so the tables need no check of their own.
std::string Fixed(double v, int decimals) {
  if (!std::isfinite(v)) return "n/a";
  char buf[64];
  snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// Three of four gives 0.7500; a zero whole gives n/a instead of a division by zero.
std::string Share(long long part, long long whole) {
  return whole > 0 ? Fixed(static_cast<double>(part) / static_cast<double>(whole), 4) : "n/a";
}

void PrintHeldOut(const HeldOutResult &h, FILE *out) {
  fprintf(out, "\n%-16s %7s %8s %12s\n", "held-out lexicon", "pairs", "covered", "mean cosine");
  auto row = [&](const char *name, const PairGroup &g) {
    fprintf(out, "%-16s %7lld %8lld %12s\n", name, g.pairs, g.covered, Fixed(g.mean, 4).c_str());
  };
  if (h.synonyms_given) row("synonyms", h.synonyms);
  if (h.antonyms_given) row("antonyms", h.antonyms);
  row("random pairs", h.random);
  // The median comparison needs both lists, while the random row above is printed whichever lists
  // were given.
  if (h.synonyms_given && h.antonyms_given) {
    fprintf(out, "synonym pairs above the antonym median (%s): %s\n", Fixed(h.antonym_median, 4).c_str(),
            Fixed(h.synonyms_above, 4).c_str());
  }
}

void PrintAnalogies(const AnalogyResult &a, FILE *out) {
  const std::string title = "analogies (top " + std::to_string(a.top) + ")";
  size_t width = title.size();
  // The first column is as wide as its longest entry, the title included, so that the rows line up
  // with the heading.
  for (const AnalogyScore &s : a.sections) width = std::max(width, s.name.size());
  const int w = static_cast<int>(width);
  fprintf(out, "\n%-*s %9s %8s %8s %8s\n", w, title.c_str(), "questions", "covered", "3CosAdd", "3CosMul");
  auto row = [&](const AnalogyScore &s) {
    fprintf(out, "%-*s %9lld %8lld %8s %8s\n", w, s.name.c_str(), s.questions, s.covered,
            Share(s.add_correct, s.covered).c_str(), Share(s.mul_correct, s.covered).c_str());
  };
  for (const AnalogyScore &s : a.sections) row(s);
  // A total over exactly one section would add nothing, so it is left out then; with none, or with
  // two or more, it closes the table.
  if (a.sections.size() != 1) row(a.total);
}

std::string JsonWords(const std::vector<std::string> &words) {
  std::string j = "[";
  for (size_t k = 0; k < words.size(); k++) j += (k ? ", " : "") + JsonString(words[k]);
  return j + "]";
}

std::string JsonGroup(const PairGroup &g) {
  return "{\"pairs\": " + std::to_string(g.pairs) + ", \"covered\": " + std::to_string(g.covered) +
         ", \"mean_cosine\": " + JsonNumber(g.mean) + "}";
}

// Each optional group brings its own trailing comma, which works because the random group always
// follows. The median and the share are written even when a list was not given, as null if they
// are NaN.
std::string JsonHeldOut(const HeldOutResult &h) {
  std::string j = "{";
  if (h.synonyms_given) j += "\"synonyms\": " + JsonGroup(h.synonyms) + ", ";
  if (h.antonyms_given) j += "\"antonyms\": " + JsonGroup(h.antonyms) + ", ";
  j += "\"random\": " + JsonGroup(h.random) + ", \"antonym_median\": " + JsonNumber(h.antonym_median) +
       ", \"synonyms_above_antonym_median\": " + JsonNumber(h.synonyms_above) +
       ", \"missing_words\": " + JsonWords(h.missing_words) + "}";
  return j;
}

std::string JsonAnalogyScore(const AnalogyScore &s) {
  // Works as Share does, but with full precision and null for nothing covered, which a reader can
  // tell from 0 for nothing correct.
  auto share = [](long long part, long long whole) {
    return whole > 0 ? JsonNumber(static_cast<double>(part) / static_cast<double>(whole)) : std::string("null");
  };
  return "{\"name\": " + JsonString(s.name) + ", \"questions\": " + std::to_string(s.questions) +
         ", \"covered\": " + std::to_string(s.covered) + ", \"3cosadd_correct\": " + std::to_string(s.add_correct) +
         ", \"3cosmul_correct\": " + std::to_string(s.mul_correct) + ", \"3cosadd\": " +
         share(s.add_correct, s.covered) + ", \"3cosmul\": " + share(s.mul_correct, s.covered) + "}";
}

std::string JsonAnalogies(const AnalogyResult &a) {
  std::string j = "{\"top\": " + std::to_string(a.top) + ", \"total\": " + JsonAnalogyScore(a.total) +
                  ", \"missing_words\": " + JsonWords(a.missing_words) + ", \"sections\": [";
  for (size_t i = 0; i < a.sections.size(); i++) j += (i ? ",\n      " : "\n      ") + JsonAnalogyScore(a.sections[i]);
  // Without sections the bracket closes at once, giving []; otherwise it goes on a line of its
  // own.
  return j + (a.sections.empty() ? "]}" : "\n    ]}");
}

// The number of skipped triplets is not part of this table; JsonLinks writes it.
void PrintLinks(const LinkReport &l, FILE *out) {
  size_t width = strlen("link prediction");
  for (const auto &row : l.rows) width = std::max(width, row.first.size());
  fprintf(out, "\n%-*s %8s %7s %8s %10s\n", static_cast<int>(width), "link prediction", "triplets", "MRR", "hits@10",
          "mean rank");
  for (const auto &[name, r] : l.rows) {
    fprintf(out, "%-*s %8lld %7s %8s %10s\n", static_cast<int>(width), name.c_str(), r.triplets,
            Fixed(r.mrr, 4).c_str(), Fixed(r.hits10, 4).c_str(), Fixed(r.mean_rank, 1).c_str());
  }
}

std::string JsonLinks(const LinkReport &l) {
  std::string j = "{\"skipped\": " + std::to_string(l.skipped) + ", \"scores\": [";
  for (size_t i = 0; i < l.rows.size(); i++) {
    const auto &[name, r] = l.rows[i];
    // The std::string is needed because two plain character arrays cannot be joined with +.
    j += (i ? ",\n      {" : "\n      {") + std::string("\"name\": ") + JsonString(name) +
         ", \"triplets\": " + std::to_string(r.triplets) + ", \"mrr\": " + JsonNumber(r.mrr) +
         ", \"hits10\": " + JsonNumber(r.hits10) + ", \"mean_rank\": " + JsonNumber(r.mean_rank) + "}";
  }
  return j + (l.rows.empty() ? "]}" : "\n    ]}");
}

}  // namespace

void PrintReport(const EvalReport &r, FILE *out) {
  fprintf(out, "vectors: %s (%lld words, dimension %lld)\n", r.vectors.c_str(), r.words, r.dim);
  if (!r.similarity.empty()) {
    size_t width = strlen("word similarity");
    for (const SimilarityResult &s : r.similarity) width = std::max(width, s.name.size());
    fprintf(out, "\n%-*s %7s %8s %9s\n", static_cast<int>(width), "word similarity", "pairs", "covered",
            "spearman");
    for (const SimilarityResult &s : r.similarity) {
      fprintf(out, "%-*s %7lld %8lld %9s\n", static_cast<int>(width), s.name.c_str(), s.pairs, s.covered,
              Fixed(s.rho, 4).c_str());
    }
  }
  if (r.heldout) PrintHeldOut(*r.heldout, out);
  if (r.analogy) PrintAnalogies(*r.analogy, out);
  if (r.links) PrintLinks(*r.links, out);
  if (!r.neighbours.empty()) {
    fprintf(out, "\nnearest neighbours\n");
    for (const NeighbourList &n : r.neighbours) {
      fprintf(out, "%s:", n.word.c_str());
      // A word not found still gets its line, with this note in place of neighbours; a word found
      // but without neighbours shows only its name.
      if (!n.found) fprintf(out, " (not in the vocabulary)");
      for (const auto &[word, cosine] : n.neighbours) fprintf(out, " %s %s", word.c_str(), Fixed(cosine, 3).c_str());
      fprintf(out, "\n");
    }
  }
}

std::string JsonString(const std::string &s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string JsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  // Seventeen significant digits are enough to read the same double back; 0.1 is written as
  // 0.10000000000000001.
  snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string ReportJson(const EvalReport &r) {
  std::string j = "{\n  \"vectors\": " + JsonString(r.vectors) + ",\n  \"words\": " + std::to_string(r.words) +
                  ",\n  \"dimension\": " + std::to_string(r.dim);
  j += ",\n  \"similarity\": [";
  for (size_t i = 0; i < r.similarity.size(); i++) {
    const SimilarityResult &s = r.similarity[i];
    j += i ? ",\n    {" : "\n    {";
    j += "\"name\": " + JsonString(s.name) + ", \"pairs\": " + std::to_string(s.pairs) +
         ", \"covered\": " + std::to_string(s.covered) + ", \"spearman\": " + JsonNumber(s.rho) +
         ", \"missing_words\": " + JsonWords(s.missing_words) + ", \"missing_pairs\": [";
    // Each missing pair becomes an array of its two words and the human score, such as ["cup",
    // "mug", 7.5].
    for (size_t k = 0; k < s.missing.size(); k++) {
      j += (k ? ", [" : "[") + JsonString(s.missing[k].first) + ", " + JsonString(s.missing[k].second) + ", " +
           JsonNumber(s.missing[k].score) + "]";
    }
    j += "]}";
  }
  j += r.similarity.empty() ? "]" : "\n  ]";
  // Each optional member brings its own leading comma, so leaving any of them out keeps the JSON
  // valid.
  if (r.heldout) j += ",\n  \"heldout\": " + JsonHeldOut(*r.heldout);
  if (r.analogy) j += ",\n  \"analogy\": " + JsonAnalogies(*r.analogy);
  if (r.links) j += ",\n  \"links\": " + JsonLinks(*r.links);
  j += ",\n  \"neighbours\": [";
  for (size_t i = 0; i < r.neighbours.size(); i++) {
    const NeighbourList &n = r.neighbours[i];
    j += i ? ",\n    {" : "\n    {";
    j += "\"word\": " + JsonString(n.word) + ", \"found\": " + (n.found ? "true" : "false") + ", \"neighbours\": [";
    for (size_t k = 0; k < n.neighbours.size(); k++) {
      j += (k ? ", [" : "[") + JsonString(n.neighbours[k].first) + ", " + JsonNumber(n.neighbours[k].second) + "]";
    }
    j += "]}";
  }
  j += r.neighbours.empty() ? "]" : "\n  ]";
  return j + "\n}\n";
}

}  // namespace tamarisk
