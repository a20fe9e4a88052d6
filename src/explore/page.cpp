/*
 * Builds the explorer page as one string: the page's names, counts and words become JSON, its
 * vectors and layouts become base64 text, and all of it goes into the template at a marker. Words
 * and names pass through JsonString, which reads them one UTF-8 character at a time, while float
 * arrays skip that step and are encoded from their raw bytes. RenderPage writes the JSON block
 * first, then the vector blocks, then the layout blocks, numbering each kind from 0 in its element
 * ids.
 */
#include "explore/page.h"

#include <cstdio>
#include <cstring>

namespace tamarisk::explore {

namespace {

// One character of UTF-8 at s[i]: its code point and length, or -1 for a
// byte that starts no well-formed sequence (overlong forms and surrogates
// included).
long Decode(const std::string &s, size_t i, size_t *length) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  *length = 1;
  if (c < 0x80) return c;
  // The lead byte gives the number of bytes to follow. C0 and C1 could only begin overlong forms,
  // and F5 and above would pass U+10FFFF, so they are refused here.
  const int extra = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : -1;
  if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) return -1;
  // The mask keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 further bytes. E2 82 AC
  // gives 2, then 0x82, then 0x20AC.
  long cp = c & (0x3F >> extra);
  for (int k = 1; k <= extra; k++) {
    const unsigned char d = static_cast<unsigned char>(s[i + k]);
    // *length is still 1 on every failure, so the caller skips one byte and tries again at the
    // next.
    if ((d & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (d & 0x3F);
  }
  static const long least[] = {0, 0x80, 0x800, 0x10000};
  if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  *length = static_cast<size_t>(extra) + 1;
  return cp;
}

// Four hex digits hold one UTF-16 unit, so cp must not exceed 0xFFFF; the values JsonString passes
// all fit.
void Escape(std::string &out, long cp) {
  char buf[16];
  snprintf(buf, sizeof buf, "\\u%04lx", cp);
  out += buf;
}

}  // namespace

std::string JsonString(const std::string &s, long long *replaced) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    size_t length = 1;
    const long cp = Decode(s, i, &length);
    if (cp < 0) {
      Escape(out, 0xFFFD);
      if (replaced != nullptr) ++*replaced;
    } else if (cp == '"') {
      out += "\\\"";
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp < 0x20 || cp == '<' || cp == '>' || cp == '&' || cp == 0x2028 || cp == 0x2029) {
      Escape(out, cp);
    } else {
      out.append(s, i, length);
    }
    i += length;
  }
  return out + "\"";
}

std::string Base64(const void *data, size_t bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const unsigned char *p = static_cast<const unsigned char *>(data);
  std::string out;
  out.reserve((bytes + 2) / 3 * 4);
  size_t i = 0;
  // Three bytes make four 6-bit digits: "Man" is 0x4D616E, cut into 19, 22, 5 and 46, which gives
  // "TWFu".
  for (; i + 3 <= bytes; i += 3) {
    const unsigned v = p[i] << 16 | p[i + 1] << 8 | p[i + 2];
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  // One byte left over gives two digits and "==", two give three digits and "=": "M" alone becomes
  // "TQ==".
  if (i < bytes) {
    const unsigned v = p[i] << 16 | (i + 1 < bytes ? p[i + 1] << 8 : 0);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += i + 1 < bytes ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

namespace {

void Numbers(std::string &out, const std::vector<long long> &values) {
  out += '[';
  for (size_t i = 0; i < values.size(); i++) {
    if (i) out += ',';
    out += std::to_string(values[i]);
  }
  out += ']';
}

}  // namespace

std::string RenderPage(const Page &page, long long *replaced) {
  std::string json = "{\"title\":" + JsonString(page.title, replaced);
  json += ",\"projection\":" + JsonString(page.projection, replaced);
  json += ",\"neighbours\":" + std::to_string(page.neighbours);
  json += ",\"files\":[";
  for (size_t f = 0; f < page.files.size(); f++) {
    const PageFile &file = page.files[f];
    if (f) json += ',';
    json += "{\"option\":" + JsonString(file.option, replaced) + ",\"name\":" + JsonString(file.name, replaced) +
            ",\"bytes\":" + std::to_string(file.bytes) + ",\"words\":" + std::to_string(file.words) +
            ",\"dim\":" + std::to_string(file.dim) + ",\"pairs\":" + std::to_string(file.pairs) +
            ",\"placedPairs\":" + std::to_string(file.placed_pairs) + "}";
  }
  json += "],\"words\":[";
  // Stands in for a null word list, which then renders as an empty array; it must outlive the
  // reference bound to it.
  const std::vector<std::string> none;
  const std::vector<std::string> &words = page.words != nullptr ? *page.words : none;
  for (size_t i = 0; i < words.size(); i++) {
    if (i) json += ',';
    json += JsonString(words[i], replaced);
  }
  json += "],\"dims\":";
  Numbers(json, page.dims);
  json += ",\"placed\":";
  Numbers(json, page.placed);
  json += ",\"synonyms\":";
  Numbers(json, page.synonyms);
  json += ",\"antonyms\":";
  Numbers(json, page.antonyms);
  json += "}";

  // The numbers travel as little-endian float32 in base64: a fifth of
  // their size as decimal text, and decoded in milliseconds.
  std::string blocks = "<script type=\"application/json\" id=\"data\">" + json + "</script>\n";
  for (size_t s = 0; s < page.vectors.size(); s++) {
    const std::vector<float> &v = *page.vectors[s];
    blocks += "<script type=\"text/plain\" id=\"vectors-" + std::to_string(s) + "\">" +
              Base64(v.data(), v.size() * sizeof(float)) + "</script>\n";
  }
  for (size_t s = 0; s < page.layouts.size(); s++) {
    const std::vector<float> &v = page.layouts[s];
    blocks += "<script type=\"text/plain\" id=\"layout-" + std::to_string(s) + "\">" +
              Base64(v.data(), v.size() * sizeof(float)) + "</script>\n";
  }
  std::string html = kPageTemplate;
  const char marker[] = "<!--DATA-->";
  const size_t at = html.find(marker);
  // The blocks go in with a single replace, so their text is not searched for the marker. A
  // template without the marker is returned unchanged, with no data in it.
  if (at != std::string::npos) html.replace(at, sizeof marker - 1, blocks);
  return html;
}

}  // namespace tamarisk::explore
