// Model files: everything a run needs to go on, written at the end of a
// run (-save-model) or at a pass boundary (-checkpoint), and read back to
// continue on new text or to resume (-read-model). The layout is in
// docs/formats.md.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "globals.h"
#include "knowledge/knowledge.h"
#include "model/model.h"
#include "vocab/vocab.h"

namespace tamarisk {

// "TMRSKMDL", then the version of the layout.
constexpr char kModelMagic[8] = {'T', 'M', 'R', 'S', 'K', 'M', 'D', 'L'};
constexpr uint32_t kModelVersion = 1;

// Where the run stood when its model was written.
struct ModelSchedule {
  long long passes_done = 0;  // passes finished (all of them at the end of a run)
  long long words_done = 0;   // the words processed so far, all passes together
  real alpha = 0;             // the current learning rate
  real starting_alpha = 0;    // the rate it decays from
  // Each worker's generator state and words read at the end of pass
  // passes_done; empty when the run did not record them (at its end).
  struct Worker {
    unsigned long long random_state = 0;
    long long words = 0;
    bool operator==(const Worker &) const = default;
  };
  std::vector<Worker> workers;
};

// The model of a run, as the writer reads it: its parts, read-only.
struct ModelParts {
  const Settings &settings;
  const Vocabulary &vocabulary;
  const Knowledge &knowledge;
  const Model &model;
  const ModelSchedule &schedule;
};

// Writes the model to `path` through a temporary file in its directory
// (removed on a signal), synced to the disk before it is renamed into
// place. A failure ends the run with a message naming the file.
void SaveModel(const std::string &path, const ModelParts &parts);

// One matrix in a model file.
struct StoredMatrix {
  long long rows = 0, cols = 0;
  // rows x cols floats inside the mapped file, not necessarily aligned for
  // a float: read them with CopyRows.
  const unsigned char *bytes = nullptr;
};
// Copies `rows` rows of `m` from row `first` on into `to`.
void CopyRows(const StoredMatrix &m, long long first, long long rows, real *to);

// A model file, mapped read-only and checked through: magic, version,
// lengths and every section's checksum. Open refuses anything else with a
// one-line message (an Error) before any of it is used.
class ModelFile {
 public:
  explicit ModelFile(const std::string &path);
  ~ModelFile();
  ModelFile(const ModelFile &) = delete;
  ModelFile &operator=(const ModelFile &) = delete;

  const std::string &path() const { return path_; }
  // The settings that shaped the model, by option name ("-size" -> "300").
  const std::map<std::string, std::string> &settings() const { return settings_; }
  const ModelSchedule &schedule() const { return schedule_; }
  long long train_words() const { return train_words_; }
  long long file_size() const { return file_size_; }
  // The vocabulary, in index order.
  const std::vector<std::string_view> &words() const { return words_; }
  const std::vector<long long> &counts() const { return counts_; }
  // The matrices it holds, by name (syn0, syn1, syn1neg, syn1lex, syn1rel,
  // syn2).
  const std::map<std::string, StoredMatrix> &matrices() const { return matrices_; }
  // The relation names, by relation id (the rows of syn2).
  const std::vector<std::string_view> &relations() const { return relations_; }

 private:
  [[noreturn]] void Refuse(const std::string &why) const;
  void ReadSections();

  std::string path_;
  const unsigned char *map_ = nullptr;
  size_t size_ = 0;
  std::map<std::string, std::string> settings_;
  ModelSchedule schedule_;
  long long train_words_ = 0, file_size_ = 0;
  std::vector<std::string_view> words_;
  std::vector<long long> counts_;
  std::map<std::string, StoredMatrix> matrices_;
  std::vector<std::string_view> relations_;
};

// The settings a model file records and that a resumed run must repeat:
// option name and value as text.
std::map<std::string, std::string> ShapingSettings(const Settings &s, const Knowledge &k);

// Refuses a model whose vectors' width differs from -size; for a resumed
// run (`resume`), also any other recorded setting that differs and a run
// that has no pass left.
void CheckModelAgainst(const ModelFile &f, const Settings &s, const Knowledge &k, bool resume);

// The vocabulary of a resumed run: the model's words and counts as they
// are, with its train_words; refuses a corpus of another size than the
// one it trained on. The word index is built on `threads` threads.
void VocabularyFromModel(const ModelFile &f, const std::string &corpus, int threads, Vocabulary &v);

// Continuing on new text: `v` holds the new corpus counted with every word
// kept (a minimum count of 1). It becomes the model's words, in the model's
// order, with their counts in the new text (0 when absent); the new text's
// other words are reported on standard error, or, with `update`, those
// counted at least `least` times are added after the model's words,
// most frequent first. train_words becomes the words of the new text that
// the vocabulary holds.
void MergeModelVocabulary(const ModelFile &f, bool update, int least, const std::string &corpus, int threads,
                          Vocabulary &v);

// After the matrices were initialised for `v` (the model's words first):
// every matrix that both the run and the file have takes the file's rows
// for the rows they share (words: the model's words; relations: by name).
// A matrix the run needs and the file lacks keeps its initial values, and
// standard error says so.
void LoadModelMatrices(const ModelFile &f, const Vocabulary &v, const Knowledge &k, long long size, Model &m);

}  // namespace tamarisk
