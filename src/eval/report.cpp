#include "eval/report.h"

#include <cmath>
#include <cstring>

namespace tamarisk {

namespace {

std::string Fixed(double v, int decimals) {
  if (!std::isfinite(v)) return "n/a";
  char buf[64];
  snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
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
  if (!r.neighbours.empty()) {
    fprintf(out, "\nnearest neighbours\n");
    for (const NeighbourList &n : r.neighbours) {
      fprintf(out, "%s:", n.word.c_str());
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
         ", \"missing_words\": [";
    for (size_t k = 0; k < s.missing_words.size(); k++) j += (k ? ", " : "") + JsonString(s.missing_words[k]);
    j += "], \"missing_pairs\": [";
    for (size_t k = 0; k < s.missing.size(); k++) {
      j += (k ? ", [" : "[") + JsonString(s.missing[k].first) + ", " + JsonString(s.missing[k].second) + ", " +
           JsonNumber(s.missing[k].score) + "]";
    }
    j += "]}";
  }
  j += r.similarity.empty() ? "]" : "\n  ]";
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
