#include "knowledge/knowledge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>

#include "base/fatal.h"
#include "base/warn.h"
#include "vocab/vocab.h"

namespace tamarisk {

namespace {


constexpr int kFieldSize = 100;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Splits `line` into its first `want` fields. A field longer than 99 bytes
// is cut to 99: no vocabulary word is that long, so a cut word never
// matches. `lengths`, when given, receives each field's uncut length.
// Returns the number of fields found (at most `want`).
int SplitFields(const char *line, char fields[][kFieldSize], int want, long long *lengths = nullptr) {
  int found = 0;
  const char *p = line;
  while (found < want) {
    while (*p && IsBlank(*p)) p++;
    if (!*p) break;
    int n = 0;
    const char *begin = p;
    while (*p && !IsBlank(*p)) {
      if (n < kFieldSize - 1) fields[found][n++] = *p;
      p++;
    }
    fields[found][n] = 0;
    if (lengths != nullptr) lengths[found] = p - begin;
    found++;
  }
  return found;
}

FILE *OpenKnowledgeFile(const char *kind, const char *name) {
  FILE *f = fopen(name, "r");
  if (f == nullptr) Fatal("ERROR: %s file not found: %s", kind, name);
  return f;
}

void CloseKnowledgeFile(FILE *f, const char *kind, const char *name) {
  if (ferror(f)) Fatal("ERROR: cannot read %s file %s: %s", kind, name, ErrorText(errno));
  fclose(f);
}

template <typename List>
void BuildIndex(std::vector<const List *> &index, const std::map<int, List> &map, long long words) {
  index.assign(words > 0 ? words : 0, nullptr);
  for (const auto &entry : map) {
    if (entry.first >= 0 && entry.first < words && !entry.second.empty()) index[entry.first] = &entry.second;
  }
}

template <typename List>
const List *Find(const std::vector<const List *> &index, long long word) {
  if (word < 0 || word >= static_cast<long long>(index.size())) return nullptr;
  return index[word];
}

}  // namespace

namespace {

// What a reader tells about a file besides its statistics line: lines that
// give nothing usable (a file in another format is otherwise silently no
// knowledge) and lines that repeat an earlier one (a repeat is trained
// again at every occurrence of its word, which may be meant as a weight or
// be a mistake; -unique-pairs 1 stores it once).
class LineReport {
 public:
  LineReport(const char *kind, const char *name, bool unique) : kind_(kind), name_(name), unique_(unique) {}

  // The next piece of a line (at most kLineBuffer - 1 bytes); strips a
  // byte-order mark from the start of the file. Returns the number of the
  // line it is on.
  long long Next(char *piece) {
    if (line_ == 1 && at_line_start_ && strncmp(piece, kByteOrderMark, 3) == 0) {
      WarnByteOrderMark(kind_, name_);
      memmove(piece, piece + 3, strlen(piece + 3) + 1);
    }
    const long long line = line_;
    const size_t length = strlen(piece);
    at_line_start_ = length > 0 && piece[length - 1] == '\n';
    if (at_line_start_) line_++;
    return line;
  }
  void Usable() {
    nonempty_++;
    usable_++;
  }
  void Unusable(long long line, const char *piece, const std::string &why) {
    nonempty_++;
    if (first_unusable_.empty()) first_unusable_ = Where(line, piece) + ": " + why;
  }
  // A usable line that repeats an earlier one.
  void Repeated(long long line, const char *piece) {
    if (repeated_++ == 0) first_repeat_ = Where(line, piece);
  }
  // Warnings on standard error, once the file is read; `what` is "pair" or
  // "triplet".
  void Finish(const char *what) const {
    if (repeated_ > 0 && unique_) {
      Warn("%s file %s: %lld %s an earlier %s and %s skipped (the first: %s)", kind_, name_.c_str(), repeated_,
           repeated_ == 1 ? "line repeats" : "lines repeat", what, repeated_ == 1 ? "is" : "are",
           first_repeat_.c_str());
    } else if (repeated_ > 0) {
      Warn("%s file %s: %lld %s an earlier %s and %s trained again (-unique-pairs 1 stores each once; the first: %s)",
           kind_, name_.c_str(), repeated_, repeated_ == 1 ? "line repeats" : "lines repeat", what,
           repeated_ == 1 ? "is" : "are", first_repeat_.c_str());
    }
    if (nonempty_ > 0 && usable_ * 100 < nonempty_) {
      Warn("%s file %s: %lld of %lld lines give a usable %s; the first that does not is %s", kind_, name_.c_str(),
           usable_, nonempty_, what, first_unusable_.c_str());
    }
  }

 private:
  static std::string Where(long long line, const char *piece) {
    std::string text(piece);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.size() > 60) text = text.substr(0, 60) + "...";
    return "line " + std::to_string(line) + " '" + text + "'";
  }
  const char *kind_;
  std::string name_;
  bool unique_;
  long long line_ = 1;
  bool at_line_start_ = true;
  long long nonempty_ = 0, usable_ = 0, repeated_ = 0;
  std::string first_unusable_, first_repeat_;
};

// Why a line with `found` fields of the `want` a line needs is unusable.
std::string TooFewFields(int found, int want, const char *field) {
  std::string why = std::to_string(found) + (found == 1 ? " field" : " fields") + " where " + std::to_string(want) +
                    " are needed";
  // One field holding a separator of another format (a CSV file).
  for (const char *separator : {",", ";", "|"}) {
    if (found == 1 && strstr(field, separator) != nullptr) {
      why += " (fields are separated by spaces or tabs, not '" + std::string(separator) + "')";
      break;
    }
  }
  return why;
}

std::string NotInVocabulary(const char *word) { return "'" + std::string(word) + "' is not in the vocabulary"; }

struct TripleHash {
  size_t operator()(const std::pair<unsigned long long, int> &k) const {
    return std::hash<unsigned long long>()(k.first * 0x9E3779B97F4A7C15ULL + static_cast<unsigned>(k.second));
  }
};

unsigned long long PairKey(int a, int b) {
  return (static_cast<unsigned long long>(static_cast<unsigned>(a)) << 32) | static_cast<unsigned>(b);
}

}  // namespace

