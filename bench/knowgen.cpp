// Knowledge files with a real lexicon's skew for any corpus vocabulary.
//
//   knowgen WORDNET_DIR VOCAB_FILE OUT_DIR
//
// Reads the WordNet data and index files (Debian's wordnet-base installs
// them in /usr/share/wordnet), collects for every one-word lemma its
// synonyms (the other lemmas of its synsets), its antonyms (the lexical
// antonym pointers) and the triplets whose tail it is, over ten relations
// between synsets, and ranks the lemmas by how often their senses were seen
// in WordNet's tagged texts (then by their number of senses). The lemma of
// rank r then stands for the vocabulary word of rank r (the vocabulary file
// as the trainer writes it, its first line the sentence end), so a frequent
// corpus word gets the many entries a frequent English word has. Writes
// syn.txt, ant.txt and tri.txt into OUT_DIR; lemmas ranked beyond the
// vocabulary are left out, with their entries.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

struct Pointer {
  std::string symbol;
  std::string target;  // pos letter + offset
  int source_word;     // 0: the whole synset
  int target_word;
};

struct Synset {
  std::vector<std::string> words;  // every lemma, "" for those left out
  std::vector<Pointer> pointers;
};

// The ten relations between synsets that become triplets, by pointer symbol.
const std::map<std::string, std::string> kRelations = {
    {"@", "hypernym"},        {"~", "hyponym"},       {"#m", "member_holonym"}, {"%m", "member_meronym"},
    {"#p", "part_holonym"},   {"%p", "part_meronym"}, {"&", "similar_to"},      {"+", "derivation"},
    {"=", "attribute"},       {"^", "also_see"},
};

// A lemma as a corpus token: lower case, adjective markers such as "(a)"
// dropped; "" for multi-word lemmas, which a corpus of single tokens never
// holds.
std::string Lemma(std::string w) {
  size_t paren = w.find('(');
  if (paren != std::string::npos) w.resize(paren);
  if (w.find('_') != std::string::npos || w.empty()) return "";
  for (char &c : w) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return w;
}

void ReadData(const std::string &path, char pos, std::unordered_map<std::string, Synset> &synsets) {
  std::ifstream in(path);
  if (!in) {
    std::cerr << "knowgen: cannot read " << path << "\n";
    exit(1);
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ' ') continue;  // licence header
    std::istringstream s(line.substr(0, line.find(" | ")));
    std::string offset, lexfile, type, count_hex;
    s >> offset >> lexfile >> type >> count_hex;
    Synset syn;
    int words = static_cast<int>(std::stoul(count_hex, nullptr, 16));
    for (int i = 0; i < words; i++) {
      std::string w, lexid;
      s >> w >> lexid;
      syn.words.push_back(Lemma(w));
    }
    int pointers = 0;
    s >> pointers;
    for (int i = 0; i < pointers; i++) {
      std::string symbol, target, tpos, st;
      s >> symbol >> target >> tpos >> st;
      if (st.size() != 4) break;
      char tp = tpos[0] == 's' ? 'a' : tpos[0];  // satellites share the adjective file
      syn.pointers.push_back(
          {symbol, std::string(1, tp) + target, std::stoi(st.substr(0, 2), nullptr, 16), std::stoi(st.substr(2), nullptr, 16)});
    }
    synsets[std::string(1, pos) + offset] = std::move(syn);
  }
}

