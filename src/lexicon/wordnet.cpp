/*
 * Loads the data and index files of a WordNet directory and checks them for consistency.
 * ReadWordnet stores the synsets under part of speech and offset, and checks the pointers after
 * all four files are in, since a pointer may lead forward or into another file. ReadWordnetSenses
 * loads the sense lists that Rank searches, and CheckSenses compares these with the synsets. The
 * line parsers return false with an error text for a bad line and false with an empty text for a
 * header line; ReadFiles turns a text into a LexiconError with path and line number.
 */
#include "lexicon/wordnet.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace tamarisk {

// The offset fills the low 32 bits and the letter the bits above: 'n' and 1740 give 0x6e000006cc.
// The letter is needed because offsets of different files can coincide.
uint64_t SynsetKey(char pos, uint32_t offset) {
  return (static_cast<uint64_t>(static_cast<unsigned char>(pos)) << 32) | offset;
}

// Expects the letter of the file, so 's' must already be mapped to 'a'. The result points into
// synsets and is invalid once that vector grows.
const WordnetSynset *WordnetDatabase::Find(char pos, uint32_t offset) const {
  auto it = by_key.find(SynsetKey(pos, offset));
  return it == by_key.end() ? nullptr : &synsets[it->second];
}

namespace {

// Splits at single spaces, as the files are written; empty fields from
// doubled spaces are skipped rather than rejected.
std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    size_t j = i;
    while (j < line.size() && line[j] != ' ') ++j;
    // The bar itself is kept as the last field, so that ParseSynsetLine can check that the counted
    // fields end exactly there.
    out.emplace_back(line, i, j - i);
    // The gloss is free text: nothing after its bar is parsed.
    if (out.back() == "|") break;
    i = j;
  }
  return out;
}

// Takes bare digits, with no sign or prefix: "0e" in base 16 is 14. Ten digits stay below 2^40
// even in base 16, so v cannot wrap before the test against limit. *value is left alone on
// failure.
bool ParseNumber(const std::string &s, int base, uint64_t limit, uint64_t *value) {
  if (s.empty() || s.size() > 10) return false;
  uint64_t v = 0;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * base + d;
  }
  if (v > limit) return false;
  *value = v;
  return true;
}

// The output files separate fields by tabs and lines by line feeds, and a
// NUL would cut a word short: no word may hold any of these.
bool HasControl(const std::string &word) {
  // The cast matters where char is signed: bytes of UTF-8 letters would be negative there and
  // count as control characters.
  for (char c : word)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
  return false;
}

// Satellite adjectives, type 's', are stored in the adjective file.
char FileOfPos(char pos) { return pos == 's' ? 'a' : pos; }

bool IsPos(const std::string &s) { return s.size() == 1 && strchr("nvasr", s[0]) != nullptr; }

// "good(a)", "galore(ip)": the syntactic marker of an adjective is no part of
// the word.
std::string StripMarker(const std::string &word) {
  if (word.size() > 2 && word.back() == ')') {
    size_t open = word.rfind('(');
    // A word that is nothing but a parenthesis keeps its form, since stripping would leave it
    // empty.
    if (open != std::string::npos && open > 0) return word.substr(0, open);
  }
  return word;
}

}  // namespace

