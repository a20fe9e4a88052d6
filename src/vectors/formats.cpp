/*
 * Saves and loads tables of word vectors in the forms listed in kFormats, and groups words by
 * pairs. SaveVectors checks the info against the table, then streams a header and rows through
 * WriteRows; the .npy and TSV forms also get a second file with the words. LoadVectors leaves the
 * plain forms to ReadVectorFile, and for the others reads the whole file and hands it to
 * ParseSharedVectors with a callback for the file beside it. Those readers check header and sizes
 * first and fix the row count, since words, counts and groups are then matched against it.
 */
#include "vectors/formats.h"

#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "base/file.h"
#include "output/record.h"

namespace tamarisk {

namespace {

// The row for one form. The VectorFormat functions below search this table from the top and stop
// at the first match.
struct FormatEntry {
  VectorFormat format;
  const char *name;
  const char *extension;  // the file name ending that suggests it, or ""
  bool keeps_info;        // holds counts and groups
};

// Adding a form: an entry here, a case in SaveVectors and LoadVectors.
constexpr FormatEntry kFormats[] = {
    {VectorFormat::kText, "text", "", false},
    {VectorFormat::kExactText, "text-exact", "", false},
    {VectorFormat::kBinary, "binary", ".bin", false},
    {VectorFormat::kNpy, "npy", ".npy", false},
    {VectorFormat::kSafetensors, "safetensors", ".safetensors", true},
    {VectorFormat::kProjector, "tsv", ".tsv", true},
};

// The size test comes first so that the subtraction cannot wrap when `s` is shorter than the
// ending.
bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Fetches the file beside the main one (its word list or metadata): its
// name and contents, or false with the reason.
using SideFile = std::function<bool(std::string *name, std::string *data, std::string *error)>;

// The reason on one line: control characters of the file's text it quotes
// are escaped, and a long quote is cut.
bool Fail(std::string *error, const std::string &path, const std::string &why) {
  // Checks return this function's result directly, so a failed check both fills *error and ends
  // the caller with false. The cut to 400 bytes happens before escaping, so a message full of
  // control characters can still grow to four times that length.
  std::string shown;
  for (char c : why.size() > 400 ? why.substr(0, 400) + "..." : why) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(c));
      shown += buf;
    } else {
      shown += c;
    }
  }
  *error = path + ": " + shown;
  return false;
}

// `head`, then every row through `writer`, written to `name` through a
// temporary renamed into place, a megabyte at a time (a table of a million
// rows never has its whole file in memory).
bool WriteRows(const std::string &name, const std::string &head, const VectorTable &table,
               const VectorWriter &writer, std::string *error) {
  OutputFile out;
  if (!OpenOutput(out, name)) {
    *error = name + ": cannot create: " + strerror(errno);
    return false;
  }
  RecordBuffer buffer;
  // An empty head skips fwrite; the TSV form passes one, as its rows start at the first byte.
  bool ok = head.empty() || fwrite(head.data(), 1, head.size(), out.file) == head.size();
  for (long long r = 0; ok && r < table.words; r++) {
    writer.Append(buffer, table.names[r], table.values.data() + r * table.dim, table.dim);
    // The size is tested after a whole row is appended, so the buffer can pass a megabyte by up to
    // one row. A failed write clears `ok`, which ends the loop.
    if (buffer.size >= (1 << 20)) ok = buffer.WriteTo(out.file);
  }
  // Rows appended since the last flush are still in the buffer here.
  if (ok) ok = buffer.WriteTo(out.file);
  if (!ok) {
    // errno is copied before the cleanup, whose own system calls may overwrite it.
    const int saved = errno;
    DiscardOutput(out);
    *error = name + ": write error: " + strerror(saved);
    return false;
  }
  if (!CommitOutput(out)) {
    *error = name + ": write error: " + strerror(errno);
    return false;
  }
  return true;
}

// One word to a line, each ended by a line feed: the list SetWords reads back, in row order.
std::string WordLines(const VectorTable &table) {
  std::string out;
  for (const std::string &w : table.names) out += w + '\n';
  return out;
}

// The lines of a word list or a metadata file (a CR before the line feed
// left out; no line after a final line feed).
std::vector<std::string_view> Lines(std::string_view data) {
  // The views point into `data`, which must outlive them. Empty lines in the middle are kept so
  // that line numbers and row counts stay true: "a\r\n\nb\n" gives "a", "" and "b", and empty data
  // gives no lines.
  std::vector<std::string_view> lines;
  size_t pos = 0;
  while (pos < data.size()) {
    size_t end = data.find('\n', pos);
    if (end == std::string_view::npos) end = data.size();
    std::string_view line = data.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = end + 1;
  }
  return lines;
}

// A word as the vector files hold it: not empty, no blank or NUL.
bool PlainWord(std::string_view w) {
  // The length 7 is given because the set ends in a NUL, at which a plain C string would stop and
  // leave NUL out of the search.
  return !w.empty() && w.find_first_of(std::string_view(" \t\n\r\v\f\0", 7)) == std::string_view::npos;
}

// Takes the names of the rows from a word list, line by line. table->words must already be set
// from the vectors, because the list is accepted only when it has exactly that many lines. On a
// bad line the names read so far stay in the table, so a caller must not use it after false.
bool SetWords(const std::string &name, std::string_view data, VectorTable *table, std::string *error) {
  std::vector<std::string_view> lines = Lines(data);
  if ((long long)lines.size() != table->words) {
    return Fail(error, name,
                std::to_string(lines.size()) + " words for " + std::to_string(table->words) + " rows of vectors");
  }
  table->names.clear();
  for (size_t i = 0; i < lines.size(); i++) {
    if (!PlainWord(lines[i])) return Fail(error, name, "line " + std::to_string(i + 1) + " is not one word");
    table->names.emplace_back(lines[i]);
  }
  return true;
}