namespace {

void ReadPairs(bool syn, const std::string &path, const Settings &st, const Vocabulary &voc, Knowledge &k) {
  const bool unique = st.unique_pairs != 0;
  const char *name = path.c_str();
  const char *label = syn ? "synonym" : "antonym";
  std::map<int, WordList> &map = syn ? k.synonyms : k.antonyms;
  FILE *f = OpenKnowledgeFile(label, name);
  // 64-bit: files of more than 2^31 lines exist.
  long long stored = 0, ignored = 0;
  char fields[2][kFieldSize];
  LineReport report(label, name, unique);
  std::unordered_set<unsigned long long> seen;
  char buf[kLineBuffer];
  while (fgets(buf, kLineBuffer, f) != nullptr) {
    const long long line = report.Next(buf);
    const int found = SplitFields(buf, fields, 2);
    if (found == 0) continue;
    if (found < 2) {
      report.Unusable(line, buf, TooFewFields(found, 2, fields[0]));
      continue;
    }
    int a = SearchVocab(voc, fields[0]);
    if (a == -1) {
      ignored++;
      report.Unusable(line, buf, NotInVocabulary(fields[0]));
      continue;
    }
    int b = SearchVocab(voc, fields[1]);
    if (b == -1) {
      report.Unusable(line, buf, NotInVocabulary(fields[1]));
      continue;
    }
    report.Usable();
    if (!seen.insert(PairKey(a, b)).second) {
      report.Repeated(line, buf);
      if (unique) continue;
    }
    map[a].push_back(b);
    stored++;
  }
  if (!st.quiet) printf("%s file total line: %lld, words: %lld, ignore words: %lld\n", syn ? "synonyms" : "antonyms", stored,
         static_cast<long long>(map.size()), ignored);
  CloseKnowledgeFile(f, label, name);
  report.Finish("pair");
  BuildIndex(syn ? k.synonym_index : k.antonym_index, map, voc.vocab_size);
}

}  // namespace

void ReadSynonyms(const std::string &path, const Settings &st, const Vocabulary &voc, Knowledge &k) {
  ReadPairs(true, path, st, voc, k);
}
void ReadAntonyms(const std::string &path, const Settings &st, const Vocabulary &voc, Knowledge &k) {
  ReadPairs(false, path, st, voc, k);
}

void ReadTriplets(const std::string &path, const Settings &st, const Vocabulary &voc, Knowledge &k) {
  const bool unique = st.unique_pairs != 0;
  const char *triplet_name = path.c_str();
  FILE *f = OpenKnowledgeFile("triplet", triplet_name);
  k.relation_num = 0;
  long long lines = 0, matched = 0;
  char fields[3][kFieldSize];
  long long lengths[3];
  LineReport report("triplet", triplet_name, unique);
  std::unordered_set<std::pair<unsigned long long, int>, TripleHash> seen;
  char buf[kLineBuffer];
  while (fgets(buf, kLineBuffer, f) != nullptr) {
    lines++;
    const long long line = report.Next(buf);
    const int found = SplitFields(buf, fields, 3, lengths);
    if (found == 0) continue;
    if (found < 3) {
      report.Unusable(line, buf, TooFewFields(found, 3, fields[0]));
      continue;
    }
    int h = SearchVocab(voc, fields[0]);
    if (h == -1) {
      report.Unusable(line, buf, NotInVocabulary(fields[0]));
      continue;
    }
    int t = SearchVocab(voc, fields[2]);
    if (t == -1) {
      report.Unusable(line, buf, NotInVocabulary(fields[2]));
      continue;
    }
    // A cut name would merge relations that differ after the cut.
    if (lengths[1] >= kFieldSize) {
      Fatal("ERROR: triplet file %s, line %lld: relation name of %lld bytes (at most %d): %s...",
            triplet_name, line, lengths[1], kFieldSize - 1, fields[1]);
    }
    report.Usable();
    auto it = k.relation2id.find(fields[1]);
    if (it == k.relation2id.end()) {
      it = k.relation2id.emplace(fields[1], k.relation_num).first;
      k.id2relation[k.relation_num] = fields[1];
      k.relation_num++;
    }
    if (!seen.insert({PairKey(t, h), it->second}).second) {
      report.Repeated(line, buf);
      if (unique) continue;
    }
    k.triplets[t].emplace_back(h, it->second);
    matched++;
  }
  if (!st.quiet) printf("triplet file total line: %lld, relation num: %d, match: %lld\n", lines, k.relation_num, matched);
  CloseKnowledgeFile(f, "triplet", triplet_name);
  report.Finish("triplet");
  BuildIndex(k.triplet_index, k.triplets, voc.vocab_size);
}

const WordList *FindSynonyms(const Knowledge &k, long long word) { return Find(k.synonym_index, word); }
const WordList *FindAntonyms(const Knowledge &k, long long word) { return Find(k.antonym_index, word); }
const TripletList *FindTriplets(const Knowledge &k, long long word) { return Find(k.triplet_index, word); }

void ResetKnowledge(Knowledge &k) { k = Knowledge{}; }

}  // namespace tamarisk
