/*
 * Splits UTF-8 text into normalised tokens and writes them as counted lines. Run classifies one
 * character at a time and passes it to Char, a state machine that grows token_, holds back a
 * joiner or number separator in pending_ until the next character decides its role, and tracks
 * sentence ends in sentence_. EmitToken finishes a token, through Transform if it has non-ASCII
 * characters, and Write appends it to the output and the counter. At a line end Run calls
 * ResolvePending, EmitToken and EndLine in that order, since the first two may still release text
 * for that line.
 */
#include "prepare/normalise.h"

#include <utf8proc.h>

namespace tamarisk {

namespace {

bool Terminal(uint32_t cp) {
  switch (cp) {
    case '.': case '!': case '?':
    case 0x2026:  // horizontal ellipsis
    case 0x203C: case 0x2047: case 0x2048: case 0x2049:
    case 0x3002: case 0xFF01: case 0xFF0E: case 0xFF1F:  // ideographic and full-width
    case 0x061F: case 0x06D4: case 0x0964: case 0x0965:   // Arabic, Devanagari
      return true;
    default:
      return false;
  }
}

// The ASCII joiner a character stands for, or 0.
char JoinerForm(uint32_t cp) {
  switch (cp) {
    // Typographic apostrophes and hyphens fold to ASCII, so both spellings of "don't" give one
    // token.
    case '\'': case 0x2019: case 0x02BC: return '\'';
    case '-': case 0x2010: case 0x2011: return '-';
    default: return cp < 128 ? static_cast<char>(cp) : 0;
  }
}

// Decodes one UTF-8 sequence at p (n bytes left, p[0] >= 0x80). Returns
// its length, or 0 when the byte at p does not start a valid sequence.
size_t Decode(const unsigned char *p, size_t n, uint32_t *cp) {
  // Bytes 80 to C1 and F5 upwards cannot start a sequence. For E2 80 99, c starts as 2, becomes
  // 0x80 and then 0x2019.
  unsigned char b = p[0];
  size_t len;
  uint32_t c, min;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2; c = b & 0x1F; min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3; c = b & 0x0F; min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4; c = b & 0x07; min = 0x10000;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (size_t i = 1; i < len; i++) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[i] & 0x3F);
  }
  // Rejects values written in more bytes than they need, such as E0 80 80, as well as surrogates
  // and values above the Unicode range.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *cp = c;
  return len;
}

utf8proc_int32_t ToLower(utf8proc_int32_t c, void *) { return utf8proc_tolower(c); }

}  // namespace

