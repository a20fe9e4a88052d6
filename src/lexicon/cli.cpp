/*
 * Turns command-line options into a run that reads a WordNet database and writes the requested
 * pair, triplet and analogy files, reporting counts on the way. Options are parsed into one
 * settings struct, which Make then carries through path checks, opening the outputs, reading,
 * building and writing. The synonym and antonym splits come before the extra attract pairs,
 * because those must leave out what was held out. Failures below travel as exceptions and become a
 * Status at the two public entry points, and outputs reach their final names only in the last step
 * of Make.
 */
#include "lexicon/cli.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <map>
#include <set>
#include <unordered_set>

#include "base/file.h"
#include "lexicon/analogies.h"
#include "lexicon/attract.h"
#include "lexicon/lexicon.h"
#include "lexicon/wordnet.h"
#include "tool/files.h"
#include "tool/options.h"

namespace tamarisk {

namespace {

const char kUsage[] =
    "tamarisk-lexicon: knowledge files for tamarisk from a WordNet database\n"
    "\n"
    "usage: tamarisk-lexicon [-wordnet DIR] [-vocab FILE] [-synonym OUT] [-antonym OUT] [-triplet OUT] [options]\n"
    "\n";
const char kUsageEnd[] =
    "\n"
    "Statistics go to standard error.\n";

using Settings = LexiconCommandOptions;

std::optional<tool::Status> ParseArgs(const std::vector<std::string> &args, tool::Sink &sink, Settings &s,
                                      tool::ParseMode mode) {
  tool::CommandLine cl("tamarisk-lexicon", kUsage, kUsageEnd);
  // The integer options are parsed into long long locals, which start from the current settings so
  // that an option not given keeps the value the caller had set.
  long long indirect = s.indirect_antonyms, multiword = s.multiword, lower = s.lower, senses = s.max_senses,
            seed = static_cast<long long>(s.seed);
  cl.Text("-wordnet", &s.wordnet, {"DIR", "database directory (data.noun, data.verb, data.adj, data.adv)"});
  cl.Text("-vocab", &s.vocab, {"FILE", "keep only words of this vocabulary file (tamarisk -save-vocab)"});
  cl.Text("-synonym", &s.synonym, {"OUT", "synonym pairs: words sharing a synset, both directions"});
  cl.Text("-antonym", &s.antonym, {"OUT", "antonym pairs, both directions"});
  cl.Text("-triplet", &s.triplet, {"OUT", "relation triplets 'head relation tail'"});
  cl.Text("-relations", &s.relations,
          {"LIST",
           "comma-separated relation names for -triplet, 'all' or 'default'\n"
           "(default: {default})",
           "the hypernym, instance, part, member, substance,\nattribute, verb and adjective relations"});
  cl.Integer("-indirect-antonyms", &indirect, 0, 1,
             {"N", "1 = also pair adjective satellites with their head's antonyms;\n0 = the antonym pointers alone"});
  cl.Integer("-max-senses", &senses, 0, 1000,
             {"N", "keep a lemma only in its N most frequent senses (the index files'\norder); 0 = every sense"});
  cl.Integer("-multiword", &multiword, 0, 1, {"N", "1 = keep lemmas of several words (joined by '_')"});
  cl.Integer("-lower", &lower, 0, 1, {"N", "1 = lower-case every lemma, as the bundled corpus is"});
  cl.Real("-holdout", &s.holdout, 0, 1, {"FRAC", "share of synonym and antonym pairs to hold out for evaluation"},
          true);
  cl.Integer("-seed", &seed, 0, LLONG_MAX, {"N", "seed of the held-out choice and the analogy pairs"});
  cl.Text("-heldout-synonym", &s.heldout_synonym,
          {"OUT", "held-out synonym pairs, one line a pair", "<synonym OUT>.heldout"});
  cl.Text("-heldout-antonym", &s.heldout_antonym, {"OUT", "held-out antonym pairs", "<antonym OUT>.heldout"});
  cl.Text("-hypernym-pairs", &s.hypernym_pairs,
          {"OUT",
           "each word with its direct hypernyms, both directions, as extra\n"
           "attract pairs for tamarisk-refine -attract (antonym and held-out\n"
           "pairs left out)"});
  cl.Text("-similar-pairs", &s.similar_pairs,
          {"OUT",
           "each adjective satellite with its head (similar_to), both\n"
           "directions, as extra attract pairs like -hypernym-pairs"});
  cl.Text("-analogies", &s.analogies,
          {"OUT",
           "analogy questions 'a b c d' in sections ': name' (derivations,\n"
           "irregular forms, antonyms, parts, members) for tamarisk-eval -analogy"});
  cl.Integer("-analogy-size", &s.analogy_size, 1, 100000000, {"N", "questions per section at most"});
  // A status from Parse ends the call here, before the locals are copied back and the held-out
  // names derived.
  if (std::optional<tool::Status> done = cl.Parse(args, sink, mode)) return done;
  s.indirect_antonyms = indirect;
  s.multiword = multiword;
  s.lower = lower;
  s.max_senses = static_cast<int>(senses);
  // The range given for -seed starts at 0, so a parsed seed keeps its value in the unsigned type.
  s.seed = static_cast<uint64_t>(seed);
  // With -synonym syn.txt and no name for the held-out file, this gives syn.txt.heldout. Without
  // -synonym the name stays as it was, since there is no output to derive it from.
  if (s.heldout_synonym.empty() && !s.synonym.empty()) s.heldout_synonym = s.synonym + ".heldout";
  if (s.heldout_antonym.empty() && !s.antonym.empty()) s.heldout_antonym = s.antonym + ".heldout";
  return std::nullopt;
}

// The output files of a run, opened before any work under temporary names
// (which carry the process id) and renamed into place together at the end,
// so that a failed or interrupted run replaces none of them.
class Outputs {
 public:
  // Runs on every way out of Make, including an exception. After a complete CommitAll the list is
  // empty and nothing is discarded.
  ~Outputs() {
    for (auto &[option, out] : files_) DiscardOutput(out);
  }
  // Adds the entry first and opens it in place. On failure the entry is removed again, so that the
  // destructor does not discard an output that was never opened, and errno is saved before that
  // removal can change it.
  void Open(const std::string &option, const std::string &path) {
    files_.emplace_back(option, OutputFile{});
    if (!OpenOutput(files_.back().second, path, true)) {
      const int error = errno;
      files_.pop_back();
      throw LexiconError("cannot create " + path + ": " + strerror(error));
    }
  }
  // Returns nullptr for an option that was not opened, either because its path is empty or because
  // held-out files are not wanted in this run. WriteLexiconPairs relies on this for its held-out
  // file.
  FILE *Find(const std::string &option) {
    for (auto &[o, out] : files_)
      if (o == option) return out.file;
    return nullptr;
  }
  // Commits in the order of opening and stops at the first failure. The name is copied beforehand
  // so that the message does not depend on what CommitOutput leaves in the entry.
  void CommitAll() {
    for (auto &[option, out] : files_) {
      const std::string name = out.name;
      if (!CommitOutput(out)) throw LexiconError("cannot write " + name + ": " + strerror(errno));
    }
    files_.clear();
  }

