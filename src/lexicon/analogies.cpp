#include "lexicon/analogies.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <unordered_set>

#include "base/random.h"

namespace tamarisk {

WordnetExceptions ReadWordnetExceptions(const std::string &dir) {
  WordnetExceptions out;
  for (auto [name, list] : {std::pair{"noun.exc", &out.noun}, std::pair{"verb.exc", &out.verb},
                            std::pair{"adj.exc", &out.adj}}) {
    const std::string path = dir + "/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) throw LexiconError("cannot read " + path + ": " + strerror(errno));
    std::string line;
    long long number = 0;
    while (std::getline(in, line)) {
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      std::vector<std::string> words;
      size_t i = 0;
      while (i < line.size()) {
        const size_t j = std::min(line.find(' ', i), line.size());
        if (j > i) words.emplace_back(line, i, j - i);
        i = j + 1;
      }
      if (words.size() < 2) throw LexiconError(path + ":" + std::to_string(number) + ": not an 'inflected base' line");
      for (size_t b = 1; b < words.size(); ++b) list->emplace_back(words[0], words[b]);
    }
    if (in.bad()) throw LexiconError("read error on " + path);
  }
  return out;
}

namespace {

bool EndsWith(const std::string &s, const char *suffix) {
  const size_t n = strlen(suffix);
  return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
}

// Candidate pairs of one relation, each once, in a fixed order.
using Candidates = std::set<WordPair>;

void Add(Candidates &c, const std::string &a, const std::string &b) {
  if (!a.empty() && !b.empty() && a != b) c.emplace(a, b);
}

// The pairs of a semantic or lexical pointer from synset s, first word
// from s: one pair for a lexical pointer, every word with every word for a
// semantic one.
void PointerPairs(const WordnetDatabase &db, const WordnetSynset &s, const WordnetPointer &p,
                  const LexiconOptions &o, Candidates &out, bool reverse = false) {
  const WordnetSynset &t = *db.Find(p.pos, p.offset);
  for (size_t i = 0; i < s.words.size(); ++i) {
    if (p.source != 0 && i + 1 != static_cast<size_t>(p.source)) continue;
    for (size_t j = 0; j < t.words.size(); ++j) {
      if (p.target != 0 && j + 1 != static_cast<size_t>(p.target)) continue;
      const std::string a = LexiconWord(s.words[i], o), b = LexiconWord(t.words[j], o);
      reverse ? Add(out, b, a) : Add(out, a, b);
    }
  }
}

// Shuffles the candidates and keeps the pairs whose words no kept pair
// has used yet.
std::vector<WordPair> DrawPairs(const Candidates &candidates, SplitMix64 &rng) {
  std::vector<WordPair> all(candidates.begin(), candidates.end());
  for (size_t i = all.size(); i > 1; --i) std::swap(all[i - 1], all[rng.Below(i)]);
  std::unordered_set<std::string> used;
  std::vector<WordPair> kept;
  for (WordPair &p : all) {
    if (used.count(p.first) || used.count(p.second)) continue;
    used.insert(p.first);
    used.insert(p.second);
    kept.push_back(std::move(p));
  }
  return kept;
}

// Questions (p[i], p[i + k]) for k = 1, 2, ... in turn: a question never
// pairs a pair with itself, no question comes twice, and up to the limit
// every pair asks and answers about as often as every other.
std::vector<std::array<std::string, 4>> DrawQuestions(const std::vector<WordPair> &p, size_t limit) {
  std::vector<std::array<std::string, 4>> out;
  const size_t n = p.size();
  for (size_t k = 1; k < n && out.size() < limit; ++k)
    for (size_t i = 0; i < n && out.size() < limit; ++i) {
      const WordPair &a = p[i], &b = p[(i + k) % n];
      out.push_back({a.first, a.second, b.first, b.second});
    }
  return out;
}

}  // namespace

std::vector<AnalogySet> BuildAnalogies(const WordnetDatabase &db, const WordnetExceptions &exceptions,
                                       const LexiconOptions &options, size_t limit, uint64_t seed) {
  Candidates verb_noun, verb_agent, adj_adv, plural, past, comparative, superlative, antonym, part, member;
  for (const WordnetSynset &s : db.synsets) {
    for (const WordnetPointer &p : s.pointers) {
      if (p.symbol == "+" && s.file_pos == 'v' && p.pos == 'n' && p.source != 0) {
        // The derived nouns of a verb are of several kinds: the act
        // (government), the agent (governor), the gerund (governing). One
        // kind to a section keeps its questions to one answer: the gerund,
        // the participle's spelling, is left out, the agents (-er, -or)
        // have a section of their own.
        Candidates derived;
        PointerPairs(db, s, p, options, derived);
        for (const WordPair &w : derived) {
          if (EndsWith(w.second, "ing")) continue;
          (EndsWith(w.second, "er") || EndsWith(w.second, "or") ? verb_agent : verb_noun).insert(w);
        }
      } else if (p.symbol == "\\" && s.file_pos == 'r' && p.pos == 'a') {
        // An adverb's pertainym is the adjective it is derived from.
        PointerPairs(db, s, p, options, adj_adv, true);
      } else if (p.symbol == "!" && p.source != 0) {
        // Each antonym pair once, whichever of its words points.
        Candidates both;
        PointerPairs(db, s, p, options, both);
        for (const WordPair &w : both) {
          if (!antonym.count({w.second, w.first})) antonym.insert(w);
        }
      } else if (p.symbol == "#p") {
        PointerPairs(db, s, p, options, part);
      } else if (p.symbol == "#m") {
        PointerPairs(db, s, p, options, member);
      }
    }
  }
  for (const auto &[inflected, base] : exceptions.noun) Add(plural, LexiconWord(base, options), LexiconWord(inflected, options));
  // verb.exc lists past tenses, past participles and present participles
  // alike. A base with a single form besides its -ing form uses it for the
  // past tense and the participle (bought, felt); a base with two (went and
  // gone) cannot say which is which, and is left out.
  std::map<std::string, std::vector<std::string>> forms;
  for (const auto &[inflected, base] : exceptions.verb)
    if (!EndsWith(inflected, "ing") && inflected != base) forms[base].push_back(inflected);
  for (const auto &[base, list] : forms)
    if (list.size() == 1) Add(past, LexiconWord(base, options), LexiconWord(list[0], options));
  // adj.exc holds comparatives and superlatives (and a few spellings):
  // the superlatives end in -st (best, worst, driest), the comparatives in
  // -er, but for worse.
  for (const auto &[inflected, base] : exceptions.adj) {
    Candidates *to = EndsWith(inflected, "st")                             ? &superlative
                     : EndsWith(inflected, "er") || inflected == "worse" ? &comparative
                                                                          : nullptr;
    if (to != nullptr) Add(*to, LexiconWord(base, options), LexiconWord(inflected, options));
  }

  SplitMix64 rng(seed);
  std::vector<AnalogySet> sets;
  for (auto [name, candidates] : {std::pair{"verb-noun", &verb_noun}, std::pair{"verb-agent", &verb_agent},
                                  std::pair{"adjective-adverb", &adj_adv},
                                  std::pair{"noun-plural", &plural}, std::pair{"verb-past", &past},
                                  std::pair{"adjective-comparative", &comparative},
                                  std::pair{"adjective-superlative", &superlative}, std::pair{"antonym", &antonym},
                                  std::pair{"part-whole", &part}, std::pair{"member-group", &member}}) {
    AnalogySet set;
    set.name = name;
    set.pairs = DrawPairs(*candidates, rng);
    set.questions = DrawQuestions(set.pairs, limit);
    if (!set.questions.empty()) sets.push_back(std::move(set));
  }
  return sets;
}

bool WriteAnalogies(FILE *f, const std::vector<AnalogySet> &sets) {
  for (const AnalogySet &s : sets) {
    fprintf(f, ": %s\n", s.name.c_str());
    for (const auto &q : s.questions)
      fprintf(f, "%s %s %s %s\n", q[0].c_str(), q[1].c_str(), q[2].c_str(), q[3].c_str());
  }
  return ferror(f) == 0;
}

}  // namespace tamarisk
