#include "lexicon/cli.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <unordered_set>

#include "lexicon/attract.h"
#include "lexicon/lexicon.h"
#include "lexicon/wordnet.h"

namespace tamarisk {

namespace {

const char kUsage[] =
    "tamarisk-lexicon: knowledge files for tamarisk from a WordNet database\n"
    "\n"
    "usage: tamarisk-lexicon [-wordnet DIR] [-vocab FILE] [-synonym OUT] [-antonym OUT] [-triplet OUT] [options]\n"
    "\n"
    "  -wordnet DIR          database directory (data.noun, data.verb, data.adj, data.adv);\n"
    "                        default /usr/share/wordnet\n"
    "  -vocab FILE           keep only words of this vocabulary file (tamarisk -save-vocab)\n"
    "  -synonym OUT          synonym pairs: words sharing a synset, both directions\n"
    "  -antonym OUT          antonym pairs, both directions\n"
    "  -triplet OUT          relation triplets 'head relation tail'\n"
    "  -relations LIST       comma-separated relation names for -triplet, 'all' or 'default'\n"
    "                        (default: the hypernym, instance, part, member, substance,\n"
    "                        attribute, verb and adjective relations)\n"
    "  -indirect-antonyms N  1 = also pair adjective satellites with their head's antonyms;\n"
    "                        0 = the antonym pointers alone (default 1)\n"
    "  -max-senses N         keep a lemma only in its N most frequent senses (the index files'\n"
    "                        order); 0 = every sense (default 0)\n"
    "  -multiword N          1 = keep lemmas of several words (joined by '_') (default 0)\n"
    "  -lower N              1 = lower-case every lemma, as the bundled corpus is (default 1)\n"
    "  -holdout FRAC         share of synonym and antonym pairs to hold out for evaluation (default 0)\n"
    "  -seed N               seed of the held-out choice (default 1)\n"
    "  -heldout-synonym OUT  held-out synonym pairs, one line a pair (default: <synonym OUT>.heldout)\n"
    "  -heldout-antonym OUT  held-out antonym pairs (default: <antonym OUT>.heldout)\n"
    "  -hypernym-pairs OUT   each word with its direct hypernyms, both directions, as extra\n"
    "                        attract pairs for tamarisk-refine -attract (antonym and held-out\n"
    "                        pairs left out)\n"
    "\n"
    "Statistics go to standard error.\n";

struct Settings {
  std::string wordnet = "/usr/share/wordnet";
  std::string vocab, synonym, antonym, triplet, heldout_synonym, heldout_antonym, hypernym_pairs;
  std::string relations = "default";
  // Indirect antonyms by default: with the direct ones alone a refinement
  // separated far fewer held-out synonyms from antonyms (bench/frontier.sh).
  bool indirect_antonyms = true, multiword = false, lower = true;
  int max_senses = 0;
  double holdout = 0;
  uint64_t seed = 1;
};

bool ParseFlag(const std::string &option, const std::string &value) {
  if (value == "0") return false;
  if (value == "1") return true;
  throw LexiconError(option + " takes 0 or 1, not '" + value + "'");
}

Settings ParseArgs(const std::vector<std::string> &args) {
  Settings s;
  const std::map<std::string, std::string *> files = {
      {"-wordnet", &s.wordnet},          {"-vocab", &s.vocab},
      {"-synonym", &s.synonym},          {"-antonym", &s.antonym},
      {"-triplet", &s.triplet},          {"-relations", &s.relations},
      {"-heldout-synonym", &s.heldout_synonym}, {"-heldout-antonym", &s.heldout_antonym},
      {"-hypernym-pairs", &s.hypernym_pairs}};
  for (size_t i = 0; i < args.size(); i += 2) {
    const std::string &opt = args[i];
    if (i + 1 >= args.size()) throw LexiconError("Argument missing for " + opt);
    const std::string &value = args[i + 1];
    if (auto it = files.find(opt); it != files.end()) {
      *it->second = value;
    } else if (opt == "-indirect-antonyms") {
      s.indirect_antonyms = ParseFlag(opt, value);
    } else if (opt == "-multiword") {
      s.multiword = ParseFlag(opt, value);
    } else if (opt == "-lower") {
      s.lower = ParseFlag(opt, value);
    } else if (opt == "-holdout") {
      char *end = nullptr;
      s.holdout = strtod(value.c_str(), &end);
      if (value.empty() || *end != 0 || !(s.holdout >= 0 && s.holdout < 1))
        throw LexiconError("-holdout takes a share from 0 to below 1, not '" + value + "'");
    } else if (opt == "-max-senses") {
      char *end = nullptr;
      long v = strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != 0 || v < 0 || v > 1000)
        throw LexiconError("-max-senses takes a count from 0 to 1000, not '" + value + "'");
      s.max_senses = static_cast<int>(v);
    } else if (opt == "-seed") {
      char *end = nullptr;
      errno = 0;
      s.seed = strtoull(value.c_str(), &end, 10);
      if (value.empty() || *end != 0 || value[0] == '-' || errno == ERANGE)
        throw LexiconError("-seed takes a non-negative integer, not '" + value + "'");
    } else {
      throw LexiconError("unknown option " + opt + " (run without arguments for the usage text)");
    }
  }
  if (s.heldout_synonym.empty() && !s.synonym.empty()) s.heldout_synonym = s.synonym + ".heldout";
  if (s.heldout_antonym.empty() && !s.antonym.empty()) s.heldout_antonym = s.antonym + ".heldout";
  return s;
}

// Who a path names: device and inode of the file, or of its directory with
// the last name for a file not yet there; "" for a device or pipe such as
// /dev/stdout, which may well take several outputs.
std::string FileIdentity(const std::string &path) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0)
    return S_ISREG(st.st_mode) ? std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) : "";
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  if (stat(dir.c_str(), &st) != 0) return path;
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + "/" + path.substr(slash + 1);
}

