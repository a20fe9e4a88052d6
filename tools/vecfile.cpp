#include "vecfile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tamarisk {

namespace {

// How far one way of reading got: records read before it failed, and why.
struct Attempt {
  bool ok = false;
  long long records = 0;
  std::string error;
};

bool ParseHeader(const std::string &data, size_t *pos, long long *words, long long *dim, std::string *error) {
  const char *begin = data.data();
  const char *end = begin + data.size();
  const char *p = begin;
  auto r1 = std::from_chars(p, end, *words);
  if (r1.ec != std::errc() || r1.ptr == end || *r1.ptr != ' ') {
    *error = "the first line is not a header \"<words> <dimension>\"";
    return false;
  }
  p = r1.ptr;
  while (p < end && *p == ' ') p++;
  auto r2 = std::from_chars(p, end, *dim);
  if (r2.ec != std::errc()) {
    *error = "the first line is not a header \"<words> <dimension>\"";
    return false;
  }
  p = r2.ptr;
  while (p < end && (*p == ' ' || *p == '\r')) p++;
  if (p == end || *p != '\n') {
    *error = "the first line is not a header \"<words> <dimension>\"";
    return false;
  }
  if (*words < 0 || *dim < 1) {
    *error = "the header announces " + std::to_string(*words) + " words of dimension " + std::to_string(*dim);
    return false;
  }
  // Every value takes at least two bytes of text or four of binary, so a
  // header that promises more than the file can hold is refused before any
  // memory is set aside for it.
  const long long size = static_cast<long long>(data.size());
  if (*words > size || *dim > size || *words * *dim > size) {
    *error = "the header announces " + std::to_string(*words) + " words of dimension " + std::to_string(*dim) +
             ", more than the file's " + std::to_string(size) + " bytes can hold";
    return false;
  }
  *pos = static_cast<size_t>(p - begin) + 1;
  return true;
}

// The word that starts a record: bytes up to the space that ends it.
bool ParseWord(const std::string &data, size_t *pos, std::string *word) {
  size_t p = *pos;
  size_t q = p;
  while (q < data.size() && data[q] != ' ' && data[q] != '\n') q++;
  if (q == p || q == data.size() || data[q] != ' ') return false;
  word->assign(data, p, q - p);
  *pos = q + 1;
  return true;
}

bool OnlyBlanksLeft(const std::string &data, size_t pos) {
  for (; pos < data.size(); pos++) {
    char c = data[pos];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return false;
  }
  return true;
}

std::string RecordName(long long record) { return "record " + std::to_string(record + 1); }

// Reads the word that starts record r into `word` and the table; false with
// `error` set when the file ends first or the word is missing.
bool StartRecord(const std::string &data, size_t *pos, long long r, VectorTable *t, std::string *word,
                 std::string *error) {
  if (OnlyBlanksLeft(data, *pos)) {
    *error = "the file ends after " + std::to_string(r) + " of " + std::to_string(t->words) + " records";
    return false;
  }
  if (!ParseWord(data, pos, word)) {
    *error = RecordName(r) + ": missing or empty word";
    return false;
  }
  t->names[r] = *word;
  return true;
}

// Text form: "word v1 v2 ... vD " then a line feed, one record per line.
Attempt ParseText(const std::string &data, size_t pos, VectorTable *t) {
  Attempt a;
  const char *base = data.data();
  const char *end = base + data.size();
  for (long long r = 0; r < t->words; r++, a.records++) {
    std::string word;
    if (!StartRecord(data, &pos, r, t, &word, &a.error)) return a;
    float *row = t->values.data() + r * t->dim;
    const char *p = base + pos;
    for (long long d = 0; d < t->dim; d++) {
      while (p < end && *p == ' ') p++;
      auto res = std::from_chars(p, end, row[d]);
      // Out-of-range values come back as errors; they are not vectors this
      // program wrote.
      const bool ends = res.ptr == end || *res.ptr == ' ' || *res.ptr == '\n' || *res.ptr == '\r';
      if (res.ec != std::errc() || !ends) {
        a.error = RecordName(r) + " (" + word + "): value " + std::to_string(d + 1) + " of " +
                  std::to_string(t->dim) + " is missing or not a number";
        return a;
      }
      p = res.ptr;
    }
    while (p < end && (*p == ' ' || *p == '\r')) p++;
    if (p < end && *p != '\n') {
      a.error = RecordName(r) + " (" + word + "): more than " + std::to_string(t->dim) + " values";
      return a;
    }
    pos = static_cast<size_t>(p - base) + (p < end ? 1 : 0);
  }
  if (!OnlyBlanksLeft(data, pos)) {
    a.error = "more data after the " + std::to_string(t->words) + " records the header announces";
    return a;
  }
  a.ok = true;
  return a;
}

// Binary form: "word " then D raw little-endian floats, then a line feed.
Attempt ParseBinary(const std::string &data, size_t pos, VectorTable *t) {
  Attempt a;
  const size_t bytes = static_cast<size_t>(t->dim) * sizeof(float);
  for (long long r = 0; r < t->words; r++, a.records++) {
    std::string word;
    if (!StartRecord(data, &pos, r, t, &word, &a.error)) return a;
    if (data.size() - pos < bytes) {
      a.error = "the file ends inside " + RecordName(r) + " (" + word + ")";
      return a;
    }
    memcpy(t->values.data() + r * t->dim, data.data() + pos, bytes);
    pos += bytes;
    if (pos < data.size()) {
      if (data[pos] != '\n') {
        a.error = RecordName(r) + " (" + word + "): no line feed after its " + std::to_string(t->dim) + " values";
        return a;
      }
      pos++;
    }
  }
  if (pos != data.size()) {
    a.error = "more data after the " + std::to_string(t->words) + " records the header announces";
    return a;
  }
  a.ok = true;
  return a;
}

}  // namespace

