// The corpus preparer's normalisation and phrase joining: the first two
// bytes choose the options, the rest is raw text. Any text gives valid
// UTF-8 in the trainer's format (single spaces, line feeds, no empty line,
// no line over the limit); without case folding a second normalisation
// changes nothing; joining pairs keeps the lines and the text of the tokens.
#include <cstring>
#include <string>

#include "harness.h"
#include "prepare/normalise.h"
#include "prepare/prepare.h"

using namespace tamarisk;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Init();
  return 0;
}

namespace {

bool ValidUtf8(const std::string &s) {
  const auto *p = reinterpret_cast<const unsigned char *>(s.data());
  for (size_t i = 0, n = s.size(); i < n;) {
    unsigned char b = p[i];
    size_t len = b < 0x80 ? 1 : b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    uint32_t c = len == 1 ? b : b & (0xFF >> (len + 1));
    for (size_t k = 1; k < len; k++) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    static const uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < min[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

void CheckFormat(const std::string &out, size_t max_line) {
  FUZZ_CHECK(ValidUtf8(out));
  if (out.empty()) return;
  FUZZ_CHECK(out.back() == '\n');
  size_t tokens = 0;
  char prev = '\n';
  for (char c : out) {
    FUZZ_CHECK(c != '\r' && c != '\t' && c != '\0');
    if (c == ' ' || c == '\n') FUZZ_CHECK(prev != ' ' && prev != '\n');  // no empty token or line
    if (c == ' ') ++tokens;
    if (c == '\n') {
      FUZZ_CHECK(max_line == 0 || tokens + 1 <= max_line);
      tokens = 0;
    }
    prev = c;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  NormaliseOptions o;
  o.case_mode = static_cast<CaseMode>(data[0] % 3);
  o.punct = static_cast<PunctMode>((data[0] / 3) % 3);
  o.digits = static_cast<DigitMode>((data[0] / 9) % 3);
  o.strip_accents = (data[0] / 27) % 2;
  o.unit = static_cast<LineUnit>(data[1] % 3);
  o.max_line = (data[1] / 3) % 6;
  if ((data[1] / 18) % 2) o.joiners = ".-'/";
  std::string in(reinterpret_cast<const char *>(data + 2), size - 2);

  Normaliser n(o);
  TokenCounter counter;
  std::string out;
  uint64_t invalid = n.Run(in, out, counter);
  FUZZ_CHECK(invalid <= in.size());
  CheckFormat(out, o.max_line);
  size_t lines = 0;
  for (char c : out) lines += c == '\n';
  FUZZ_CHECK(counter.lines == lines);

  if (o.case_mode != CaseMode::kFold && o.unit == LineUnit::kLine && o.max_line == 0) {
    Normaliser again(o);
    TokenCounter c2;
    std::string twice;
    FUZZ_CHECK(again.Run(out, twice, c2) == 0);
    FUZZ_CHECK(twice == out);
  }

  // Join the first pair of the output wherever it stands.
  size_t space = out.find(' '), end = out.find_first_of(" \n", space + 1);
  if (space != std::string::npos && end != std::string::npos && out.find('\n') > space) {
    CountTable chosen;
    chosen.Add(PairHash(TokenHash(out.substr(0, space)), TokenHash(out.substr(space + 1, end - space - 1))));
    TokenCounter c3;
    std::string joined;
    uint64_t k = JoinPhrases(out, chosen, joined, c3);
    FUZZ_CHECK(k >= 1);
    FUZZ_CHECK(c3.lines == counter.lines);
    FUZZ_CHECK(c3.count + k == counter.count);
    std::string back = joined;
    size_t changed = 0;
    for (size_t i = 0; i < back.size(); i++)
      if (back[i] != out[i]) ++changed;
    FUZZ_CHECK(back.size() == out.size());
    FUZZ_CHECK(changed == k);  // each join turns one space into an underscore
  }
  return 0;
}