bool Joinable(std::string_view t) {
  if (t.empty()) return false;
  unsigned char b = t[0];
  if (b < 0x80) return (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
  uint32_t cp;
  if (Decode(reinterpret_cast<const unsigned char *>(t.data()), t.size(), &cp) == 0) return false;
  utf8proc_category_t c = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
  // Relies on the letter categories standing next to each other in the enum, from LU to LO.
  return c >= UTF8PROC_CATEGORY_LU && c <= UTF8PROC_CATEGORY_LO;
}

Normaliser::Normaliser(const NormaliseOptions &options) : o_(options) {
  for (int c = 0; c < 128; c++) {
    char form;
    ascii_class_[c] = Classify(static_cast<uint32_t>(c), &form);
    joiner_[c] = false;
  }
  for (char j : o_.joiners)
    if (static_cast<unsigned char>(j) < 128) joiner_[static_cast<unsigned char>(j)] = true;
  // Needs both tables complete. Just punctuation is promoted: a letter, digit, underscore or space
  // listed as a joiner keeps its class.
  for (int c = 0; c < 128; c++)
    if (joiner_[c] && (ascii_class_[c] == kPunct || ascii_class_[c] == kClosing || ascii_class_[c] == kTerminal))
      ascii_class_[c] = kJoiner;
}

Normaliser::Class Normaliser::Classify(uint32_t cp, char *ascii_form) const {
  *ascii_form = 0;
  if (cp < 128) {
    if (cp == '\n') return kNewline;
    if (cp <= ' ' || cp == 127) return kSpace;
    if ((cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_') return kWord;
    if (cp >= '0' && cp <= '9') return kDigit;
    if (Terminal(cp)) return kTerminal;
    if (cp == '"' || cp == '\'' || cp == ')' || cp == ']' || cp == '}') return kClosing;
    return kPunct;
  }
  // U+FFFD is a symbol by category; as a word character it lets a word with a broken byte stay in
  // one piece.
  if (cp == 0xFFFD) return kWord;
  // Tested before the category, which would make U+2019 closing punctuation and U+02BC a letter.
  char j = JoinerForm(cp);
  if (j > 0 && joiner_[static_cast<unsigned char>(j)]) {
    *ascii_form = j;
    return kJoiner;
  }
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(cp))) {
    case UTF8PROC_CATEGORY_ND:
      return kDigit;
    case UTF8PROC_CATEGORY_ZS: case UTF8PROC_CATEGORY_ZL: case UTF8PROC_CATEGORY_ZP: case UTF8PROC_CATEGORY_CC:
      return kSpace;
    case UTF8PROC_CATEGORY_CF:
      // Format characters such as the soft hyphen U+00AD add nothing to a word and do not split
      // it.
      return kIgnore;
    case UTF8PROC_CATEGORY_PE: case UTF8PROC_CATEGORY_PF:
      return kClosing;
    case UTF8PROC_CATEGORY_PC:
      return kWord;
    case UTF8PROC_CATEGORY_MN: case UTF8PROC_CATEGORY_MC: case UTF8PROC_CATEGORY_ME:
      return kMark;
    case UTF8PROC_CATEGORY_PD: case UTF8PROC_CATEGORY_PS: case UTF8PROC_CATEGORY_PI: case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM: case UTF8PROC_CATEGORY_SC: case UTF8PROC_CATEGORY_SK: case UTF8PROC_CATEGORY_SO:
      return Terminal(cp) ? kTerminal : kPunct;
    default:  // letters, marks, other numbers, private use, unassigned
      return kWord;
  }
}

uint64_t Normaliser::Run(std::string_view in, std::string &out, TokenCounter &counter) {
  out_ = &out;
  counter_ = &counter;
  uint64_t invalid = 0;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(in.data());
  size_t n = in.size();
  bool blank = true;  // the input line so far holds only blank bytes
  static const char kReplacement[] = "\xEF\xBF\xBD";
  for (size_t i = 0; i < n;) {
    unsigned char b = p[i];
    if (b < 0x80) {
      Class cls = static_cast<Class>(ascii_class_[b]);
      if (cls == kNewline) {
        // Unless lines are the unit, a line feed ends the output line when the input line is blank
        // and acts as a space otherwise: the lines "a", "b", an empty one and "c" give "a b" and
        // "c".
        if (o_.unit == LineUnit::kLine || blank) {
          ResolvePending();
          EmitToken();
          EndLine();
          sentence_ = kNone;
        } else {
          Char(' ', kSpace, nullptr, 0);
        }
        blank = true;
      } else {
        if (!BlankByte(b)) blank = false;
        char c = static_cast<char>(b);
        Char(b, cls, &c, 1);
      }
      ++i;
      continue;
    }
    blank = false;
    uint32_t cp;
    size_t len = Decode(p + i, n - i, &cp);
    if (len == 0) {
      // One byte is skipped at a time so that decoding can restart at the next: E2 80 41 counts
      // two invalid bytes, then reads A.
      ++invalid;
      Char(0xFFFD, kWord, kReplacement, 3);
      ++i;
      continue;
    }
    char form;
    Char(cp, Classify(cp, &form), reinterpret_cast<const char *>(p + i), len);
    i += len;
  }
  ResolvePending();
  EmitToken();
  EndLine();
  sentence_ = kNone;
  out_ = nullptr;
  counter_ = nullptr;
  return invalid;
}

// A line break before a word that follows the end of a sentence, unless the
// word starts in lower case ("e.g. the").
void Normaliser::BeforeWord(uint32_t cp) {
  // The break waits until here because the next word decides it. In "It rained. We left" the full
  // stop and the space arm it and the W triggers it.
  if (sentence_ == kBreakPending) {
    bool lower = cp < 128 ? (cp >= 'a' && cp <= 'z')
                          : utf8proc_category(static_cast<utf8proc_int32_t>(cp)) == UTF8PROC_CATEGORY_LL;
    if (!lower) {
      EmitToken();
      EndLine();
    }
  }
  sentence_ = kNone;
}

// The class of a joiner or number separator that stands elsewhere.
Normaliser::Class Normaliser::PlainClass(uint32_t cp) {
  if (Terminal(cp)) return kTerminal;
  return cp == '\'' || cp == 0x2019 ? kClosing : kPunct;
}

void Normaliser::ResolvePending() {
  if (pending_ == 0) return;
  uint32_t cp = pending_cp_;
  pending_ = 0;
  unsigned char buf[4];
  size_t len = static_cast<size_t>(utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), buf));
  Punct(cp, PlainClass(cp), reinterpret_cast<const char *>(buf), len);
}