// Little-endian float32 rows into table->values.
void SetValues(std::string_view bytes, VectorTable *table) {
  // The callers pass a length that SizeFits computed, a multiple of 4; otherwise the copy below
  // would write past the resized vector.
  table->values.resize(bytes.size() / 4);
  // memcpy, not a cast of the pointer, because the values may start at any address within the
  // file's data. The test avoids handing memcpy a null pointer for a table without rows.
  if (!bytes.empty()) memcpy(table->values.data(), bytes.data(), bytes.size());
  if constexpr (std::endian::native != std::endian::little) {
    // On a big-endian machine the copied bytes are in the wrong order, so each value is reversed
    // through its integer form.
    for (float &v : table->values) v = std::bit_cast<float>(__builtin_bswap32(std::bit_cast<uint32_t>(v)));
  }
}

// Works from the last byte down, so the first ends up lowest: the bytes 76 00 (hex) give 0x76 =
// 118. Meant for at most 8 bytes; from a longer run only the first 8 would survive the shifts.
uint64_t LittleEndian(std::string_view bytes) {
  uint64_t x = 0;
  for (size_t i = bytes.size(); i-- > 0;) x = (x << 8) | static_cast<unsigned char>(bytes[i]);
  return x;
}

// The inverse of LittleEndian: 118 in 2 bytes gives 76 00 (hex). Higher bytes that do not fit in
// `n` are dropped, so the caller picks an `n` wide enough.
std::string LittleEndianBytes(uint64_t x, int n) {
  std::string out;
  for (int i = 0; i < n; i++, x >>= 8) out += static_cast<char>(x & 0xff);
  return out;
}

// Whether n * dim * 4 bytes is a size this machine can hold.
bool SizeFits(uint64_t n, uint64_t dim, uint64_t *bytes) {
  // Dividing first finds an overflow that the product would hide by wrapping round: a huge shape
  // in a header could otherwise come out as a small byte count and match the file. A dimension of
  // 0 passes here with 0 bytes, so the readers refuse it themselves.
  if (dim != 0 && n > (UINT64_MAX / 4) / dim) return false;
  *bytes = n * dim * 4;
  // The limit is PTRDIFF_MAX, not UINT64_MAX, because the size goes on to index and fill objects
  // in memory.
  return *bytes <= (uint64_t)PTRDIFF_MAX;
}

// ---- NumPy .npy ----------------------------------------------------------

constexpr std::string_view kNpyMagic("\x93NUMPY", 6);

// Builds what comes before the values in a version 1.0 file, whose length field has 2 bytes. '<f4'
// and False for the order match the little-endian rows that SaveVectors writes after it.
std::string NpyHeader(const VectorTable &table) {
  std::string dict = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(table.words) + ", " +
                     std::to_string(table.dim) + "), }";
  // Magic, version, length, the dictionary, blanks and a line feed: the
  // data starts at a multiple of 64 bytes.
  size_t total = kNpyMagic.size() + 2 + 2 + dict.size() + 1;
  // The sum above already counts the final line feed. With 1000 rows of 100 values the dictionary
  // has 64 bytes and the total is 75, so 53 blanks are added; the length field then says 118 and
  // the values start at byte 128. The outer % 64 adds nothing when the total is already a
  // multiple.
  dict.append((64 - total % 64) % 64, ' ');
  dict += '\n';
  return std::string(kNpyMagic) + '\x01' + '\x00' + LittleEndianBytes(dict.size(), 2) + dict;
}

// The value of `key` in the header's Python dictionary literal, as written
// (a quoted string without its quotes, True/False, or a tuple's text).
std::optional<std::string> NpyField(std::string_view dict, std::string_view key) {
  // A search for the quoted key, not a Python parser, in one quote style and then the other. A key
  // that is absent or has no readable value gives nullopt, which ReadNpy reports as a lacking
  // field.
  for (char q : {'\'', '"'}) {
    const std::string quoted = std::string(1, q) + std::string(key) + q;
    size_t at = dict.find(quoted);
    if (at == std::string_view::npos) continue;
    // Past the key come optional blanks, a colon and optional blanks again. Anything else ends the
    // search with nullopt.
    size_t p = dict.find_first_not_of(" ", at + quoted.size());
    if (p == std::string_view::npos || dict[p] != ':') return std::nullopt;
    p = dict.find_first_not_of(" ", p + 1);
    if (p == std::string_view::npos) return std::nullopt;
    size_t end;
    if (dict[p] == '\'' || dict[p] == '"') {
      end = dict.find(dict[p], p + 1);
      if (end == std::string_view::npos) return std::nullopt;
      return std::string(dict.substr(p + 1, end - p - 1));
    }
    // A tuple is taken up to its closing parenthesis, because the commas inside it would cut it
    // short: "(3, 4), }" gives "(3, 4)". Other values end at the next comma or brace, so "False,
    // ..." gives "False".
    end = dict[p] == '(' ? dict.find(')', p) : dict.find_first_of(",}", p);
    if (end == std::string_view::npos) return std::nullopt;
    if (dict[p] == '(') end++;
    std::string_view v = dict.substr(p, end - p);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    return std::string(v);
  }
  return std::nullopt;
}

// "(N, D)" into two numbers.
bool NpyShape(std::string_view s, uint64_t *n, uint64_t *d) {
  // Parses numbers separated by commas, with blanks allowed around them. A comma after the last
  // number is accepted, so "(3, 4)" and "(3, 4,)" both give 3 and 4, while "(3,)" and "(3, 4, 5)"
  // fail because the count is not two.
  if (s.size() < 2 || s.front() != '(' || s.back() != ')') return false;
  s = s.substr(1, s.size() - 2);
  uint64_t v[2];
  int count = 0;
  size_t p = 0;
  while (p < s.size()) {
    p = s.find_first_not_of(' ', p);
    if (p == std::string_view::npos) break;
    // Tested before a third number is parsed, as `v` has room for two.
    if (count == 2) return false;
    auto [end, ec] = std::from_chars(s.data() + p, s.data() + s.size(), v[count]);
    // from_chars also reports a number too large for 64 bits, so an overflowing shape is refused
    // here.
    if (ec != std::errc()) return false;
    count++;
    p = end - s.data();
    p = s.find_first_not_of(' ', p);
    if (p == std::string_view::npos) break;
    if (s[p] != ',') return false;
    p++;
  }
  if (count != 2) return false;
  *n = v[0];
  *d = v[1];
  return true;
}