bool ParseVectors(const std::string &data, VectorTable *table, std::string *error) {
  size_t pos = 0;
  long long words = 0, dim = 0;
  if (!ParseHeader(data, &pos, &words, &dim, error)) return false;
  table->words = words;
  table->dim = dim;
  table->names.assign(words, std::string());
  table->values.assign(words * dim, 0.0f);
  Attempt text = ParseText(data, pos, table);
  if (text.ok) return true;
  Attempt bin = ParseBinary(data, pos, table);
  if (bin.ok) return true;
  // The form that got further is the one the file was meant to be in.
  *error = bin.records > text.records ? "binary form, " + bin.error : text.error;
  return false;
}

bool ReadVectorFile(const std::string &path, VectorTable *table, std::string *error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot open: " + strerror(errno);
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) {
    *error = path + ": read error";
    return false;
  }
  std::string reason;
  if (!ParseVectors(s.str(), table, &reason)) {
    *error = path + ": not a word-vector file: " + reason;
    return false;
  }
  return true;
}

long long FindWord(const VectorTable &table, const std::string &word) {
  for (long long i = 0; i < table.words; i++) {
    if (table.names[i] == word) return i;
  }
  return -1;
}

namespace {

// A zero, infinite or NaN vector has no direction to compare.
bool Usable(double norm) { return norm > 0 && std::isfinite(norm); }

}  // namespace

std::vector<Neighbour> NearestNeighbours(const VectorTable &table, long long word, int count) {
  const long long n = table.words, d = table.dim;
  std::vector<double> norm(n, 0.0);
  for (long long i = 0; i < n; i++) {
    const float *row = table.values.data() + i * d;
    double s = 0;
    for (long long k = 0; k < d; k++) s += static_cast<double>(row[k]) * row[k];
    norm[i] = std::sqrt(s);
  }
  std::vector<Neighbour> all;
  if (word < 0 || word >= n || !Usable(norm[word]) || count <= 0) return all;
  const float *q = table.values.data() + word * d;
  for (long long i = 0; i < n; i++) {
    if (i == word || !Usable(norm[i])) continue;
    const float *row = table.values.data() + i * d;
    double s = 0;
    for (long long k = 0; k < d; k++) s += static_cast<double>(q[k]) * row[k];
    all.push_back({i, s / (norm[word] * norm[i])});
  }
  auto better = [](const Neighbour &a, const Neighbour &b) {
    return a.cosine > b.cosine || (a.cosine == b.cosine && a.word < b.word);
  };
  const size_t keep = std::min(all.size(), static_cast<size_t>(count));
  std::partial_sort(all.begin(), all.begin() + keep, all.end(), better);
  all.resize(keep);
  return all;
}

}  // namespace tamarisk