void Normaliser::Char(uint32_t cp, Class cls, const char *bytes, size_t len) {
  if (pending_ != 0) {
    // Dropped digits cannot hold a joiner in place: the hyphen of "covid-19" is then treated as
    // punctuation.
    bool digit = cls == kDigit && o_.digits != DigitMode::kDrop;
    // A number separator needs a digit next, a joiner a word character or a kept digit. In "dogs'
    // bowls" a space follows, so the apostrophe is resolved as punctuation.
    if (pending_number_ ? cls == kDigit : (cls == kWord || digit)) {
      // The joiner or separator stands between two word characters.
      if (!(pending_number_ && o_.digits == DigitMode::kFold)) {
        token_ += pending_;
        // Under kFold "10-20" thus becomes "0-0", as the digits after the joiner add a zero of
        // their own.
        digit_run_ = pending_number_;  // after a joiner, digits start a new number
      }
      pending_ = 0;
      // The separator and this digit are both swallowed, so "3.14" folds to "0".
      if (pending_number_ && o_.digits == DigitMode::kFold) return;  // same number
    } else {
      ResolvePending();
    }
  }
  switch (cls) {
    case kSpace:
    case kNewline:
      EmitToken();
      if (sentence_ == kAfterTerminal) sentence_ = kBreakPending;
      return;
    case kIgnore:
      return;
    case kWord:
      BeforeWord(cp);
      if (!token_word_) EmitToken();
      token_word_ = true;
      digit_run_ = false;
      Append(cp, bytes, len);
      return;
    case kMark:
      // A mark belongs to the character before it; one with nothing before
      // it in the token starts a word.
      if (token_word_ && !token_.empty()) {
        Append(cp, bytes, len);
        return;
      }
      if (o_.strip_accents) return;  // would vanish, and leave a joiner first in the token
      BeforeWord(cp);
      if (!token_word_) EmitToken();
      token_word_ = true;
      digit_run_ = false;
      Append(cp, bytes, len);
      return;
    case kDigit:
      BeforeWord(cp);
      // A dropped digit still separates: "mp3s" gives "mp" and "s". BeforeWord has already run, so
      // a number can open a new sentence even when it is not written.
      if (o_.digits == DigitMode::kDrop) {
        EmitToken();
        return;
      }
      if (!token_word_) EmitToken();
      token_word_ = true;
      if (o_.digits == DigitMode::kFold) {
        // The first digit of a run writes the zero: "2024" gives "0" and "mp3" gives "mp0".
        if (!digit_run_) token_ += '0';
      } else {
        Append(cp, bytes, len);
      }
      digit_run_ = true;
      return;
    case kJoiner:
    case kPunct:
    case kTerminal:
    case kClosing: {
      bool number_separator = digit_run_ && (cp == '.' || cp == ',') && o_.digits != DigitMode::kDrop;
      // The next character is needed to tell "1,000" from "1, 2". Under kKeep punctuation stays
      // inside the token anyway, so there is nothing to wait for.
      if (o_.punct != PunctMode::kKeep && token_word_ && !token_.empty() &&
          (number_separator || cls == kJoiner)) {
        pending_ = number_separator ? static_cast<char>(cp) : JoinerForm(cp);
        pending_number_ = number_separator;
        pending_cp_ = cp;
        return;
      }
      Punct(cp, cls == kJoiner ? PlainClass(cp) : cls, bytes, len);
      return;
    }
  }
}

void Normaliser::Punct(uint32_t cp, Class cls, const char *bytes, size_t len) {
  // A closing quote or bracket after the mark keeps the sentence end, while a comma cancels it, as
  // in "etc.,". Once a space has armed the break, punctuation no longer cancels it.
  if (cls == kTerminal && o_.unit == LineUnit::kSentence) {
    sentence_ = kAfterTerminal;
  } else if (cls != kClosing && sentence_ == kAfterTerminal) {
    sentence_ = kNone;
  }
  digit_run_ = false;
  switch (o_.punct) {
    case PunctMode::kDrop:
      EmitToken();
      return;
    case PunctMode::kKeep:
      token_word_ = true;
      Append(cp, bytes, len);
      return;
    case PunctMode::kSplit:
      // A run of one punctuation character is one token ("...", "--").
      if (token_word_ || punct_run_ != cp) EmitToken();
      token_word_ = false;
      punct_run_ = cp;
      Append(cp, bytes, len);
      return;
  }
}