// Fills words, dim and values but no names: the format has no place for them, so
// ParseSharedVectors follows with SetWords. Each length is checked before the next slice is taken,
// and the table is changed only once all checks have passed.
bool ReadNpy(const std::string &path, std::string_view data, VectorTable *table, std::string *error) {
  // Ten bytes cover the magic, two version bytes and the shorter, 2-byte length field.
  if (data.size() < 10 || data.substr(0, 6) != kNpyMagic) return Fail(error, path, "not a NumPy .npy file");
  const int major = static_cast<unsigned char>(data[6]);
  // The major version decides how wide the header length is: 2 bytes for version 1, 4 bytes for
  // versions 2 and 3. The minor version is not looked at.
  size_t length_bytes = major == 1 ? 2 : major == 2 || major == 3 ? 4 : 0;
  if (length_bytes == 0) return Fail(error, path, "NumPy format version " + std::to_string(major) + " is not known");
  if (data.size() < 8 + length_bytes) return Fail(error, path, "truncated header");
  const uint64_t header = LittleEndian(data.substr(8, length_bytes));
  // The subtraction cannot wrap, because the check before it made sure the file reaches past the
  // length field.
  if (header > data.size() - 8 - length_bytes)
    return Fail(error, path, "the header length (" + std::to_string(header) + " bytes) runs past the end of the file");
  std::string_view dict = data.substr(8 + length_bytes, header);
  std::optional<std::string> descr = NpyField(dict, "descr"), order = NpyField(dict, "fortran_order"),
                             shape = NpyField(dict, "shape");
  if (!descr || !order || !shape) return Fail(error, path, "the header lacks descr, fortran_order or shape");
  // "=f4" means the byte order of the machine, which is the wanted one only where this runs on a
  // little-endian machine.
  if (*descr != "<f4" && !(std::endian::native == std::endian::little && *descr == "=f4"))
    return Fail(error, path, "values of type '" + *descr + "', not little-endian float32 ('<f4')");
  // In Fortran order the values run down the columns, so copying them as rows would mix the words'
  // vectors.
  if (*order != "False") return Fail(error, path, "values in Fortran order; save a C-ordered array");
  uint64_t n, d, bytes;
  if (!NpyShape(*shape, &n, &d)) return Fail(error, path, "shape " + *shape + " is not (words, dimension)");
  // Rows may be 0 but the dimension may not.
  if (!SizeFits(n, d, &bytes) || d == 0) return Fail(error, path, "shape " + *shape + " is not a table of vectors");
  std::string_view values = data.substr(8 + length_bytes + header);
  // The size must match exactly; extra bytes after the values are refused as well as missing ones.
  if (values.size() != bytes) {
    return Fail(error, path,
                "shape " + *shape + " needs " + std::to_string(bytes) + " bytes of values, the file holds " +
                    std::to_string(values.size()) + (values.size() < bytes ? " (truncated)" : ""));
  }
  table->words = static_cast<long long>(n);
  table->dim = static_cast<long long>(d);
  table->binary = true;
  SetValues(values, table);
  return true;
}

// ---- JSON, as much as a safetensors header needs --------------------------

struct Json {
  // Says which of the other fields counts: `text` for a string, `items` for an array, `keys` and
  // `values` for an object, `integer` and `count` for a number. A boolean keeps only its kind, not
  // whether it was true.
  enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
  bool integer = false;  // a number written without fraction or exponent
  uint64_t count = 0;    // its value when a non-negative integer
  std::string text;
  std::vector<Json> items;
  // An object's members in order, as two lists: a std::pair holding the
  // type being defined does not compile with clang.
  std::vector<std::string> keys;
  // values[i] belongs to keys[i]; the two lists must grow together.
  std::vector<Json> values;
  const Json *Get(std::string_view key) const {
    // The first match wins when a key occurs twice. The result points into this object and is
    // valid only while it lives unchanged.
    for (size_t i = 0; i < keys.size(); i++) {
      if (keys[i] == key) return &values[i];
    }
    return nullptr;
  }
};

// A recursive descent parser: Value looks at the next character and calls the function for that
// kind, which moves the shared position p_ past what it read. A false from any of them goes
// straight up to Parse. One object serves one text, as the position and reason are not reset.
class JsonParser {
 public:
  explicit JsonParser(std::string_view s) : s_(s) {}
  // The whole text as one value, or false with the reason in *why.
  bool Parse(Json *out, std::string *why) {
    // Blanks after the value are skipped before the end is tested; the safetensors header needs
    // this, as it is padded with blanks. Without a stored reason, the failure can only be text
    // left over after the value.
    if (!Value(out, 0) || (Blank(), p_ != s_.size())) {
      *why = why_.empty() ? "unexpected text at byte " + std::to_string(p_) : why_;
      return false;
    }
    return true;
  }

