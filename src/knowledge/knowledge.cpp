#include "knowledge/knowledge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/fatal.h"
#include "vocab/vocab.h"

namespace tamarisk {

std::map<int, WordList> synonyms;
std::map<int, WordList> antonyms;
std::map<int, TripletList> triplets;
std::map<std::string, int> relation2id;
std::map<int, std::string> id2relation;
int relation_num = 0;
int flag_triplet = 0;
int flag_synonym = 0;
int flag_antonym = 0;
char buf[kLineBuffer];

namespace {

// Flat per-word views of the maps, so that a centre word costs one array
// read instead of a tree search. Built once the vocabulary is final.
std::vector<const WordList *> synonym_index;
std::vector<const WordList *> antonym_index;
std::vector<const TripletList *> triplet_index;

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
void BuildIndex(std::vector<const List *> &index, const std::map<int, List> &map) {
  index.assign(vocab_size > 0 ? vocab_size : 0, nullptr);
  for (const auto &entry : map) {
    if (entry.first >= 0 && entry.first < vocab_size && !entry.second.empty()) index[entry.first] = &entry.second;
  }
}

template <typename List>
const List *Find(const std::vector<const List *> &index, long long word) {
  if (word < 0 || word >= static_cast<long long>(index.size())) return nullptr;
  return index[word];
}

}  // namespace

void ReadSynAntonyms(int kind) {
  const bool syn = kind == 1;
  const char *name = (syn ? synonym_file : antonym_file).c_str();
  const char *label = syn ? "synonym" : "antonym";
  std::map<int, WordList> &map = syn ? synonyms : antonyms;
  FILE *f = OpenKnowledgeFile(label, name);
  // 64-bit: files of more than 2^31 lines exist.
  long long stored = 0, ignored = 0;
  char fields[2][kFieldSize];
  while (fgets(buf, kLineBuffer, f) != nullptr) {
    if (SplitFields(buf, fields, 2) < 2) continue;
    int a = SearchVocab(fields[0]);
    if (a == -1) {
      ignored++;
      continue;
    }
    int b = SearchVocab(fields[1]);
    if (b == -1) continue;
    map[a].push_back(b);
    stored++;
  }
  printf("%s file total line: %lld, words: %lld, ignore words: %lld\n", syn ? "synonyms" : "antonyms", stored,
         static_cast<long long>(map.size()), ignored);
  CloseKnowledgeFile(f, label, name);
  BuildIndex(syn ? synonym_index : antonym_index, map);
}

void ReadTriplets() {
  FILE *f = OpenKnowledgeFile("triplet", triplet_file.c_str());
  relation_num = 0;
  long long lines = 0, matched = 0;
  long long line_of_file = 1;  // for messages; `lines` counts pieces
  char fields[3][kFieldSize];
  long long lengths[3];
  while (fgets(buf, kLineBuffer, f) != nullptr) {
    lines++;
    const long long line = line_of_file;
    const size_t piece = strlen(buf);
    if (piece > 0 && buf[piece - 1] == '\n') line_of_file++;
    if (SplitFields(buf, fields, 3, lengths) < 3) continue;
    int h = SearchVocab(fields[0]);
    if (h == -1) continue;
    int t = SearchVocab(fields[2]);
    if (t == -1) continue;
    // A cut name would merge relations that differ after the cut.
    if (lengths[1] >= kFieldSize) {
      Fatal("ERROR: triplet file %s, line %lld: relation name of %lld bytes (at most %d): %s...",
            triplet_file.c_str(), line, lengths[1], kFieldSize - 1, fields[1]);
    }
    auto it = relation2id.find(fields[1]);
    if (it == relation2id.end()) {
      it = relation2id.emplace(fields[1], relation_num).first;
      id2relation[relation_num] = fields[1];
      relation_num++;
    }
    triplets[t].emplace_back(h, it->second);
    matched++;
  }
  printf("triplet file total line: %lld, relation num: %d, match: %lld\n", lines, relation_num, matched);
  CloseKnowledgeFile(f, "triplet", triplet_file.c_str());
  BuildIndex(triplet_index, triplets);
}

const WordList *FindSynonyms(long long word) { return Find(synonym_index, word); }
const WordList *FindAntonyms(long long word) { return Find(antonym_index, word); }
const TripletList *FindTriplets(long long word) { return Find(triplet_index, word); }

void ResetKnowledge() {
  synonyms.clear();
  antonyms.clear();
  triplets.clear();
  relation2id.clear();
  id2relation.clear();
  relation_num = 0;
  flag_triplet = flag_synonym = flag_antonym = 0;
  synonym_index.clear();
  antonym_index.clear();
  triplet_index.clear();
}

}  // namespace tamarisk
