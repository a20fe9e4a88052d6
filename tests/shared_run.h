// One run's parts held process-wide, for the tests that drive the stages
// one by one: the settings, vocabulary, model, knowledge and schedule a
// test fills and reads under their old short names. The programs and the
// library hold no such state; each run owns its parts (TrainingRun).
#pragma once

#include "globals.h"
#include "knowledge/knowledge.h"
#include "model/model.h"
#include "train/train.h"
#include "vocab/vocab.h"

namespace tamarisk {

namespace detail {
// The one Settings of the process; it starts at the defaults.
extern Settings settings;
}  // namespace detail

// The settings, to change before a run: for the command line, tests and
// library callers. Nothing changes them while a run is under way.
inline Settings &EditSettings() { return detail::settings; }
// Every other reader sees them read-only, under their own names.
inline constexpr const std::string &train_file = detail::settings.train_file;
inline constexpr const std::string &output_file = detail::settings.output_file;
inline constexpr const std::string &triplet_file = detail::settings.triplet_file;
inline constexpr const std::string &synonym_file = detail::settings.synonym_file;
inline constexpr const std::string &antonym_file = detail::settings.antonym_file;
inline constexpr const std::string &save_vocab_file = detail::settings.save_vocab_file;
inline constexpr const std::string &read_vocab_file = detail::settings.read_vocab_file;
inline constexpr const std::string &relation_output_file = detail::settings.relation_output_file;
inline constexpr const std::string &init_vectors_file = detail::settings.init_vectors_file;
inline constexpr const std::vector<std::string> &train_also = detail::settings.train_also;
inline constexpr const std::string &spool_dir = detail::settings.spool_dir;
inline constexpr const long long &layer1_size = detail::settings.layer1_size;
inline constexpr const int &window = detail::settings.window;
inline constexpr const real &sample = detail::settings.sample;
inline constexpr const int &hs = detail::settings.hs;
inline constexpr const int &negative = detail::settings.negative;
inline constexpr const int &num_threads = detail::settings.num_threads;
inline constexpr const long long &iter = detail::settings.iter;
inline constexpr const int &min_count = detail::settings.min_count;
inline constexpr const real &alpha = detail::settings.alpha;
inline constexpr const long long &classes = detail::settings.classes;
inline constexpr const int &debug_mode = detail::settings.debug_mode;
inline constexpr const int &binary = detail::settings.binary;
inline constexpr const int &cbow = detail::settings.cbow;
inline constexpr const real &alpha_syn = detail::settings.alpha_syn;
inline constexpr const real &alpha_ant = detail::settings.alpha_ant;
inline constexpr const real &alpha_rel = detail::settings.alpha_rel;
inline constexpr const real &belta_syn = detail::settings.belta_syn;
inline constexpr const real &belta_ant = detail::settings.belta_ant;
inline constexpr const real &belta_rel = detail::settings.belta_rel;
inline constexpr const int &unique_pairs = detail::settings.unique_pairs;
inline constexpr const bool &quiet = detail::settings.quiet;
inline constexpr const int &knowledge_sample = detail::settings.knowledge_sample;
inline constexpr const int &knowledge_sg = detail::settings.knowledge_sg;

namespace detail {
extern Vocabulary vocabulary;
}  // namespace detail

// The vocabulary, to build: for its stages and tests.
inline Vocabulary &EditVocabulary() { return detail::vocabulary; }
// Every other reader sees it read-only, under these names.
// (The entries stay writable through `vocab`, as tests set counts.)
inline constexpr std::vector<VocabEntry> &vocab = detail::vocabulary.vocab;
inline constexpr const long long &vocab_size = detail::vocabulary.vocab_size;
inline constexpr const long long &train_words = detail::vocabulary.train_words;
inline constexpr const long long &file_size = detail::vocabulary.file_size;
inline constexpr const long long &corpus_start = detail::vocabulary.corpus_start;
inline constexpr const std::vector<char> &vocab_codes = detail::vocabulary.vocab_codes;
inline constexpr const std::vector<int> &vocab_paths = detail::vocabulary.vocab_paths;
inline constexpr const long long &vocab_max_size = detail::vocabulary.vocab_max_size;
inline constexpr const AlignedArray<TableRun> &table = detail::vocabulary.table;
inline constexpr const long long &table_runs = detail::vocabulary.table_runs;
inline constexpr const AlignedArray<int> &table_buckets = detail::vocabulary.table_buckets;
inline constexpr const int &table_shift = detail::vocabulary.table_shift;

namespace detail {
extern Model model;
}  // namespace detail

inline Model &EditModel() { return detail::model; }
// Every other reader sees the pointers read-only, under these names.
inline constexpr real *const &syn0 = detail::model.syn0;
inline constexpr real *const &syn1 = detail::model.syn1;
inline constexpr real *const &syn1neg = detail::model.syn1neg;
inline constexpr real *const &syn1lex = detail::model.syn1lex;
inline constexpr real *const &syn1rel = detail::model.syn1rel;
inline constexpr real *const &syn2 = detail::model.syn2;
inline constexpr real *const &expTable = detail::model.expTable;

namespace detail {
extern Knowledge knowledge;
}  // namespace detail

// The knowledge, to fill before a run: for its readers, the driver and tests.
inline Knowledge &EditKnowledge() { return detail::knowledge; }
// Every other reader sees it read-only, under these names.
inline constexpr const std::map<int, WordList> &synonyms = detail::knowledge.synonyms;
inline constexpr const std::map<int, WordList> &antonyms = detail::knowledge.antonyms;
inline constexpr const std::map<int, TripletList> &triplets = detail::knowledge.triplets;
inline constexpr const std::map<std::string, int> &relation2id = detail::knowledge.relation2id;
inline constexpr const std::map<int, std::string> &id2relation = detail::knowledge.id2relation;
inline constexpr const int &relation_num = detail::knowledge.relation_num;
inline constexpr const bool &flag_triplet = detail::knowledge.flag_triplet;
inline constexpr const bool &flag_synonym = detail::knowledge.flag_synonym;
inline constexpr const bool &flag_antonym = detail::knowledge.flag_antonym;

// The schedule of the tests' shared run.
extern Schedule schedule;

// Every setting back to its default.
void ResetSettings();
// Puts the shared run back to its state before main ran: settings to their
// defaults, tables freed, maps emptied, the schedule at its start.
void ResetGlobalState();

}  // namespace tamarisk