 private:
  void Blank() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r')) p_++;
  }
  bool Bad(const std::string &why) {
    // Keeps the first reason, which comes from the innermost function, and ignores those added on
    // the way out.
    if (why_.empty()) why_ = why + " at byte " + std::to_string(p_);
    return false;
  }
  bool Literal(std::string_view word) {
    if (s_.substr(p_, word.size()) != word) return Bad("unexpected text");
    p_ += word.size();
    return true;
  }
  bool Hex4(uint32_t *u) {
    // Checked once for all four digits, so the loop can read without a test of its own.
    if (p_ + 4 > s_.size()) return Bad("short \\u escape");
    *u = 0;
    for (int i = 0; i < 4; i++) {
      const char c = s_[p_++];
      const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (digit < 0) return Bad("bad \\u escape");
      *u = *u * 16 + digit;
    }
    return true;
  }
  bool String(std::string *out) {
    // Called only with p_ on a quote. The content is appended to *out, so callers pass an empty
    // string.
    p_++;  // the opening quote
    while (p_ < s_.size() && s_[p_] != '"') {
      const char c = s_[p_++];
      if (static_cast<unsigned char>(c) < 0x20) return Bad("control character in a string");
      if (c != '\\') {
        *out += c;
        continue;
      }
      // A backslash as the very last byte leaves the loop and is reported below as an unterminated
      // string.
      if (p_ >= s_.size()) break;
      const char e = s_[p_++];
      switch (e) {
        case '"': case '\\': case '/': *out += e; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          uint32_t u = 0;
          if (!Hex4(&u)) return false;
          if (u >= 0xD800 && u < 0xDC00) {
            uint32_t low = 0;
            if (s_.substr(p_, 2) != "\\u") return Bad("lone surrogate");
            p_ += 2;
            // When Hex4 fails it has already stored its own reason, and Bad keeps that one.
            if (!Hex4(&low) || low < 0xDC00 || low >= 0xE000) return Bad("lone surrogate");
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
          } else if (u >= 0xDC00 && u < 0xE000) {
            return Bad("lone surrogate");
          }
          // Encodes the character as UTF-8 in one to four bytes, by its size; 0x1F600 becomes F0
          // 9F 98 80.
          if (u < 0x80) {
            *out += static_cast<char>(u);
          } else if (u < 0x800) {
            *out += static_cast<char>(0xC0 | (u >> 6));
            *out += static_cast<char>(0x80 | (u & 0x3F));
          } else if (u < 0x10000) {
            *out += static_cast<char>(0xE0 | (u >> 12));
            *out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (u & 0x3F));
          } else {
            *out += static_cast<char>(0xF0 | (u >> 18));
            *out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            *out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (u & 0x3F));
          }
          break;
        }
        default: return Bad("bad escape");
      }
    }
    if (p_ >= s_.size()) return Bad("unterminated string");
    p_++;
    return true;
  }
  bool Number(Json *out) {
    const size_t start = p_;
    if (s_[p_] == '-') p_++;
    // Takes every character a number may hold, in whatever order; from_chars below must then use
    // up the whole run, so something like "1-2" is refused.
    while (p_ < s_.size() && (isdigit(static_cast<unsigned char>(s_[p_])) || s_[p_] == '.' || s_[p_] == 'e' ||
                              s_[p_] == 'E' || s_[p_] == '+' || s_[p_] == '-'))
      p_++;
    std::string_view t = s_.substr(start, p_ - start);
    out->kind = Json::kNumber;
    // Only plain digits give a count. A number with a sign, a point or an exponent is checked as a
    // double and leaves `integer` false, so a shape written as 3.0 or -3 is refused later. Digits
    // beyond 64 bits are a bad number.
    if (t.find_first_of(".eE-") == std::string_view::npos) {
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out->count);
      if (ec != std::errc() || end != t.data() + t.size()) return Bad("bad number");
      out->integer = true;
      return true;
    }
    double v;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec != std::errc() || end != t.data() + t.size()) return Bad("bad number");
    return true;
  }
  bool Value(Json *out, int depth) {
    // Bounds the recursion, so that a header full of opening brackets gives an error and does not
    // exhaust the stack.
    if (depth > 64) return Bad("nested too deeply");
    Blank();
    if (p_ >= s_.size()) return Bad("unexpected end");
    const char c = s_[p_];
    if (c == '{') {
      out->kind = Json::kObject;
      p_++;
      Blank();
      // The empty object is handled before the loop, so that inside it a key is required after
      // each comma: {"a":1,} fails with "expected a key".
      if (p_ < s_.size() && s_[p_] == '}') return p_++, true;
      for (;;) {
        Blank();
        if (p_ >= s_.size() || s_[p_] != '"') return Bad("expected a key");
        std::string key;
        if (!String(&key)) return false;
        Blank();
        if (p_ >= s_.size() || s_[p_] != ':') return Bad("expected ':'");
        p_++;
        Json v;
        if (!Value(&v, depth + 1)) return false;
        out->keys.push_back(std::move(key));
        out->values.push_back(std::move(v));
        Blank();
        if (p_ < s_.size() && s_[p_] == ',') { p_++; continue; }
        if (p_ < s_.size() && s_[p_] == '}') return p_++, true;
        return Bad("expected ',' or '}'");
      }
    }
    if (c == '[') {
      out->kind = Json::kArray;
      p_++;
      Blank();
      // As for objects, only an empty array may close here; in [1,] the bracket after the comma is
      // an unexpected character to Value.
      if (p_ < s_.size() && s_[p_] == ']') return p_++, true;
      for (;;) {
        Json v;
        if (!Value(&v, depth + 1)) return false;
        out->items.push_back(std::move(v));
        Blank();
        if (p_ < s_.size() && s_[p_] == ',') { p_++; continue; }
        if (p_ < s_.size() && s_[p_] == ']') return p_++, true;
        return Bad("expected ',' or ']'");
      }
    }
    if (c == '"') {
      out->kind = Json::kString;
      return String(&out->text);
    }
    if (c == 't') return out->kind = Json::kBool, Literal("true");
    if (c == 'f') return out->kind = Json::kBool, Literal("false");
    // The kind is left alone, as kNull is what a new Json starts with.
    if (c == 'n') return Literal("null");
    if (c == '-' || isdigit(static_cast<unsigned char>(c))) return Number(out);
    return Bad("unexpected character");
  }

  // The text is not copied, so it must outlive the parser.
  std::string_view s_;
  size_t p_ = 0;
  std::string why_;
};

