// The training run driver.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/file.h"
#include "globals.h"
#include "knowledge/knowledge.h"
#include "model/model.h"
#include "train/train.h"
#include "vectors/vectors.h"
#include "vocab/vocab.h"

namespace tamarisk {

class ModelFile;
class TrainingRun;

// How a run is spread: by default one process and its worker threads. A
// program that trains over several processes supplies its own counting,
// training and waiting; the stages and their order stay TrainingRun's.
// Each hook is given the run it serves.
class RunPlatform {
 public:
  virtual ~RunPlatform() = default;
  // The process that checks the command line, prints and writes the files.
  virtual bool Leader() const { return true; }
  // Waits until every process has arrived (a refusal by the leader is then
  // said once, before the others go on).
  virtual void WaitForAll() {}
  // Whether its training can stop at a pass boundary and start from one
  // (-checkpoint, -resume).
  virtual bool StopsAtPasses() const { return true; }
  // The learning rate the schedule starts from, from the one asked for.
  virtual float StartingRate(const TrainingRun &run, float asked) {
    (void)run;
    return asked;
  }
  // The vocabulary: counted from the corpus or read from -read-vocab.
  virtual void ObtainVocabulary(TrainingRun &run);
  // Runs the workers until every pass is done, or until `passes`' hook
  // ends the run (the result files are then written as at the end).
  virtual void Train(TrainingRun &run, long long threads);
  PassOptions passes;
  // After training, before the result files: reports of its own.
  virtual void AfterTraining(TrainingRun &run, double vocabulary_seconds) {
    (void)run;
    (void)vocabulary_seconds;
  }
  // A caller that keeps the trained model in memory (the Python module):
  // the run trains also without -output, writing no result file then, and
  // writes none when the caller raised the schedule's stopped flag to give
  // it up.
  virtual bool KeepsModel() const { return false; }
  // Whether a corpus that cannot be read in place may be copied to a
  // temporary file of this process and trained from there.
  virtual bool SpoolsCorpus() const { return true; }
};

// The vector and theta files of a run whose status another process reports
// (under mpirun): written under their temporary names, and renamed into
// place by Commit, the last act of the process, unless a stop signal
// arrived first. Commit returns false when they could not be written.
struct DeferredResults {
  OutputFile fo, ft;
  bool theta = false;
  bool active = false;
  bool Commit();
};

// One training run: it owns its settings, vocabulary, knowledge, model and
// schedule, and runs the checks of every file and setting, the vocabulary,
// the knowledge files, the model, training and the result files, in this
// order, on the platform given. Runs share nothing: several may go on at
// once in one process, on threads of their own.
class TrainingRun {
 public:
  // Allocates the word table and builds the sigmoid table, as the start-up
  // of a program did.
  TrainingRun(const Settings &settings, RunPlatform &platform);
  ~TrainingRun();
  TrainingRun(const TrainingRun &) = delete;
  TrainingRun &operator=(const TrainingRun &) = delete;
  void Run();

  // The parts the workers read and write.
  RunParts Parts() { return RunParts{settings, vocabulary, knowledge, model, schedule}; }

  // The run's parts. The settings change only before the workers start
  // (the driver lowers -classes to the vocabulary's size).
  Settings settings;
  Vocabulary vocabulary;
  Knowledge knowledge;
  Model model;
  Schedule schedule;
  // When set (by a program whose status another process reports), the
  // vector and theta files are left here under their temporary names.
  DeferredResults *deferred = nullptr;

  // The workers' share of the corpus begins after a byte-order mark.
  void SkipCorpusMark();
  // The knowledge files that were named, read and their flags raised.
  void ReadKnowledgeFiles();
  // Refuses parameters that became infinite or NaN in training.
  void CheckConverged() const;
  // The output, theta and relation files (or the class file) from the
  // trained parameters, refused when training diverged; a file that cannot
  // be written ends the run with status 1. With -debug 2 the run's time
  // since it started and the files written follow.
  void WriteResults();

 private:
  void CheckFilesAndSettings();
  void ObtainVocabulary();
  void CheckVocabulary();
  bool Trains() const;
  void ReadKnowledge();
  void LoadInitialVectors();
  // Prints the memory the run will take and refuses one that does not fit.
  void CheckMemory();
  void BuildModel();
  void Train();
  void WriteOutput();

  RunPlatform &platform_;
  // The corpus as the command line names it (settings.train_file names its
  // copy while a copy is trained).
  std::string corpus_name_;
  bool corpus_in_place_ = true;
  std::chrono::steady_clock::time_point started_;
  double vocabulary_seconds_ = 0;
  // The -init-vectors file's rows, from the checks until the model is built.
  VectorTable initial_vectors_;
  // -read-model, mapped and checked; null without it.
  std::unique_ptr<ModelFile> read_model_;
};

// A run of this process alone, of these settings.
void TrainModel(const Settings &settings);

// Refuses settings under which training cannot run (a window, pass count or
// vector size below 1, a negative class count, an output file that cannot
// be written), with a message and exit status 1.
void CheckTrainingSettings(const Settings &settings);

}  // namespace tamarisk