bool SameRegularFile(const std::string &a, const std::string &b) {
  if (a.empty() || b.empty()) return false;
  const std::string ia = FileIdentity(a);
  return !ia.empty() && ia == FileIdentity(b);
}

void AddWords(std::unordered_set<std::string> &set, const std::vector<WordPair> &pairs) {
  for (const WordPair &p : pairs) {
    set.insert(p.first);
    set.insert(p.second);
  }
}

// Trains on `kept`, writes `held_out` apart when asked, reports both.
PairSplit WriteLexiconPairs(const char *what, const std::vector<WordPair> &pairs, const Settings &s,
                       const std::string &path, const std::string &held_path, std::ostream &err) {
  PairSplit split = HoldOut(pairs, path.empty() ? 0 : s.holdout, s.seed);
  std::unordered_set<std::string> words;
  AddWords(words, split.kept);
  err << what << ": " << split.kept.size() << " pairs (" << 2 * split.kept.size() << " lines), " << words.size()
      << " words";
  if (s.holdout > 0 && !path.empty()) err << "; held out " << split.held_out.size() << " pairs";
  err << "\n";
  if (path.empty()) return split;
  WritePairs(path, split.kept, true);
  if (s.holdout > 0) WritePairs(held_path, split.held_out, false);
  return split;
}

}  // namespace