// Accepts only strict UTF-8, since the words and group names go unchanged into a JSON header.
bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    // `n` is the number of bytes that follow the first, told from its leading bits, or -1 for a
    // byte that cannot start a character.
    const int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // A sequence must end within the text. The added 1 for n == 0 turns the length test off for a
    // single byte, which the loop condition already covers.
    if (n < 0 || i + n >= s.size() + (n == 0)) return false;
    // The mask keeps the value bits of the first byte: 0x1F, 0x0F and 0x07 for n of 1, 2 and 3.
    uint32_t u = n == 0 ? c : c & (0x3F >> n);
    for (int k = 1; k <= n; k++) {
      const unsigned char d = s[i + k];
      if ((d >> 6) != 2) return false;
      u = (u << 6) | (d & 0x3F);
    }
    // Refuses values written in more bytes than they need (C0 80 for 0), values above U+10FFFF and
    // the surrogate range.
    if ((n == 1 && u < 0x80) || (n == 2 && u < 0x800) || (n == 3 && (u < 0x10000 || u > 0x10FFFF)) ||
        (u >= 0xD800 && u < 0xE000))
      return false;
    i += n + 1;
  }
  return true;
}

// Bytes from 0x80 up pass unchanged, so the caller must have checked the text with ValidUtf8 for
// the result to be valid JSON.
std::string JsonString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + '"';
}

// ---- safetensors ----------------------------------------------------------

constexpr const char *kTensor = "vectors";
// safetensors' own readers refuse larger headers.
constexpr uint64_t kMaxHeader = 100 << 20;

// Puts the words, and the counts and groups where there are any, into __metadata__ as single
// strings with a line feed between entries, because that map holds only strings. MetadataLines
// splits them again. SaveVectors has already made sure that counts and groups have one entry per
// row.
bool SafetensorsHeader(const VectorTable &table, const WordInfo &info, std::string *header, std::string *error,
                       const std::string &path) {
  std::string words, counts;
  for (long long r = 0; r < table.words; r++) {
    if (!ValidUtf8(table.names[r]))
      return Fail(error, path, "the word of row " + std::to_string(r) + " is not UTF-8, which the header must be");
    words += (r ? "\n" : "") + table.names[r];
  }
  std::string meta = "{\"format\":\"tamarisk\",\"words\":" + JsonString(words);
  if (!info.counts.empty()) {
    for (size_t r = 0; r < info.counts.size(); r++) counts += (r ? "\n" : "") + std::to_string(info.counts[r]);
    meta += ",\"counts\":" + JsonString(counts);
  }
  if (!info.groups.empty()) {
    std::string groups;
    for (size_t r = 0; r < info.groups.size(); r++) groups += (r ? "\n" : "") + info.groups[r];
    if (!ValidUtf8(groups)) return Fail(error, path, "a group name is not UTF-8");
    meta += ",\"groups\":" + JsonString(groups);
  }
  meta += "}";
  *header = "{\"__metadata__\":" + meta + ",\"" + kTensor + "\":{\"dtype\":\"F32\",\"shape\":[" +
            std::to_string(table.words) + "," + std::to_string(table.dim) + "],\"data_offsets\":[0," +
            std::to_string(table.words * table.dim * 4) + "]}}";
  // Blanks up to a multiple of 8 bytes, so that the values are aligned.
  header->append((8 - header->size() % 8) % 8, ' ');
  return true;
}

// A metadata entry of lines, split; absent gives none.
bool MetadataLines(const std::string &path, const Json *meta, const char *key, long long rows,
                   std::vector<std::string> *out, std::string *error) {
  // A file without __metadata__ is treated like one without the key: *out is left as it was and
  // the result is true.
  const Json *v = meta == nullptr ? nullptr : meta->Get(key);
  if (v == nullptr) return true;
  if (v->kind != Json::kString) return Fail(error, path, std::string("__metadata__.") + key + " is not a string");
  out->clear();
  // An empty string would split into one empty entry, so a table without rows returns before that.
  if (rows == 0) return true;
  // Lines gives no line after a final line feed, so one is added to keep an empty last entry.
  // Groups "a", "" are stored as "a\n"; with the extra line feed they split into two entries,
  // without it into one.
  const std::string text = v->text + "\n";
  for (std::string_view line : Lines(text)) out->emplace_back(line);
  if ((long long)out->size() != rows) {
    return Fail(error, path,
                std::string("__metadata__.") + key + " has " + std::to_string(out->size()) + " entries for " +
                    std::to_string(rows) + " rows");
  }
  return true;
}

