/*
 * Loads a text file into memory in one go and takes its lines apart. The fields are views into the
 * caller's text, so the string they were cut from has to outlive them.
 */
#include "eval/text.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace tamarisk {

bool ReadWholeFile(const std::string &path, std::string *data, std::string *error) {
  struct stat st;
  // On Linux fopen opens a directory for reading and only the later read fails, so the test here
  // gives the clearer message.
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *error = path + ": is a directory";
    return false;
  }
  FILE *f = fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = path + ": cannot open: " + strerror(errno);
    return false;
  }
  data->clear();
  char chunk[1 << 16];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) data->append(chunk, n);
  // fread returns 0 at the end of the file and on an error alike; ferror tells them apart and
  // needs f still open.
  const bool failed = ferror(f) != 0;
  fclose(f);
  if (failed) {
    *error = path + ": read error";
    return false;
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
    if (q > p) fields.push_back(line.substr(p, q - p));
    p = q;
  }
  return fields;
}

bool IsCommentOrBlank(std::string_view line) {
  for (char c : line) {
    if (c == '#') return true;
    if (c != ' ' && c != '\t' && c != '\r') return false;
  }
  return true;
}

bool ParseNumber(std::string_view field, double *value) {
  auto r = std::from_chars(field.data(), field.data() + field.size(), *value);
  // A field has to be used up: "1.5x" stores 1.5 in *value yet returns false, since x is left
  // over.
  return r.ec == std::errc() && r.ptr == field.data() + field.size();
}

}  // namespace tamarisk
