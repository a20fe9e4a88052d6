/*
 * Builds synonym pairs, antonym pairs and relation triplets from a loaded WordNet database and
 * writes them as tab-separated lines. BuildLexicon normalises each lemma first, leaving "" in the
 * place of a dropped word, then walks the synsets and their pointers into ordered sets, which
 * remove duplicates and fix the output order. Pointers are followed without a null test, so the
 * database must have passed the checks of ReadWordnet. Relation lists, vocabulary files and
 * held-out splits are handled by separate functions that share no state with the build.
 */
#include "lexicon/lexicon.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "base/random.h"
#include "tool/options.h"
#include "tool/text.h"

namespace tamarisk {

const std::vector<WordnetRelation> &WordnetRelations() {
  // The default set is the relations that say what a word means: kinds,
  // instances, parts and members, and the verb and adjective links. Left out
  // are the antonyms (they have a file of their own), the links between
  // forms of one stem (derivation, participle, pertainym), which the corpus
  // already shows through shared contexts, and the topic, region and usage
  // domains, which tag rather than relate.
  static const std::vector<WordnetRelation> kRelations = {
      {"@", "hypernym", true},
      {"~", "hyponym", true},
      {"@i", "instance_hypernym", true},
      {"~i", "instance_hyponym", true},
      {"#m", "member_holonym", true},
      {"%m", "member_meronym", true},
      {"#p", "part_holonym", true},
      {"%p", "part_meronym", true},
      {"#s", "substance_holonym", true},
      {"%s", "substance_meronym", true},
      {"=", "attribute", true},
      {"*", "entailment", true},
      {">", "cause", true},
      {"$", "verb_group", true},
      {"&", "similar_to", true},
      {"^", "also_see", true},
      {"+", "derivation", false},
      {"<", "participle", false},
      {"\\", "pertainym", false},
      {";c", "domain_topic", false},
      {"-c", "topic_member", false},
      {";r", "domain_region", false},
      {"-r", "region_member", false},
      {";u", "domain_usage", false},
      {"-u", "usage_member", false},
      {"!", "antonym", false},
  };
  return kRelations;
}

// Compares whole symbols, so "@" does not answer for "@i". The result points into the static table
// and stays valid for the whole run.
const char *RelationName(const std::string &symbol) {
  for (const WordnetRelation &r : WordnetRelations())
    if (symbol == r.symbol) return r.name;
  return nullptr;
}

// The result is a union: "default,antonym" gives the default set plus antonym, and a repeated name
// changes nothing. Empty items are skipped, so "" gives an empty set, with which no triplets are
// made.
std::set<std::string> ParseRelationList(const std::string &list) {
  std::set<std::string> out;
  size_t i = 0;
  // For "a," the second round starts at i = 2, the size: the item is empty, and i becomes 3, which
  // ends the loop.
  while (i <= list.size()) {
    size_t j = list.find(',', i);
    if (j == std::string::npos) j = list.size();
    std::string name = list.substr(i, j - i);
    i = j + 1;
    if (name.empty()) continue;
    bool known = false;
    for (const WordnetRelation &r : WordnetRelations()) {
      // The scan goes on after a match, because "all" and "default" take many rows.
      if (name == "all" || (name == "default" && r.by_default) || name == r.name) {
        out.insert(r.name);
        known = true;
      }
    }
    if (!known) {
      std::string names;
      for (const WordnetRelation &r : WordnetRelations()) names += std::string(" ") + r.name;
      throw LexiconError("unknown relation '" + name + "'; known: all default" + names);
    }
  }
  return out;
}

namespace {

std::string Lower(std::string w) {
  for (char &c : w)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return w;
}

}  // namespace

// Lower-casing comes before the lookup, so with o.lower set a vocabulary entry that has capitals
// matches nothing.
std::string LexiconWord(const std::string &lemma, const LexiconOptions &o) {
  if (!o.multiword && lemma.find('_') != std::string::npos) return "";
  std::string w = o.lower ? Lower(lemma) : lemma;
  if (o.vocabulary != nullptr && o.vocabulary->count(w) == 0) return "";
  return w;
}

namespace {

// Adds the sense limit to LexiconWord. The lemma is lower-cased for Rank whatever o.lower says,
// since the lookup expects lower case. With max_senses 2, a lemma whose third sense is this synset
// is dropped here but kept in its first two; rank 0, not listed, drops it too.
std::string Normalise(const std::string &lemma, const WordnetSynset &s, const LexiconOptions &o) {
  std::string w = LexiconWord(lemma, o);
  if (!w.empty() && o.senses != nullptr && o.max_senses > 0) {
    int rank = o.senses->Rank(s.file_pos, Lower(lemma), s.offset);
    if (rank == 0 || rank > o.max_senses) return "";
  }
  return w;
}

// Holds references to the database and options, which must outlive it. The constructor fills words
// in parallel with db.synsets, and Run relies on that.
struct Builder {
  const WordnetDatabase &db;
  const LexiconOptions &options;
  // Normalised words of every synset, in the synset's word order ("" =
  // dropped), so that lexical pointers can name them by number.
  std::vector<std::vector<std::string>> words;
  std::set<WordPair> synonyms, antonyms;
  std::set<Triplet> triplets;