// Seen-in-texts counts and sense counts of every lemma from the index files.
void ReadIndex(const std::string &path, std::map<std::string, std::pair<long long, long long>> &weight) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ' ') continue;
    std::istringstream s(line);
    std::string lemma, pos;
    long long synsets = 0, pointer_count = 0;
    s >> lemma >> pos >> synsets >> pointer_count;
    for (long long i = 0; i < pointer_count; i++) {
      std::string skip;
      s >> skip;
    }
    long long senses = 0, tagged = 0;
    s >> senses >> tagged;
    std::string w = Lemma(lemma);
    if (w.empty()) continue;
    weight[w].first += tagged;
    weight[w].second += synsets;
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4 && argc != 5) {
    std::cerr << "usage: knowgen WORDNET_DIR VOCAB_FILE OUT_DIR [SKIP]\n";
    return 1;
  }
  const size_t skip = argc == 5 ? std::stoul(argv[4]) : 0;
  const std::string dir = argv[1];
  const std::pair<const char *, char> kPos[] = {{"noun", 'n'}, {"verb", 'v'}, {"adj", 'a'}, {"adv", 'r'}};
  std::unordered_map<std::string, Synset> synsets;
  std::map<std::string, std::pair<long long, long long>> weight;
  for (const auto &[name, pos] : kPos) {
    ReadData(dir + "/data." + name, pos, synsets);
    ReadIndex(dir + "/index." + name, weight);
  }

  std::set<std::pair<std::string, std::string>> syn, ant;
  std::set<std::tuple<std::string, std::string, std::string>> tri;  // (tail, relation, head)
  for (const auto &[key, s] : synsets) {
    for (const std::string &a : s.words) {
      for (const std::string &b : s.words) {
        if (!a.empty() && !b.empty() && a != b) syn.insert({a, b});
      }
    }
    for (const Pointer &p : s.pointers) {
      auto target = synsets.find(p.target);
      if (target == synsets.end()) continue;
      const std::vector<std::string> &tw = target->second.words;
      if (p.symbol == "!") {
        if (p.source_word < 1 || p.target_word < 1) continue;
        if (p.source_word > static_cast<int>(s.words.size()) || p.target_word > static_cast<int>(tw.size())) continue;
        const std::string &a = s.words[p.source_word - 1], &b = tw[p.target_word - 1];
        if (!a.empty() && !b.empty()) ant.insert({a, b});
        continue;
      }
      auto rel = kRelations.find(p.symbol);
      if (rel == kRelations.end()) continue;
      // Head: this synset's lemma (or the pointer's own word); tail: the
      // target's.
      for (size_t i = 0; i < s.words.size(); i++) {
        if (p.source_word != 0 && static_cast<int>(i) + 1 != p.source_word) continue;
        for (size_t j = 0; j < tw.size(); j++) {
          if (p.target_word != 0 && static_cast<int>(j) + 1 != p.target_word) continue;
          if (!s.words[i].empty() && !tw[j].empty() && s.words[i] != tw[j]) {
            tri.insert({tw[j], rel->second, s.words[i]});
          }
        }
      }
    }
  }

  // Lemmas by rank: most often seen senses first, then most senses.
  std::vector<std::string> lemmas;
  for (const auto &entry : weight) lemmas.push_back(entry.first);
  std::stable_sort(lemmas.begin(), lemmas.end(), [&](const std::string &a, const std::string &b) {
    return weight[a] > weight[b];
  });

  std::vector<std::string> vocab;
  {
    std::ifstream in(argv[2]);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
      if (first) {
        first = false;
        continue;
      }
      vocab.push_back(line.substr(0, line.find(' ')));
    }
  }
  std::unordered_map<std::string, std::string> as_word;
  for (size_t r = 0; r < lemmas.size() && r + skip < vocab.size(); r++) as_word[lemmas[r]] = vocab[r + skip];
  auto mapped = [&](const std::string &lemma, std::string &out) {
    auto it = as_word.find(lemma);
    if (it == as_word.end()) return false;
    out = it->second;
    return true;
  };

  const std::string out = argv[3];
  FILE *fs = fopen((out + "/syn.txt").c_str(), "w");
  FILE *fa = fopen((out + "/ant.txt").c_str(), "w");
  FILE *ft = fopen((out + "/tri.txt").c_str(), "w");
  if (fs == nullptr || fa == nullptr || ft == nullptr) {
    std::cerr << "knowgen: cannot write into " << out << "\n";
    return 1;
  }
  long long ns = 0, na = 0, nt = 0;
  std::string a, b, c;
  for (const auto &[x, y] : syn) {
    if (mapped(x, a) && mapped(y, b)) fprintf(fs, "%s\t%s\n", a.c_str(), b.c_str()), ns++;
  }
  for (const auto &[x, y] : ant) {
    if (mapped(x, a) && mapped(y, b)) fprintf(fa, "%s\t%s\n", a.c_str(), b.c_str()), na++;
  }
  for (const auto &[tail, rel, head] : tri) {
    if (mapped(head, a) && mapped(tail, c)) fprintf(ft, "%s\t%s\t%s\n", a.c_str(), rel.c_str(), c.c_str()), nt++;
  }
  fclose(fs);
  fclose(fa);
  fclose(ft);
  fprintf(stderr, "knowgen: %zu ranked lemmas over %zu vocabulary words: %lld synonym, %lld antonym, %lld triplet lines\n",
          lemmas.size(), vocab.size(), ns, na, nt);
  return 0;
}
