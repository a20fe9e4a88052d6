// The explorer page: one HTML file that holds its data, script and styles,
// so that it opens from file:// with no network at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamarisk::explore {

// `text` as a JSON string literal that is also safe inside an HTML script
// element: '<', '>', '&', U+2028 and U+2029 are written as \u escapes, so
// no word can end the element ("</script>") or start a comment. Bytes that
// start no well-formed UTF-8 sequence become U+FFFD; each adds 1 to
// *replaced when given.
std::string JsonString(const std::string &text, long long *replaced = nullptr);

// Standard base64 (RFC 4648) with padding.
std::string Base64(const void *data, size_t bytes);

struct PageFile {
  std::string option;  // "-vectors", "-compare", "-synonym", "-antonym"
  std::string name;
  long long bytes = -1;  // -1 when not read from a file
  long long words = 0, dim = 0;  // vector files
  long long pairs = 0, placed_pairs = 0;  // pair files
};

struct Page {
  std::string title, projection;
  std::vector<PageFile> files;
  const std::vector<std::string> *words = nullptr;  // every word of the first space
  std::vector<long long> placed;                    // rows on the map
  // Unit rows, words x dim each, zero for a row with no direction; the
  // second is the comparison, its rows those of the first space's words.
  std::vector<const std::vector<float> *> vectors;
  std::vector<long long> dims;
  std::vector<std::vector<float>> layouts;  // x, y of each placed word per space
  std::vector<long long> synonyms, antonyms;  // row pairs, flattened
  int neighbours = 10;
};

// The whole document. *replaced counts the bytes of words or names that
// were not valid UTF-8.
std::string RenderPage(const Page &page, long long *replaced);

// The page template (page.html, compiled in).
extern const char kPageTemplate[];

}  // namespace tamarisk::explore
