/*
 * Reads text files whole and cuts lines into fields, words and numbers. SplitFields returns views
 * into the caller's text, which must outlive them, while SplitWords returns copies.
 */
#include "tool/text.h"

#include <charconv>

#include "base/file.h"
#include "tool/sink.h"

namespace tamarisk::tool {

// substr clamps its length, so data shorter than three bytes compares unequal instead of throwing.
bool HasByteOrderMark(std::string_view data) { return data.substr(0, 3) == "\xEF\xBB\xBF"; }

bool ReadTextFile(Sink &sink, const std::string &path, std::string *data, std::string *error) {
  if (!ReadWholeFile(path, data, error)) return false;
  if (HasByteOrderMark(*data)) {
    data->erase(0, 3);
    sink.Warning(path + ": a UTF-8 byte-order mark at the start, skipped");
  }
  return true;
}

std::vector<std::string_view> SplitFields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t p = 0;
  while (p < line.size()) {
    while (p < line.size() && (line[p] == ' ' || line[p] == '\t' || line[p] == '\r')) p++;
    size_t q = p;
    while (q < line.size() && line[q] != ' ' && line[q] != '\t' && line[q] != '\r') q++;
    // Empty only when separators end the line: "a b " gives two fields, with no empty third.
    if (q > p) fields.push_back(line.substr(p, q - p));
    p = q;
  }
  return fields;
}

std::vector<std::string> SplitWords(std::string_view list, bool commas) {
  std::vector<std::string> words;
  size_t p = 0;
  auto separator = [&](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || (commas && c == ',');
  };
  while (p < list.size()) {
    while (p < list.size() && separator(list[p])) p++;
    size_t q = p;
    while (q < list.size() && !separator(list[q])) q++;
    if (q > p) words.emplace_back(list.substr(p, q - p));
    p = q;
  }
  return words;
}

bool IsCommentOrBlank(std::string_view line) {
  for (char c : line) {
    // Only a '#' before any other text makes a comment; "a # b" is data.
    if (c == '#') return true;
    if (c != ' ' && c != '\t' && c != '\r') return false;
  }
  return true;
}

// from_chars takes no leading blank or plus sign and ignores the locale. The end check refuses
// leftovers: "1.5x" returns false, though *value is 1.5 by then.
bool ParseNumber(std::string_view field, double *value) {
  auto r = std::from_chars(field.data(), field.data() + field.size(), *value);
  return r.ec == std::errc() && r.ptr == field.data() + field.size();
}

}  // namespace tamarisk::tool