// Checks the header completely before it copies values, then takes the words from __metadata__ or,
// failing that, from the file beside it. `info` must come in empty, as counts are appended to it.
bool ReadSafetensors(const std::string &path, std::string_view data, const SideFile &side, VectorTable *table,
                     WordInfo *info, std::string *error) {
  if (data.size() < 8) return Fail(error, path, "truncated: no 8-byte header length");
  const uint64_t length = LittleEndian(data.substr(0, 8));
  // Comparing with the bytes that remain, not adding 8 to the length, keeps a huge length from
  // wrapping round.
  if (length > data.size() - 8)
    return Fail(error, path, "the header length (" + std::to_string(length) + " bytes) runs past the end of the file");
  if (length > kMaxHeader) return Fail(error, path, "the header length (" + std::to_string(length) + " bytes) is too large");
  Json header;
  std::string why;
  if (!JsonParser(data.substr(8, length)).Parse(&header, &why)) return Fail(error, path, "bad JSON header: " + why);
  if (header.kind != Json::kObject) return Fail(error, path, "the JSON header is not an object");
  const Json *meta = header.Get("__metadata__");
  if (meta != nullptr && meta->kind != Json::kObject) return Fail(error, path, "__metadata__ is not an object");
  // The tensor: "vectors", or the only one there is.
  const Json *tensor = header.Get(kTensor);
  std::string name = kTensor;
  if (tensor == nullptr) {
    // Looks for a sole tensor under another name. With a second one there is no telling which
    // holds the vectors, so that is an error.
    for (size_t i = 0; i < header.keys.size(); i++) {
      if (header.keys[i] == "__metadata__") continue;
      if (tensor != nullptr) return Fail(error, path, "several tensors and none named \"vectors\"");
      tensor = &header.values[i];
      name = header.keys[i];
    }
  }
  if (tensor == nullptr || tensor->kind != Json::kObject) return Fail(error, path, "no tensor in the header");
  const Json *dtype = tensor->Get("dtype"), *shape = tensor->Get("shape"), *offsets = tensor->Get("data_offsets");
  if (dtype == nullptr || dtype->kind != Json::kString || shape == nullptr || shape->kind != Json::kArray ||
      offsets == nullptr || offsets->kind != Json::kArray)
    return Fail(error, path, "tensor \"" + name + "\" lacks dtype, shape or data_offsets");
  if (dtype->text != "F32") return Fail(error, path, "tensor \"" + name + "\" holds " + dtype->text + ", not F32");
  // A count is a number written as plain digits; only then is Json::count meaningful.
  auto count = [](const Json &j) { return j.kind == Json::kNumber && j.integer; };
  if (shape->items.size() != 2 || !count(shape->items[0]) || !count(shape->items[1]) || shape->items[1].count == 0)
    return Fail(error, path, "tensor \"" + name + "\" is not a table [words, dimension]");
  // The order of the offsets is checked here so that end - begin below cannot wrap.
  if (offsets->items.size() != 2 || !count(offsets->items[0]) || !count(offsets->items[1]) ||
      offsets->items[0].count > offsets->items[1].count)
    return Fail(error, path, "tensor \"" + name + "\" has bad data_offsets");
  uint64_t bytes;
  const uint64_t n = shape->items[0].count, d = shape->items[1].count;
  const uint64_t begin = offsets->items[0].count, end = offsets->items[1].count;
  // The offsets must span exactly the bytes of the shape: [3,4] needs 3 * 4 * 4 = 48, so [0,48] or
  // [16,64] pass.
  if (!SizeFits(n, d, &bytes) || end - begin != bytes) {
    return Fail(error, path,
                "shape [" + std::to_string(n) + "," + std::to_string(d) + "] disagrees with data_offsets [" +
                    std::to_string(begin) + "," + std::to_string(end) + "]");
  }
  // data_offsets count from the first byte after the header, not from the start of the file.
  std::string_view buffer = data.substr(8 + length);
  // Bytes past `end` are allowed, as other tensors may lie there.
  if (end > buffer.size()) {
    return Fail(error, path,
                "truncated: the data ends at byte " + std::to_string(buffer.size()) + " of the " + std::to_string(end) +
                    " the header gives");
  }
  table->words = static_cast<long long>(n);
  table->dim = static_cast<long long>(d);
  table->binary = true;
  SetValues(buffer.substr(begin, bytes), table);
  std::vector<std::string> words, counts;
  // table->words must be set before these calls, which compare the number of entries with it.
  if (!MetadataLines(path, meta, "words", table->words, &words, error)) return false;
  if (!MetadataLines(path, meta, "counts", table->words, &counts, error)) return false;
  if (!MetadataLines(path, meta, "groups", table->words, &info->groups, error)) return false;
  // Tests for the key, not for an empty list: a table saved without rows has "words" with no
  // entries and needs no second file.
  if (meta == nullptr || meta->Get("words") == nullptr) {
    // A file from elsewhere: its words in a list beside it.
    std::string list, list_path;
    if (!side(&list_path, &list, error)) {
      *error = path + ": no words in __metadata__ and " + *error;
      return false;
    }
    if (!SetWords(list_path, list, table, error)) return false;
  } else {
    // Words from the metadata get the same test as those of a word list.
    for (size_t r = 0; r < words.size(); r++)
      if (!PlainWord(words[r])) return Fail(error, path, "__metadata__.words entry " + std::to_string(r + 1) + " is not one word");
    table->names = std::move(words);
  }
  // The whole entry must be a number of 0 or more. Without a "counts" entry the loop does nothing
  // and info->counts stays empty.
  for (const std::string &c : counts) {
    long long v;
    auto [e, ec] = std::from_chars(c.data(), c.data() + c.size(), v);
    if (ec != std::errc() || e != c.data() + c.size() || v < 0) return Fail(error, path, "bad count '" + c + "'");
    info->counts.push_back(v);
  }
  return true;
}

// ---- the projector's TSV --------------------------------------------------