// Reads the fields strictly in order through the index k, so each step depends on the earlier ones
// having taken the right number of fields. *synset is written only when the whole line is good.
bool ParseSynsetLine(const std::string &line, char file_pos, WordnetSynset *synset, std::string *error) {
  error->clear();
  // Two leading spaces mark the header text of the file; error stays empty, so the caller skips
  // the line.
  if (line.compare(0, 2, "  ") == 0) return false;
  std::vector<std::string> f = Fields(line);
  auto fail = [&](const char *what) {
    *error = what;
    return false;
  };
  uint64_t v = 0;
  size_t k = 0;
  // Past the end this gives an empty string, which the number and word tests refuse, so a cut line
  // ends in an error and not in a read beyond f. The string is static because a reference to it is
  // returned.
  auto at = [&](size_t i) -> const std::string & {
    static const std::string none;
    return i < f.size() ? f[i] : none;
  };
  WordnetSynset s;
  s.file_pos = file_pos;
  if (!ParseNumber(at(k++), 10, UINT32_MAX, &v)) return fail("bad synset offset");
  s.offset = static_cast<uint32_t>(v);
  if (!ParseNumber(at(k++), 10, 99, &v)) return fail("bad lexicographer file number");
  const std::string &type = at(k++);
  // An 's' line is accepted in the adjective file, and s.type keeps the 's', which the search for
  // indirect antonyms depends on.
  if (!IsPos(type) || FileOfPos(type[0]) != file_pos) return fail("bad synset type");
  s.type = type[0];
  // The word count is hexadecimal, "0a" being ten words, while the pointer count further on is
  // decimal.
  if (!ParseNumber(at(k++), 16, 255, &v) || v == 0) return fail("bad word count");
  size_t words = v;
  for (size_t w = 0; w < words; ++w) {
    const std::string &word = at(k++);
    if (word.empty() || word == "|") return fail("fewer words than the word count");
    if (HasControl(word)) return fail("control character in a word");
    s.words.push_back(StripMarker(word));
    if (!ParseNumber(at(k++), 16, 15, &v)) return fail("bad lex_id");
  }
  if (!ParseNumber(at(k++), 10, 999, &v)) return fail("bad pointer count");
  size_t pointers = v;
  for (size_t p = 0; p < pointers; ++p) {
    WordnetPointer ptr;
    ptr.symbol = at(k++);
    if (ptr.symbol.empty() || ptr.symbol == "|") return fail("fewer pointers than the pointer count");
    if (!ParseNumber(at(k++), 10, UINT32_MAX, &v)) return fail("bad pointer offset");
    ptr.offset = static_cast<uint32_t>(v);
    const std::string &pos = at(k++);
    if (!IsPos(pos)) return fail("bad pointer part of speech");
    ptr.pos = FileOfPos(pos[0]);
    const std::string &st = at(k++);
    if (st.size() != 4 || !ParseNumber(st, 16, 0xffff, &v)) return fail("bad pointer source/target");
    // Two hex digits each: "0102" links word 1 here to word 2 there, and "0000" links the whole
    // synsets.
    ptr.source = static_cast<int>(v >> 8);
    ptr.target = static_cast<int>(v & 0xff);
    if ((ptr.source == 0) != (ptr.target == 0)) return fail("pointer source/target half zero");
    // The target number cannot be checked yet, as its synset may not be loaded; ReadWordnet does
    // that.
    if (static_cast<size_t>(ptr.source) > words) return fail("pointer source word beyond the word count");
    s.pointers.push_back(ptr);
  }
  // Verb frames are checked for form but not stored. The bar is looked at without moving k, so a
  // verb without frames still meets the test below.
  if (file_pos == 'v' && at(k) != "|") {
    if (!ParseNumber(at(k++), 10, 99, &v)) return fail("bad verb frame count");
    size_t frames = v;
    for (size_t i = 0; i < frames; ++i) {
      if (at(k++) != "+") return fail("bad verb frame");
      if (!ParseNumber(at(k++), 10, 99, &v) || !ParseNumber(at(k++), 16, 255, &v)) return fail("bad verb frame");
    }
  }
  // A count that is too small leaves a field unread, which shows up here.
  if (at(k) != "|") return fail("no gloss bar after the pointers");
  *synset = std::move(s);
  return true;
}

namespace {

const struct {
  const char *name;  // without the "data." or "index." in front
  char pos;
} kFiles[] = {{"noun", 'n'}, {"verb", 'v'}, {"adj", 'a'}, {"adv", 'r'}};

void CheckDirectory(const std::string &dir) {
  struct stat st;
  if (stat(dir.c_str(), &st) != 0)
    throw LexiconError("no WordNet database at " + dir + ": " + strerror(errno));
  if (!S_ISDIR(st.st_mode)) throw LexiconError("WordNet database " + dir + " is not a directory");
}

// Calls parse(line, file pos, byte offset of the line) for every line of
// the four files named prefix.noun, ...; parse returns an error text, empty
// for a good line. The offset counts lines without a CR before the line
// feed, so that a copy with CRLF line ends reads as the original.
template <typename F>
void ReadFiles(const std::string &dir, const char *prefix, F parse) {
  for (const auto &file : kFiles) {
    std::string path = dir + "/" + prefix + file.name;
    // A device or a FIFO would be read without end (/dev/zero is one line
    // that never ends); only what can be read whole is taken.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) throw LexiconError(path + ": not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw LexiconError("cannot read " + path + ": " + strerror(errno));
    std::string line;
    long long number = 0, records = 0;
    uint64_t offset = 0;
    while (std::getline(in, line)) {
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const uint64_t at = offset;
      // The 1 is the line feed: a line of 100 bytes at offset 0 puts the next at 101. Header lines
      // count too, since synset offsets are measured from the start of the file.
      offset += line.size() + 1;
      std::string error = parse(line, file.pos, at);
      if (!error.empty()) throw LexiconError(path + ":" + std::to_string(number) + ": " + error);
      if (line.compare(0, 2, "  ") != 0) ++records;
    }
    if (in.bad()) throw LexiconError("read error on " + path);
    // An empty or cut file would leave out a whole part of speech.
    if (records == 0) throw LexiconError(path + " holds no records");
  }
}

}  // namespace

