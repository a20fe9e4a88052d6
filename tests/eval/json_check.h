// A strict check that a text is one JSON value (RFC 8259), for the reports
// the tools write by hand; returns an empty string or what is wrong where.
#pragma once

#include <cctype>
#include <cstring>
#include <string>

namespace tamarisk_test {

// A recursive descent parser that keeps one position, p_, into the text. The parsing methods move
// it forward and return false on the first problem, which ends the whole check.
class JsonChecker {
 public:
  // The text is held by reference and not copied, so it has to outlive the checker.
  explicit JsonChecker(const std::string &text) : s_(text) {}

  std::string Check() {
    Space();
    if (!Value()) return error_;
    Space();
    // One complete value must use up the text: "1 2" is refused at byte 2.
    if (p_ != s_.size()) return Where("text after the value");
    return "";
  }

 private:
  const std::string &s_;
  size_t p_ = 0;
  std::string error_;

  std::string Where(const char *what) { return std::string(what) + " at byte " + std::to_string(p_); }
  bool Bad(const char *what) {
    // Only the first problem is kept. Callers further out may report again while they unwind, and
    // their vaguer message and position must not replace the precise one.
    if (error_.empty()) error_ = Where(what);
    return false;
  }
  void Space() {
    while (p_ < s_.size() && strchr(" \t\r\n", s_[p_]) != nullptr) p_++;
  }
  bool Eat(char c) {
    Space();
    if (p_ < s_.size() && s_[p_] == c) {
      p_++;
      return true;
    }
    return false;
  }
  bool Word(const char *w) {
    const size_t n = strlen(w);
    if (s_.compare(p_, n, w) != 0) return Bad("unknown literal");
    p_ += n;
    return true;
  }
  bool String() {
    p_++;  // the opening quote
    while (p_ < s_.size() && s_[p_] != '"') {
      const unsigned char c = static_cast<unsigned char>(s_[p_]);
      if (c < 0x20) return Bad("control character in a string");
      if (c == '\\') {
        p_++;
        if (p_ >= s_.size()) break;
        if (s_[p_] == 'u') {
          for (int i = 1; i <= 4; i++) {
            // The position stays on the u until four hex digits are confirmed, so the reported
            // byte is that of the u.
            if (p_ + i >= s_.size() || !isxdigit(static_cast<unsigned char>(s_[p_ + i]))) return Bad("bad \\u escape");
          }
          p_ += 4;
        } else if (strchr("\"\\/bfnrt", s_[p_]) == nullptr) {
          return Bad("bad escape");
        }
      }
      // Steps over the plain character or the last character of an escape, which is why an escaped
      // quote does not end the string.
      p_++;
    }
    if (p_ >= s_.size()) return Bad("unterminated string");
    p_++;
    return true;
  }
  bool Number() {
    const size_t start = p_;
    if (s_[p_] == '-') p_++;
    auto digits = [&]() {
      const size_t from = p_;
      while (p_ < s_.size() && isdigit(static_cast<unsigned char>(s_[p_]))) p_++;
      return p_ > from;
    };
    // A leading zero stands alone: in "01" the number ends after the 0, and the 1 is then refused
    // as text after the value.
    if (p_ < s_.size() && s_[p_] == '0') {
      p_++;
    } else if (!digits()) {
      return Bad("bad number");
    }
    if (p_ < s_.size() && s_[p_] == '.' && (++p_, !digits())) return Bad("bad fraction");
    if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
      p_++;
      if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) p_++;
      if (!digits()) return Bad("bad exponent");
    }
    return p_ > start;
  }
  bool Value() {
    Space();
    if (p_ >= s_.size()) return Bad("value missing");
    const char c = s_[p_];
    if (c == '"') return String();
    if (c == 't') return Word("true");
    if (c == 'f') return Word("false");
    if (c == 'n') return Word("null");
    if (c == '[' || c == '{') {
      const bool object = c == '{';
      p_++;
      if (Eat(object ? '}' : ']')) return true;
      do {
        if (object) {
          Space();
          if (p_ >= s_.size() || s_[p_] != '"' || !String()) return Bad("member name missing");
          if (!Eat(':')) return Bad("':' missing");
        }
        // A comma must be followed by another value, so "[1,]" fails with a bad number at byte 3.
        if (!Value()) return false;
      } while (Eat(','));
      return Eat(object ? '}' : ']') || Bad("',' or closing bracket missing");
    }
    return Number();
  }
};

inline std::string JsonProblem(const std::string &text) { return JsonChecker(text).Check(); }

}  // namespace tamarisk_test
