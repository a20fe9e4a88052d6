// The line-based text files the tools read (pair, word, similarity and
// analogy files): reading them whole, their lines, their fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamarisk::tool {

// The whole file, or false with "<path>: <reason>" in *error. A UTF-8
// byte-order mark at the start is left out, with a warning naming the file
// to the sink, so that the first line reads as the
// words it holds.
class Sink;
bool ReadTextFile(Sink &sink, const std::string &path, std::string *data, std::string *error);

// Whether `data` starts with a UTF-8 byte-order mark.
bool HasByteOrderMark(std::string_view data);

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

// Fields separated by spaces, tabs or CRs.
std::vector<std::string_view> SplitFields(std::string_view line);

// Words of a list as a command line gives them: separated by white space
// and, when `commas`, by commas too.
std::vector<std::string> SplitWords(std::string_view list, bool commas);

// A line that holds nothing but blanks, or a comment starting with '#'.
bool IsCommentOrBlank(std::string_view line);

// The number the whole of `field` spells, or false.
bool ParseNumber(std::string_view field, double *value);

}  // namespace tamarisk::tool
