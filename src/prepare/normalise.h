// Raw text to training text: one output line per paragraph, sentence or
// input line, tokens separated by single spaces, every line ended by a line
// feed, no empty lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "prepare/counts.h"

namespace tamarisk {

enum class CaseMode { kKeep, kLower, kFold };
enum class PunctMode { kDrop, kSplit, kKeep };
enum class DigitMode { kKeep, kDrop, kFold };
enum class LineUnit { kLine, kParagraph, kSentence };

struct NormaliseOptions {
  CaseMode case_mode = CaseMode::kLower;
  PunctMode punct = PunctMode::kDrop;
  DigitMode digits = DigitMode::kKeep;
  bool strip_accents = false;
  LineUnit unit = LineUnit::kLine;
  size_t max_line = 1000;     // tokens per output line; 0 = no limit
  std::string joiners = "-'";  // kept between two word characters
};

// The bytes that may stand on a blank line, which ends a paragraph.
inline bool BlankByte(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Whether a token may be part of a phrase: it starts with a letter.
bool Joinable(std::string_view token);

// Where a thread's pair counts go when its own table is full.
struct PairSink {
  virtual ~PairSink() = default;
  // Takes the counts of `pairs` and empties it.
  virtual void Flush(PairTable &pairs) = 0;
};

// Counts what a pass writes: every token, and with `pairs` every pair of
// neighbouring joinable tokens on one line. With `sink`, `pairs` never
// grows past `pair_bytes`: it is flushed there first.
struct TokenCounter {
  CountTable tokens;
  PairTable *pairs = nullptr;
  PairSink *sink = nullptr;
  size_t pair_bytes = 0;
  uint64_t lines = 0, count = 0;
  uint64_t previous = 0;  // hash of the previous joinable token, 0 = none

  void Token(std::string_view t) {
    ++count;
    uint64_t h = TokenHash(t);
    tokens.Add(h);
    if (pairs == nullptr) return;
    if (!Joinable(t)) {
      previous = 0;
      return;
    }
    if (previous != 0) {
      if (sink != nullptr && pairs->Grows() && pairs->MemoryBytes() * 2 > pair_bytes) sink->Flush(*pairs);
      pairs->Add(PairHash(previous, h), 1, previous, h);
    }
    previous = h;
  }
  void LineEnd() {
    ++lines;
    previous = 0;
  }
};

// Normalises chunks of complete paragraphs; one per thread (it keeps
// buffers between calls).
class Normaliser {
 public:
  explicit Normaliser(const NormaliseOptions &options);

  // Appends the normalised text of `in` to `out`. Returns the number of
  // invalid UTF-8 bytes found (each written as U+FFFD).
  uint64_t Run(std::string_view in, std::string &out, TokenCounter &counter);

 private:
  enum Class : uint8_t { kSpace, kNewline, kWord, kMark, kDigit, kPunct, kTerminal, kClosing, kJoiner, kIgnore };
  enum Sentence : uint8_t { kNone, kAfterTerminal, kBreakPending };

  void Char(uint32_t cp, Class cls, const char *bytes, size_t len);
  void Punct(uint32_t cp, Class cls, const char *bytes, size_t len);
  void Append(uint32_t cp, const char *bytes, size_t len);
  void ResolvePending();
  void EmitToken();
  void Write(std::string_view token);
  void EndLine();
  void BeforeWord(uint32_t cp);
  void Transform();
  Class Classify(uint32_t cp, char *ascii_form) const;
  static Class PlainClass(uint32_t cp);

  NormaliseOptions o_;
  uint8_t ascii_class_[128];
  bool joiner_[128];
  std::string token_;
  bool token_ascii_ = true;
  bool token_word_ = false;   // a word (not a run of punctuation)
  uint32_t punct_run_ = 0;    // the character of a punctuation token
  bool digit_run_ = false;    // the last character appended was part of a number
  char pending_ = 0;          // joiner or number separator waiting for the next character
  bool pending_number_ = false;
  uint32_t pending_cp_ = 0;
  Sentence sentence_ = kNone;
  size_t line_tokens_ = 0;
  std::string *out_ = nullptr;
  TokenCounter *counter_ = nullptr;
  std::vector<int32_t> wide_;
};

}  // namespace tamarisk