 private:
  std::vector<std::pair<std::string, OutputFile>> files_;
};

void AddWords(std::unordered_set<std::string> &set, const std::vector<WordPair> &pairs) {
  for (const WordPair &p : pairs) {
    set.insert(p.first);
    set.insert(p.second);
  }
}

// Trains on `kept`, writes `held_out` apart when asked, reports both.
PairSplit WriteLexiconPairs(const char *what, const std::vector<WordPair> &pairs, const Settings &s,
                       const std::string &path, FILE *file, FILE *held_file, std::ostream &err) {
  // A kind with no output file is split with a share of 0, whatever -holdout says, so its pairs
  // are only counted for the report.
  PairSplit split = HoldOut(pairs, path.empty() ? 0 : s.holdout, s.seed);
  std::unordered_set<std::string> words;
  AddWords(words, split.kept);
  // A kept pair is written in both directions, hence twice as many lines as pairs: 500 pairs are
  // reported as 1000 lines. Held-out pairs take one line each.
  err << what << ": " << split.kept.size() << " pairs (" << 2 * split.kept.size() << " lines), " << words.size()
      << " words";
  if (s.holdout > 0 && !path.empty()) err << "; held out " << split.held_out.size() << " pairs";
  err << "\n";
  if (path.empty()) return split;
  // A null held_file is normal when nothing is held out, and is skipped. The held-out pairs are
  // written only after the kept ones have succeeded.
  if (!WritePairs(file, split.kept, true) || (held_file != nullptr && !WritePairs(held_file, split.held_out, false)))
    throw LexiconError(std::string("cannot write the ") + what + " pairs: " + strerror(errno));
  return split;
}

// Does the whole run and reports failure by throwing. The order matters: paths are compared before
// an output is opened, all outputs are opened before the database is read, and the commit comes
// last.
void Make(const Settings &s, tool::Sink &sink) {
  tool::ReportStream err(sink);
  std::vector<tool::NamedFile> outputs = {
      {"-synonym", s.synonym}, {"-antonym", s.antonym}, {"-triplet", s.triplet},
      {"-hypernym-pairs", s.hypernym_pairs}, {"-similar-pairs", s.similar_pairs}, {"-analogies", s.analogies}};
  // The held-out names may have been filled in by default, so they count as outputs only when a
  // share is held out; otherwise a plain run would create the files too.
  if (s.holdout > 0) outputs.insert(outputs.end(), {{"-heldout-synonym", s.heldout_synonym},
                                                    {"-heldout-antonym", s.heldout_antonym}});
  // Lists the database files whether or not this run will read them: data and index for four parts
  // of speech and an exception list for all but adverbs, eleven paths besides the vocabulary.
  std::vector<tool::NamedFile> inputs = {{"-vocab", s.vocab}};
  for (const char *kind : {"noun", "verb", "adj", "adv"}) {
    for (const char *file : {"data.", "index."}) inputs.emplace_back("-wordnet", s.wordnet + "/" + file + kind);
    if (strcmp(kind, "adv") != 0) inputs.emplace_back("-wordnet", s.wordnet + "/" + kind + ".exc");
  }
  std::string error;
  // Must precede the Open calls below, so that a clash between an output and an input or another
  // output is reported while no output has been touched.
  if (!tool::CheckDistinctFiles(inputs, outputs, &error)) throw LexiconError(error);
  // Every output is created before the database is read, so that one that
  // cannot be written costs no time.
  Outputs files;
  for (const auto &[option, path] : outputs)
    if (!path.empty()) files.Open(option, path);
  LexiconOptions options;
  options.multiword = s.multiword;
  options.lower = s.lower;
  options.indirect_antonyms = s.indirect_antonyms;
  options.relations = ParseRelationList(s.relations);
  std::unordered_set<std::string> vocabulary;
  // Words handed over in memory take precedence over a vocabulary file. In both cases
  // options.vocabulary points at the local set, which has to stay alive and in place for as long
  // as options or a copy of it is used. With neither source the pointer is not set here and words
  // are not limited to a list.
  if (s.vocabulary) {
    // As a vocabulary file without words is refused.
    if (s.vocabulary->empty()) throw LexiconError("the vocabulary holds no words");
    vocabulary.insert(s.vocabulary->begin(), s.vocabulary->end());
    options.vocabulary = &vocabulary;
  } else if (!s.vocab.empty()) {
    for (std::string &w : ReadVocabularyWords(sink, s.vocab)) vocabulary.insert(std::move(w));
    options.vocabulary = &vocabulary;
  }

  WordnetDatabase db = ReadWordnet(s.wordnet);
  WordnetExceptions exceptions;
  if (!s.analogies.empty()) exceptions = ReadWordnetExceptions(s.wordnet);
  WordnetSenses senses;
  // The value 0 means every sense, so the index files are then not read and options.senses is not
  // set. When it is set it points at the local `senses`, which must outlive the builds below.
  if (s.max_senses > 0) {
    senses = ReadWordnetSenses(s.wordnet);
    CheckSenses(db, senses, s.wordnet);
    options.senses = &senses;
    options.max_senses = s.max_senses;
  }
  std::map<char, size_t> per_type;
  for (const WordnetSynset &syn : db.synsets) ++per_type[syn.file_pos];
  err << "synsets: " << db.synsets.size() << " (noun " << per_type['n'] << ", verb " << per_type['v']
      << ", adjective " << per_type['a'] << ", adverb " << per_type['r'] << ") from " << s.wordnet << "\n";

  // Holds the full lists before any hold-out; the splits below work from them, and the coverage
  // count at the end uses them again.
  Lexicon lex = BuildLexicon(db, options);
  const PairSplit syn_split = WriteLexiconPairs("synonym", lex.synonyms, s, s.synonym, files.Find("-synonym"), files.Find("-heldout-synonym"),
                    err);
  if (lex.synonyms_also_antonyms > 0)
    err << "  " << lex.synonyms_also_antonyms << " pairs that are also antonyms kept as antonyms only\n";
  const PairSplit ant_split = WriteLexiconPairs("antonym", lex.antonyms, s, s.antonym, files.Find("-antonym"),
                                                files.Find("-heldout-antonym"), err);
  // Extra attract pairs of one relation each, without the antonyms and the
  // held-out pairs.
  const struct {
    // A reference into the settings, which outlive this table.
    const std::string &path;
    const char *option, *relation, *name;
  } extra[] = {{s.hypernym_pairs, "-hypernym-pairs", "hypernym", "hypernym"},
               {s.similar_pairs, "-similar-pairs", "similar_to", "similar"}};
  for (const auto &x : extra) {
    if (x.path.empty()) continue;
    // Builds again with just the one relation, so these pairs do not depend on -relations: a list
    // without hypernym there still gives hypernym pairs here. Vocabulary, sense and case options
    // carry over through the copy.
    LexiconOptions only = options;
    only.relations = {x.relation};
    // The exclusion works in either word order. Kept synonyms are not excluded, so a pair may
    // appear both in the synonym file and here.
    const std::vector<WordPair> pairs = RelationPairs(BuildLexicon(db, only).triplets, x.relation,
                                                      {&lex.antonyms, &syn_split.held_out, &ant_split.held_out});
    std::unordered_set<std::string> words;
    AddWords(words, pairs);
    err << x.name << " pairs: " << pairs.size() << " pairs (" << 2 * pairs.size() << " lines), " << words.size()
        << " words\n";
    if (!WritePairs(files.Find(x.option), pairs, true))
      throw LexiconError(std::string("cannot write the ") + x.name + " pairs: " + strerror(errno));
  }

  std::map<std::string, size_t> per_relation;
  std::unordered_set<std::string> triplet_words;
  // The counts cover the triplets of the chosen relations even when no triplet file is written.
  for (const Triplet &t : lex.triplets) {
    ++per_relation[t.relation];
    triplet_words.insert(t.head);
    triplet_words.insert(t.tail);
  }
  err << "triplet: " << lex.triplets.size() << " triplets in " << per_relation.size() << " relations, "
      << triplet_words.size() << " words\n";
  // Walks the relation table rather than the map so that the report follows the table's order
  // instead of the alphabet; relations without a triplet are not listed.
  for (const WordnetRelation &r : WordnetRelations())
    if (per_relation.count(r.name)) err << "  " << r.name << ": " << per_relation[r.name] << "\n";
  if (!s.triplet.empty() && !WriteTriplets(files.Find("-triplet"), lex.triplets))
    throw LexiconError(std::string("cannot write the triplets: ") + strerror(errno));

  if (!s.analogies.empty()) {
    // Every sense of a word takes part, whatever -max-senses keeps for the pairs.
    const std::vector<AnalogySet> sets =
        BuildAnalogies(db, exceptions, options, static_cast<size_t>(s.analogy_size), s.seed);
    size_t questions = 0;
    for (const AnalogySet &set : sets) questions += set.questions.size();
    // No questions also means no sections, as BuildAnalogies drops a section that has fewer than
    // two pairs. This is not an error: the analogy file is then written empty.
    err << "analogies: " << questions << " questions in " << sets.size() << " sections"
        << (questions == 0 ? " (no relation has two pairs among these words)" : "") << "\n";
    for (const AnalogySet &set : sets)
      err << "  " << set.name << ": " << set.questions.size() << " questions from " << set.pairs.size() << " pairs\n";
    if (!WriteAnalogies(files.Find("-analogies"), sets))
      throw LexiconError(std::string("cannot write the analogies: ") + strerror(errno));
  }

  // Starts from the triplet words and adds both full pair lists, held-out pairs included. The sets
  // count a word once however many lists hold it; words found only in the extra attract pairs or
  // the analogies are not counted.
  std::unordered_set<std::string> covered = triplet_words;
  AddWords(covered, lex.synonyms);
  AddWords(covered, lex.antonyms);
  err << "words covered: " << covered.size();
  if (options.vocabulary != nullptr) {
    char share[32];
    // The factor 100.0 makes the division a floating-point one: 45000 covered words of 60000 print
    // as 75.0. It needs a vocabulary that is not empty, which is why an empty one is refused
    // earlier.
    snprintf(share, sizeof share, "%.1f", 100.0 * covered.size() / vocabulary.size());
    err << " of " << vocabulary.size() << " vocabulary words (" << share << "%)";
  }
  err << "\n";
  // Stays last, so that an exception from any step above leaves just temporary files, which the
  // destructor of `files` discards.
  files.CommitAll();
}

}  // namespace

// Returns nullopt when the run should go on, otherwise the status to end with.
std::optional<tool::Status> ParseLexiconOptions(const std::vector<std::string> &args, tool::Sink &sink,
                                                LexiconCommandOptions *o, tool::ParseMode mode) {
  try {
    return ParseArgs(args, sink, *o, mode);
  } catch (const LexiconError &e) {
    return tool::Status::Failed(e.what());
  }
}

// By the time a handler runs, unwinding has destroyed the Outputs object inside Make, so
// uncommitted outputs are already discarded. The bad_alloc handler has to stand before the
// std::exception one, its base class, or it would not be reached.
tool::Status MakeLexicon(const LexiconCommandOptions &o, tool::Sink &sink) {
  try {
    Make(o, sink);
    return tool::Status();
  } catch (const LexiconError &e) {
    return tool::Status::Failed(e.what());
  } catch (const std::bad_alloc &) {
    return tool::Status::Failed("out of memory");
  } catch (const std::exception &e) {
    // Anything else a library call throws ends this call, not the process.
    return tool::Status::Failed(e.what());
  }
}

int RunLexicon(const std::vector<std::string> &args, tool::Sink &sink) {
  LexiconCommandOptions o;
  // A status from parsing already decides the exit code, so no database is read.
  if (std::optional<tool::Status> done = ParseLexiconOptions(args, sink, &o)) return tool::ExitStatus(*done, sink);
  return tool::ExitStatus(MakeLexicon(o, sink), sink);
}

int LexiconMain(int argc, char **argv) {
  tool::StderrSink sink("tamarisk-lexicon");
  // Installed before RunLexicon, and so before the first temporary output exists.
  InstallSignalCleanup();
  return RunLexicon(std::vector<std::string>(argv + 1, argv + argc), sink);
}

}  // namespace tamarisk