WordnetDatabase ReadWordnet(const std::string &dir) {
  CheckDirectory(dir);
  WordnetDatabase db;
  ReadFiles(dir, "data.", [&db](const std::string &line, char pos, uint64_t at) -> std::string {
    WordnetSynset s;
    std::string error;
    if (!ParseSynsetLine(line, pos, &s, &error)) return error;
    // The index stored is the size before the push_back below, so nothing may be added to synsets
    // in between.
    if (!db.by_key.emplace(SynsetKey(pos, s.offset), db.synsets.size()).second) return "synset offset given twice";
    // A synset's offset is the byte offset of its line: a line deleted or
    // cut before it shows as a difference.
    if (s.offset != at)
      return "synset " + std::to_string(s.offset) + " is at byte " + std::to_string(at) +
             ": a line before it is missing or changed (offsets are byte offsets)";
    db.synsets.push_back(std::move(s));
    return "";
  });
  for (const WordnetSynset &s : db.synsets) {
    for (const WordnetPointer &p : s.pointers) {
      const WordnetSynset *t = db.Find(p.pos, p.offset);
      std::string where;
      for (const auto &file : kFiles)
        if (file.pos == s.file_pos) where = dir + "/data." + file.name + ": synset " + std::to_string(s.offset);
      if (t == nullptr) throw LexiconError(where + ": pointer to missing synset " + std::to_string(p.offset));
      // Numbers count from 1, so a target equal to the size is the last word, and 0, the whole
      // synset, passes.
      if (static_cast<size_t>(p.target) > t->words.size())
        throw LexiconError(where + ": pointer to word " + std::to_string(p.target) + " of a smaller synset");
    }
  }
  return db;
}

// Gives the place of the synset in the lemma's list, counted from 1, or 0 when it is not there.
// The list 5, 9 gives offset 9 the rank 2. The lemma must come in lower case, as no folding is
// done here.
int WordnetSenses::Rank(char file_pos, const std::string &lower_lemma, uint32_t offset) const {
  auto it = by_lemma.find(std::string(1, file_pos) + " " + lower_lemma);
  if (it == by_lemma.end()) return 0;
  for (size_t i = 0; i < it->second.size(); ++i)
    if (it->second[i] == offset) return static_cast<int>(i + 1);
  return 0;
}

bool ParseIndexLine(const std::string &line, char file_pos, std::string *lemma, std::vector<uint32_t> *offsets,
                    std::string *error) {
  error->clear();
  if (line.compare(0, 2, "  ") == 0) return false;
  std::vector<std::string> f = Fields(line);
  auto fail = [&](const char *what) {
    *error = what;
    return false;
  };
  uint64_t synsets = 0, pointers = 0, v = 0;
  if (f.size() < 6 || f[0] == "|") return fail("too few fields for an index line");
  if (f[1].size() != 1 || FileOfPos(f[1][0]) != file_pos) return fail("bad part of speech");
  if (!ParseNumber(f[2], 10, 9999, &synsets) || synsets == 0) return fail("bad synset count");
  if (!ParseNumber(f[3], 10, 99, &pointers)) return fail("bad pointer count");
  // Pointer symbols, sense_cnt and tagsense_cnt, then the offsets.
  if (f.size() != 4 + pointers + 2 + synsets) return fail("field count does not match the counts");
  offsets->clear();
  for (size_t i = 4 + pointers + 2; i < f.size(); ++i) {
    if (!ParseNumber(f[i], 10, UINT32_MAX, &v)) return fail("bad synset offset");
    offsets->push_back(static_cast<uint32_t>(v));
  }
  if (HasControl(f[0])) return fail("control character in the lemma");
  *lemma = f[0];
  return true;
}

WordnetSenses ReadWordnetSenses(const std::string &dir) {
  CheckDirectory(dir);
  WordnetSenses senses;
  ReadFiles(dir, "index.", [&senses](const std::string &line, char pos, uint64_t) -> std::string {
    std::string lemma, error;
    std::vector<uint32_t> offsets;
    if (!ParseIndexLine(line, pos, &lemma, &offsets, &error)) return error;
    // The order of the offsets is kept, since it is the rank. A lemma repeated in the same file
    // replaces the earlier list.
    senses.by_lemma[std::string(1, pos) + " " + lemma] = std::move(offsets);
    return "";
  });
  return senses;
}

// Checks both directions: first that each listed synset exists and names the lemma, then that each
// word of each synset is listed.
void CheckSenses(const WordnetDatabase &db, const WordnetSenses &senses, const std::string &dir) {
  auto file_of = [&](char pos) {
    for (const auto &file : kFiles)
      if (file.pos == pos) return dir + "/index." + file.name;
    return dir;
  };
  auto lower = [](std::string w) {
    for (char &c : w)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return w;
  };
  for (const auto &[key, offsets] : senses.by_lemma) {
    const char pos = key[0];
    // Skips the part of speech and the space that ReadWordnetSenses put in front.
    const std::string lemma = key.substr(2);
    for (uint32_t offset : offsets) {
      const WordnetSynset *s = db.Find(pos, offset);
      bool named = false;
      for (const std::string &w : s != nullptr ? s->words : std::vector<std::string>())
        named = named || lower(w) == lemma;
      if (!named)
        throw LexiconError(file_of(pos) + ": " + lemma + " lists synset " + std::to_string(offset) +
                           (s == nullptr ? ", which the data file does not hold" : ", which does not name it"));
    }
  }
  for (const WordnetSynset &s : db.synsets) {
    for (const std::string &w : s.words) {
      // A word left unlisted would have rank 0, and a build with a sense limit would drop it
      // without a message.
      if (senses.Rank(s.file_pos, lower(w), s.offset) == 0)
        throw LexiconError(file_of(s.file_pos) + ": no sense of " + lower(w) + " in synset " +
                           std::to_string(s.offset) + ": the index is cut or belongs to another database");
    }
  }
}

}  // namespace tamarisk