bool ReadProjector(const std::string &path, std::string_view data, const SideFile &side, VectorTable *table,
                   WordInfo *info, std::string *error) {
  // Reads the vectors first, then the metadata, whose number of rows must match. The dimension is
  // not written anywhere, so the first line sets it for the rest.
  std::vector<std::string_view> lines = Lines(data);
  // Without a row there is no dimension to give the table.
  if (lines.empty()) return Fail(error, path, "no vectors: the file is empty");
  table->words = static_cast<long long>(lines.size());
  table->dim = 0;
  table->binary = false;
  table->values.clear();
  for (size_t r = 0; r < lines.size(); r++) {
    std::string_view line = lines[r];
    long long fields = 0;
    size_t p = 0;
    // One field per turn, up to a tab or the end of the line. An empty field, as after a trailing
    // tab, is not a number and fails.
    for (;;) {
      size_t end = line.find('\t', p);
      if (end == std::string_view::npos) end = line.size();
      float v;
      auto [e, ec] = std::from_chars(line.data() + p, line.data() + end, v);
      // from_chars accepts "inf" and "nan", hence the separate test for finite values. A field
      // that is only partly a number is refused because parsing must reach its end.
      if (ec != std::errc() || e != line.data() + end || !std::isfinite(v))
        return Fail(error, path, "line " + std::to_string(r + 1) + ": '" + std::string(line.substr(p, end - p)) + "' is not a number");
      table->values.push_back(v);
      fields++;
      if (end == line.size()) break;
      p = end + 1;
    }
    if (r == 0) table->dim = fields;
    if (fields != table->dim) {
      return Fail(error, path,
                  "line " + std::to_string(r + 1) + " has " + std::to_string(fields) + " values, line 1 has " +
                      std::to_string(table->dim));
    }
  }
  std::string meta_path, meta;
  if (!side(&meta_path, &meta, error)) return false;
  // These views point into `meta`, which stays in place until the function returns.
  std::vector<std::string_view> rows = Lines(meta);
  // A header line only where there are several columns.
  int word_column = 0, count_column = -1, group_column = -1;
  size_t columns = 1;
  // A tab in the first line is what marks a header. Without one the file is a bare word list, and
  // even a first line "word" is taken as a word. Columns are found by name, in any order, and
  // unknown ones are ignored.
  if (!rows.empty() && rows[0].find('\t') != std::string_view::npos) {
    std::vector<std::string_view> names;
    for (size_t p = 0;;) {
      size_t end = rows[0].find('\t', p);
      names.push_back(rows[0].substr(p, end == std::string_view::npos ? std::string_view::npos : end - p));
      if (end == std::string_view::npos) break;
      p = end + 1;
    }
    columns = names.size();
    word_column = -1;
    for (size_t c = 0; c < names.size(); c++) {
      if (names[c] == "word") word_column = static_cast<int>(c);
      if (names[c] == "count") count_column = static_cast<int>(c);
      if (names[c] == "group") group_column = static_cast<int>(c);
    }
    if (word_column < 0) return Fail(error, meta_path, "the header line names no 'word' column");
    // Removed before the count below, which compares words with vectors.
    rows.erase(rows.begin());
  }
  if ((long long)rows.size() != table->words) {
    return Fail(error, meta_path,
                std::to_string(rows.size()) + " words for " + std::to_string(table->words) + " rows of " + path);
  }
  table->names.clear();
  for (size_t r = 0; r < rows.size(); r++) {
    std::vector<std::string_view> cells;
    for (size_t p = 0;;) {
      size_t end = rows[r].find('\t', p);
      cells.push_back(rows[r].substr(p, end == std::string_view::npos ? std::string_view::npos : end - p));
      if (end == std::string_view::npos) break;
      p = end + 1;
    }
    const std::string where = "line " + std::to_string(r + (columns > 1 ? 2 : 1));
    // This also guards the indexing below, as the column numbers come from the header. In a bare
    // list it refuses a line that holds a tab.
    if (cells.size() != columns)
      return Fail(error, meta_path, where + " has " + std::to_string(cells.size()) + " columns, not " + std::to_string(columns));
    if (!PlainWord(cells[word_column])) return Fail(error, meta_path, where + ": the word is empty or holds a blank");
    table->names.emplace_back(cells[word_column]);
    if (count_column >= 0) {
      std::string_view c = cells[count_column];
      long long v;
      auto [e, ec] = std::from_chars(c.data(), c.data() + c.size(), v);
      if (ec != std::errc() || e != c.data() + c.size() || v < 0)
        return Fail(error, meta_path, where + ": bad count '" + std::string(c) + "'");
      info->counts.push_back(v);
    }
    if (group_column >= 0) info->groups.emplace_back(cells[group_column]);
  }
  return true;
}

// Writes a header line only when there is a second column, the same rule by which ReadProjector
// recognizes one. With counts alone the text begins "word\tcount\n" and goes on with lines such as
// "cat\t12\n"; with neither it is a bare word list.
std::string ProjectorMetadata(const VectorTable &table, const WordInfo &info) {
  std::string out;
  const bool counts = !info.counts.empty(), groups = !info.groups.empty();
  if (counts || groups) out = std::string("word") + (counts ? "\tcount" : "") + (groups ? "\tgroup" : "") + "\n";
  for (long long r = 0; r < table.words; r++) {
    out += table.names[r];
    if (counts) out += "\t" + std::to_string(info.counts[r]);
    if (groups) out += "\t" + info.groups[r];
    out += '\n';
  }
  return out;
}

}  // namespace

// The name must match exactly, in case too. *format is left alone when the result is false.
bool VectorFormatFromName(std::string_view name, VectorFormat *format) {
  for (const FormatEntry &e : kFormats) {
    if (name == e.name) {
      *format = e.format;
      return true;
    }
  }
  return false;
}

const char *VectorFormatName(VectorFormat format) {
  for (const FormatEntry &e : kFormats)
    if (e.format == format) return e.name;
  // Reached only for a value without an entry in kFormats.
  return "?";
}

// The names in table order, separated by a comma and a blank.
std::string VectorFormatNames() {
  std::string out;
  for (const FormatEntry &e : kFormats) out += std::string(out.empty() ? "" : ", ") + e.name;
  return out;
}

bool VectorFormatKeepsInfo(VectorFormat format) {
  for (const FormatEntry &e : kFormats)
    if (e.format == format) return e.keeps_info;
  return false;
}

// Any path without a known ending gives kText. The exact text form has no ending of its own, so it
// is never picked from a path.
VectorFormat VectorFormatForPath(const std::string &path) {
  for (const FormatEntry &e : kFormats)
    if (*e.extension != '\0' && EndsWith(path, e.extension)) return e.format;
  return VectorFormat::kText;
}

// Also used for .safetensors files whose words are not inside: "en.npy" and "en.safetensors" both
// give "en.words". Other paths get the ending added.
std::string WordListPath(const std::string &npy_path) {
  for (const char *end : {".npy", ".safetensors"})
    if (EndsWith(npy_path, end)) return npy_path.substr(0, npy_path.size() - strlen(end)) + ".words";
  return npy_path + ".words";
}

std::string ProjectorMetadataPath(const std::string &tsv_path) {
  // This ending is tested before ".tsv", which it also matches. "run/vectors.tsv" gives
  // "run/metadata.tsv", while "en.tsv" gives "en.metadata.tsv"; 11 and 4 are the lengths of the
  // endings cut off.
  if (EndsWith(tsv_path, "vectors.tsv")) return tsv_path.substr(0, tsv_path.size() - 11) + "metadata.tsv";
  if (EndsWith(tsv_path, ".tsv")) return tsv_path.substr(0, tsv_path.size() - 4) + ".metadata.tsv";
  return tsv_path + ".metadata.tsv";
}