  Builder(const WordnetDatabase &d, const LexiconOptions &o) : db(d), options(o) {
    words.reserve(db.synsets.size());
    for (const WordnetSynset &s : db.synsets) {
      std::vector<std::string> w;
      for (const std::string &lemma : s.words) w.push_back(Normalise(lemma, s, options));
      words.push_back(std::move(w));
    }
  }

  // The index comes from the address of s, so s must be an element of db.synsets, not a copy.
  const std::vector<std::string> &WordsOf(const WordnetSynset &s) const { return words[&s - db.synsets.data()]; }

  // The word pairs a pointer links: one pair for a lexical pointer, every
  // word of one synset with every word of the other for a semantic one.
  template <typename F>
  void ForPointerPairs(const WordnetSynset &s, const WordnetPointer &p, F f) const {
    const WordnetSynset &t = *db.Find(p.pos, p.offset);
    const std::vector<std::string> &from = WordsOf(s), &to = WordsOf(t);
    for (size_t i = 0; i < from.size(); ++i) {
      // Word numbers count from 1, and 0 stands for the whole synset: source 2 picks from[1],
      // while 0 and 0 between synsets of two and three words give up to six pairs.
      if (p.source != 0 && i + 1 != static_cast<size_t>(p.source)) continue;
      for (size_t j = 0; j < to.size(); ++j) {
        if (p.target != 0 && j + 1 != static_cast<size_t>(p.target)) continue;
        if (!from[i].empty() && !to[j].empty() && from[i] != to[j]) f(from[i], to[j]);
      }
    }
  }

  // Puts the smaller word first, so a pair met from both sides is stored once.
  static void AddPair(std::set<WordPair> &set, const std::string &a, const std::string &b) {
    set.insert(a < b ? WordPair(a, b) : WordPair(b, a));
  }