void Normaliser::Append(uint32_t cp, const char *bytes, size_t len) {
  if (cp < 128) {
    char c = static_cast<char>(cp);
    // ASCII letters are lowered here, so a pure ASCII token needs no Transform.
    if (o_.case_mode != CaseMode::kKeep && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    token_ += c;
    return;
  }
  token_.append(bytes, len);
  // The whole token is transformed later, since composition can join characters appended one by
  // one: e and U+0301 become U+00E9.
  token_ascii_ = false;
}

// Unicode normalisation of a token with non-ASCII characters: canonical
// composition (NFC), lower case or full case folding, accents removed on
// request.
void Normaliser::Transform() {
  utf8proc_option_t options = static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE);
  if (o_.case_mode == CaseMode::kFold)
    options = static_cast<utf8proc_option_t>(options | UTF8PROC_CASEFOLD | UTF8PROC_COMPAT);
  if (o_.strip_accents) options = static_cast<utf8proc_option_t>(options | UTF8PROC_STRIPMARK);
  utf8proc_custom_func custom = o_.case_mode == CaseMode::kLower ? ToLower : nullptr;
  const auto *src = reinterpret_cast<const utf8proc_uint8_t *>(token_.data());
  auto size = static_cast<utf8proc_ssize_t>(token_.size());
  // Twice the bytes plus 16 is a first guess; the call returns the length it needs, and the loop
  // repeats with that if the guess was short.
  if (wide_.size() < token_.size() * 2 + 16) wide_.resize(token_.size() * 2 + 16);
  utf8proc_ssize_t n;
  for (;;) {
    n = utf8proc_decompose_custom(src, size, wide_.data(), static_cast<utf8proc_ssize_t>(wide_.size()), options,
                                  custom, nullptr);
    if (n < 0) return;  // cannot happen for valid UTF-8: keep the token as it is
    if (static_cast<size_t>(n) <= wide_.size()) break;
    wide_.resize(static_cast<size_t>(n));
  }
  n = utf8proc_normalize_utf32(wide_.data(), n, options);
  if (n < 0) return;
  // src points into token_, so it is cleared once its characters are in wide_; the early returns
  // above leave it intact.
  token_.clear();
  for (utf8proc_ssize_t i = 0; i < n; i++) {
    int32_t c = wide_[static_cast<size_t>(i)];
    // Compatibility forms may hold spaces (U+00A8 is a space and a mark,
    // U+FDFA four words): they separate tokens here too.
    utf8proc_category_t cat = utf8proc_category(c);
    if (c < 0x20 || cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP ||
        cat == UTF8PROC_CATEGORY_CC) {
      // No token holds a space before this, so EmitToken can take each one as a split point.
      token_ += ' ';
      continue;
    }
    utf8proc_uint8_t buf[4];
    utf8proc_ssize_t len = utf8proc_encode_char(c, buf);
    token_.append(reinterpret_cast<const char *>(buf), static_cast<size_t>(len));
  }
}

void Normaliser::EmitToken() {
  if (token_.empty()) return;
  bool transformed = !token_ascii_;
  if (transformed) Transform();
  token_ascii_ = true;
  token_word_ = false;
  punct_run_ = 0;
  digit_run_ = false;
  if (!transformed) {
    Write(token_);
  } else {
    // Empty when only stripped marks; several pieces when a compatibility
    // form held spaces.
    std::string_view rest(token_);
    while (!rest.empty()) {
      size_t space = rest.find(' ');
      // A space at position 0 marks an empty piece, which is skipped, so two spaces in a row do
      // not write an empty token.
      if (space != 0) Write(rest.substr(0, space));
      if (space == std::string_view::npos) break;
      rest.remove_prefix(space + 1);
    }
  }
  token_.clear();
}

void Normaliser::Write(std::string_view token) {
  // The break comes before the token that would exceed the limit: at 1000 the 1001st opens a new
  // line. No pair spans the two, because LineEnd forgets the previous token.
  if (o_.max_line > 0 && line_tokens_ >= o_.max_line) EndLine();
  if (line_tokens_ > 0) *out_ += ' ';
  size_t start = out_->size();
  *out_ += token;
  // The view is taken after appending, which may move the buffer, and starts past the separating
  // space.
  counter_->Token(std::string_view(*out_).substr(start));
  ++line_tokens_;
}

void Normaliser::EndLine() {
  // Without tokens nothing is written or counted, which keeps empty lines out.
  if (line_tokens_ == 0) return;
  *out_ += '\n';
  counter_->LineEnd();
  line_tokens_ = 0;
}

}  // namespace tamarisk