// The main file comes first, and SaveVectors relies on the second being the word list or metadata.
// For safetensors only the file itself is listed, as saving puts the words in its header.
std::vector<std::string> VectorFormatFiles(VectorFormat format, const std::string &path) {
  if (format == VectorFormat::kNpy) return {path, WordListPath(path)};
  if (format == VectorFormat::kProjector) return {path, ProjectorMetadataPath(path)};
  return {path};
}

bool SaveVectors(const std::string &path, VectorFormat format, const VectorTable &table, const WordInfo &info,
                 std::string *error) {
  // Checked before anything is written: the header and metadata builders take one count and one
  // group per row by index. Empty lists mean there are none. Forms that do not keep info ignore
  // it.
  if ((!info.counts.empty() && (long long)info.counts.size() != table.words) ||
      (!info.groups.empty() && (long long)info.groups.size() != table.words))
    return Fail(error, path, "counts or groups do not match the words");
  const std::vector<std::string> files = VectorFormatFiles(format, path);
  switch (format) {
    case VectorFormat::kText:
    case VectorFormat::kBinary:
      return WriteVectorFile(path, table, format == VectorFormat::kBinary, error);
    case VectorFormat::kExactText:
      return WriteRows(path, std::to_string(table.words) + " " + std::to_string(table.dim) + "\n", table,
                       ExactTextVectorWriter(), error);
    case VectorFormat::kNpy:
      // The second file is written only when the first succeeded, so a failure there leaves an
      // existing word list as it was.
      return WriteRows(path, NpyHeader(table), table, LittleEndianRowWriter(), error) &&
             WriteFileAtomically(files[1], WordLines(table), error);
    case VectorFormat::kSafetensors: {
      std::string header;
      if (!SafetensorsHeader(table, info, &header, error, path)) return false;
      // The length in the first 8 bytes includes the padding blanks, as ReadSafetensors looks for
      // the values right after that many bytes.
      return WriteRows(path, LittleEndianBytes(header.size(), 8) + header, table, LittleEndianRowWriter(), error);
    }
    case VectorFormat::kProjector:
      return WriteRows(path, "", table, TsvRowWriter(), error) &&
             WriteFileAtomically(files[1], ProjectorMetadata(table, info), error);
  }
  return Fail(error, path, "unknown form");
}

bool LoadVectors(const std::string &path, VectorFormat format, VectorTable *table, WordInfo *info,
                 std::string *error) {
  *info = WordInfo();
  if (format == VectorFormat::kText || format == VectorFormat::kExactText || format == VectorFormat::kBinary)
    return ReadVectorFile(path, table, error);
  std::string data;
  if (!ReadWholeFile(path, &data, error)) return false;
  // Only the name is worked out here. The file is opened when a reader calls the callback, so a
  // safetensors file with its own words needs none beside it.
  const std::string side_path =
      format == VectorFormat::kProjector ? ProjectorMetadataPath(path) : WordListPath(path);
  return ParseSharedVectors(
      data, format, path,
      [&](std::string *name, std::string *contents, std::string *why) {
        *name = side_path;
        return ReadWholeFile(side_path, contents, why);
      },
      table, info, error);
}

// Works on bytes already in memory; `name` serves only for messages, and `side` is asked for the
// second file when one is needed. Both results are emptied first, because the readers append to
// them. After false they may be partly filled.
bool ParseSharedVectors(std::string_view data, VectorFormat format, const std::string &name,
                        const std::function<bool(std::string *, std::string *, std::string *)> &side,
                        VectorTable *table, WordInfo *info, std::string *error) {
  *table = VectorTable();
  *info = WordInfo();
  switch (format) {
    case VectorFormat::kNpy: {
      if (!ReadNpy(name, data, table, error)) return false;
      // The word list comes after the vectors, as SetWords needs the row count that ReadNpy sets.
      std::string list, list_name;
      if (!side(&list_name, &list, error)) return false;
      return SetWords(list_name, list, table, error);
    }
    case VectorFormat::kSafetensors:
      return ReadSafetensors(name, data, side, table, info, error);
    case VectorFormat::kProjector:
      return ReadProjector(name, data, side, table, info, error);
    default:
      *error = name + ": not a shared form";
      return false;
  }
}

// Joins the words of each pair into groups with a union-find over row numbers and returns a group
// name per row. With rows a, b, c, d and the pairs (c, b) and (d, c), row 2 is put under 1, then 3
// under 1, so the result is "", "b", "b", "b".
std::vector<std::string> LexiconGroups(const VectorTable &table,
                                       const std::vector<std::pair<std::string, std::string>> &pairs) {
  std::unordered_map<std::string_view, long long> row;
  // Goes from the last row to the first, so for a repeated word the lowest row is stored last and
  // stays. The keys are views of table.names, which is not changed here.
  for (long long r = table.words; r-- > 0;) row[table.names[r]] = r;  // the first row of a word
  std::vector<long long> parent(table.words);
  std::iota(parent.begin(), parent.end(), 0);
  // Finds the row that stands for x's group, and shortens the path on the way by pointing rows at
  // their grandparent.
  auto root = [&](long long x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  std::vector<bool> paired(table.words, false);
  for (const auto &[a, b] : pairs) {
    auto ia = row.find(a), ib = row.find(b);
    // Pairs with a word that is not in the table, or with the same word twice, join nothing and do
    // not mark a word as paired.
    if (ia == row.end() || ib == row.end() || ia->second == ib->second) continue;
    paired[ia->second] = paired[ib->second] = true;
    long long ra = root(ia->second), rb = root(ib->second);
    // The lower row is the root: it names the group.
    if (ra > rb) std::swap(ra, rb);
    parent[rb] = ra;
  }
  // A word in no usable pair keeps an empty name, and so does a later row that repeats a word, as
  // pairs reach only its first row.
  std::vector<std::string> groups(table.words);
  for (long long r = 0; r < table.words; r++)
    if (paired[r]) groups[r] = table.names[root(r)];
  return groups;
}

}  // namespace tamarisk