  void Run() {
    for (const WordnetSynset &s : db.synsets) {
      const std::vector<std::string> &w = WordsOf(s);
      for (size_t i = 0; i < w.size(); ++i)
        for (size_t j = i + 1; j < w.size(); ++j)
          if (!w[i].empty() && !w[j].empty() && w[i] != w[j]) AddPair(synonyms, w[i], w[j]);
      for (const WordnetPointer &p : s.pointers) {
        if (p.symbol == "!") {
          ForPointerPairs(s, p, [&](const std::string &a, const std::string &b) { AddPair(antonyms, a, b); });
        } else if (p.symbol == "&" && s.type == 's' && options.indirect_antonyms) {
          // A satellite is opposed to what its head's words are opposed to.
          // Whether the head's own words are kept does not matter.
          const WordnetSynset &head = *db.Find(p.pos, p.offset);
          // The head's antonym pointers count whichever head word they start from, so q.source is
          // not tested. The target number still holds: if it is 1, the satellite's words are
          // paired with the first opposed word alone.
          for (const WordnetPointer &q : head.pointers) {
            if (q.symbol != "!") continue;
            const std::vector<std::string> &opposed = WordsOf(*db.Find(q.pos, q.offset));
            for (size_t j = 0; j < opposed.size(); ++j) {
              if (q.target != 0 && j + 1 != static_cast<size_t>(q.target)) continue;
              for (const std::string &a : WordsOf(s))
                if (!a.empty() && !opposed[j].empty() && a != opposed[j]) AddPair(antonyms, a, opposed[j]);
            }
          }
        }
        // Runs for antonym and similar_to pointers as well, so they also give triplets when their
        // names are asked for.
        const char *name = RelationName(p.symbol);
        if (name != nullptr && options.relations.count(name) != 0)
          ForPointerPairs(s, p, [&](const std::string &a, const std::string &b) { triplets.insert({a, name, b}); });
      }
    }
  }
};

}  // namespace

Lexicon BuildLexicon(const WordnetDatabase &db, const LexiconOptions &options) {
  Builder b(db, options);
  b.Run();
  Lexicon lex;
  for (const WordPair &p : b.synonyms) {
    // Both sets hold pairs ordered by AddPair, so one lookup finds the antonym whichever way round
    // it was met.
    if (b.antonyms.count(p))
      ++lex.synonyms_also_antonyms;
    else
      lex.synonyms.push_back(p);
  }
  lex.antonyms.assign(b.antonyms.begin(), b.antonyms.end());
  lex.triplets.assign(b.triplets.begin(), b.triplets.end());
  return lex;
}

std::vector<std::string> ReadVocabularyWords(tool::Sink &sink, const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw LexiconError("cannot read vocabulary " + path + ": " + strerror(errno));
  std::vector<std::string> words;
  std::string line;
  long long number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (number == 1 && tool::HasByteOrderMark(line)) {
      line.erase(0, 3);
      sink.Warning(path + ": a UTF-8 byte-order mark at the start, skipped");
    }
    size_t space = line.find(' ');
    // A line such as "the 12" passes. A tab before the space, a second space or an empty line
    // fails; find gives npos, larger than any position, when there is no tab.
    bool ok = space != std::string::npos && space > 0 && space + 1 < line.size() &&
              line.find_first_not_of("0123456789", space + 1) == std::string::npos &&
              line.find('\t') > space;
    if (!ok)
      throw LexiconError(path + ":" + std::to_string(number) + ": not a 'word count' line of a vocabulary file");
    words.push_back(line.substr(0, space));
  }
  if (in.bad()) throw LexiconError("cannot read vocabulary " + path + ": " + strerror(errno));
  if (words.empty()) throw LexiconError("vocabulary " + path + " holds no words");
  return words;
}

PairSplit HoldOut(const std::vector<WordPair> &pairs, double fraction, uint64_t seed) {
  SplitMix64 rng(seed);
  size_t n = pairs.size();
  // Clamping keeps held within n, so n - i in the shuffle is at least 1. Halves round away from
  // zero: 0.25 of 10 pairs holds out 3.
  size_t held = static_cast<size_t>(std::llround(std::clamp(fraction, 0.0, 1.0) * static_cast<double>(n)));
  std::vector<size_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = i;
  // The first `held` places of a Fisher-Yates shuffle.
  for (size_t i = 0; i < held; ++i) std::swap(order[i], order[i + rng.Below(n - i)]);
  // Marking the chosen positions, rather than copying in shuffled order, keeps both halves in the
  // input's order.
  std::vector<char> out(n, 0);
  for (size_t i = 0; i < held; ++i) out[order[i]] = 1;
  PairSplit split;
  for (size_t i = 0; i < n; ++i) (out[i] ? split.held_out : split.kept).push_back(pairs[i]);
  return split;
}

// The stream's error flag stays set once a write fails, so one test after the loop is enough. Data
// still buffered can fail later, when the caller flushes or closes f.
bool WritePairs(FILE *f, const std::vector<WordPair> &pairs, bool both_directions) {
  for (const WordPair &p : pairs) {
    fprintf(f, "%s\t%s\n", p.first.c_str(), p.second.c_str());
    if (both_directions) fprintf(f, "%s\t%s\n", p.second.c_str(), p.first.c_str());
  }
  return ferror(f) == 0;
}

bool WriteTriplets(FILE *f, const std::vector<Triplet> &triplets) {
  for (const Triplet &t : triplets) fprintf(f, "%s\t%s\t%s\n", t.head.c_str(), t.relation.c_str(), t.tail.c_str());
  return ferror(f) == 0;
}

}  // namespace tamarisk