int RunLexicon(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
  if (args.empty() || args[0] == "-h" || args[0] == "--help") {
    out << kUsage;
    return 0;
  }
  try {
    Settings s = ParseArgs(args);
    // An output that cannot be written fails before the database is read.
    std::vector<std::pair<const char *, std::string>> outputs = {
        {"-synonym", s.synonym}, {"-antonym", s.antonym}, {"-triplet", s.triplet},
        {"-hypernym-pairs", s.hypernym_pairs}};
    if (s.holdout > 0) outputs.insert(outputs.end(), {{"-heldout-synonym", s.heldout_synonym},
                                                      {"-heldout-antonym", s.heldout_antonym}});
    for (const auto &[option, path] : outputs)
      if (!path.empty()) CheckWritable(path);
    for (size_t a = 0; a < outputs.size(); ++a)
      for (size_t b = a + 1; b < outputs.size(); ++b)
        if (SameRegularFile(outputs[a].second, outputs[b].second))
          throw LexiconError(std::string(outputs[a].first) + " and " + outputs[b].first + " name the same file " +
                             outputs[b].second + "; only the one written last would remain");
    LexiconOptions options;
    options.multiword = s.multiword;
    options.lower = s.lower;
    options.indirect_antonyms = s.indirect_antonyms;
    options.relations = ParseRelationList(s.relations);
    std::unordered_set<std::string> vocabulary;
    if (!s.vocab.empty()) {
      for (std::string &w : ReadVocabularyWords(s.vocab)) vocabulary.insert(std::move(w));
      options.vocabulary = &vocabulary;
    }

    WordnetDatabase db = ReadWordnet(s.wordnet);
    WordnetSenses senses;
    if (s.max_senses > 0) {
      senses = ReadWordnetSenses(s.wordnet);
      options.senses = &senses;
      options.max_senses = s.max_senses;
    }
    std::map<char, size_t> per_type;
    for (const WordnetSynset &syn : db.synsets) ++per_type[syn.file_pos];
    err << "synsets: " << db.synsets.size() << " (noun " << per_type['n'] << ", verb " << per_type['v']
        << ", adjective " << per_type['a'] << ", adverb " << per_type['r'] << ") from " << s.wordnet << "\n";

    Lexicon lex = BuildLexicon(db, options);
    const PairSplit syn_split = WriteLexiconPairs("synonym", lex.synonyms, s, s.synonym, s.heldout_synonym, err);
    if (lex.synonyms_also_antonyms > 0)
      err << "  " << lex.synonyms_also_antonyms << " pairs that are also antonyms kept as antonyms only\n";
    const PairSplit ant_split = WriteLexiconPairs("antonym", lex.antonyms, s, s.antonym, s.heldout_antonym, err);
    if (!s.hypernym_pairs.empty()) {
      LexiconOptions only_hypernyms = options;
      only_hypernyms.relations = {"hypernym"};
      const std::vector<WordPair> pairs = HypernymPairs(BuildLexicon(db, only_hypernyms).triplets,
                                                        {&lex.antonyms, &syn_split.held_out, &ant_split.held_out});
      std::unordered_set<std::string> words;
      AddWords(words, pairs);
      err << "hypernym pairs: " << pairs.size() << " pairs (" << 2 * pairs.size() << " lines), " << words.size()
          << " words\n";
      WritePairs(s.hypernym_pairs, pairs, true);
    }

    std::map<std::string, size_t> per_relation;
    std::unordered_set<std::string> triplet_words;
    for (const Triplet &t : lex.triplets) {
      ++per_relation[t.relation];
      triplet_words.insert(t.head);
      triplet_words.insert(t.tail);
    }
    err << "triplet: " << lex.triplets.size() << " triplets in " << per_relation.size() << " relations, "
        << triplet_words.size() << " words\n";
    for (const WordnetRelation &r : WordnetRelations())
      if (per_relation.count(r.name)) err << "  " << r.name << ": " << per_relation[r.name] << "\n";
    if (!s.triplet.empty()) WriteTriplets(s.triplet, lex.triplets);

    std::unordered_set<std::string> covered = triplet_words;
    AddWords(covered, lex.synonyms);
    AddWords(covered, lex.antonyms);
    err << "words covered: " << covered.size();
    if (options.vocabulary != nullptr) {
      char share[32];
      snprintf(share, sizeof share, "%.1f", 100.0 * covered.size() / vocabulary.size());
      err << " of " << vocabulary.size() << " vocabulary words (" << share << "%)";
    }
    err << "\n";
    return 0;
  } catch (const LexiconError &e) {
    err << "tamarisk-lexicon: " << e.what() << "\n";
    return 1;
  } catch (const std::bad_alloc &) {
    err << "tamarisk-lexicon: out of memory\n";
    return 1;
  }
}

}  // namespace tamarisk
