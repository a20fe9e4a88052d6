// Small helpers for the line-based files the evaluation reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamarisk {

// The whole file, or false with "<path>: <reason>" in *error.
bool ReadWholeFile(const std::string &path, std::string *data, std::string *error);

// Calls line(number, text) for every line, numbered from 1, without its line
// feed or a CR before it.
template <class Line>
void ForEachLine(std::string_view data, Line line) {
  long long number = 0;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    if (end == std::string_view::npos) end = data.size();
    std::string_view text = data.substr(pos, end - pos);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    line(++number, text);
    pos = end + 1;
  }
}

// Fields separated by spaces or tabs.
std::vector<std::string_view> SplitFields(std::string_view line);

// A line that holds nothing but blanks, or a comment starting with '#'.
bool IsCommentOrBlank(std::string_view line);

// The number the whole of `field` spells, or false.
bool ParseNumber(std::string_view field, double *value);

}  // namespace tamarisk
