// The training run driver.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "train/train.h"
#include "vectors/vectors.h"

namespace tamarisk {

class ModelFile;

// How a run is spread: by default one process and its worker threads. A
// program that trains over several processes supplies its own counting,
// training and waiting; the stages and their order stay TrainingRun's.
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
  virtual float StartingRate(float asked) { return asked; }
  // The vocabulary: counted from the corpus or read from -read-vocab.
  virtual void ObtainVocabulary();
  // Runs the workers until every pass is done, or until `passes`' hook
  // ends the run (the result files are then written as at the end).
  virtual void Train(long long threads);
  PassOptions passes;
  // After training, before the result files: reports of its own.
  virtual void AfterTraining(double vocabulary_seconds) { (void)vocabulary_seconds; }
  // A caller that keeps the trained model in memory (the Python module):
  // the run trains also without -output, writing no result file then, and
  // writes none when the caller raised schedule.stopped to give it up.
  virtual bool KeepsModel() const { return false; }
  // Whether a corpus that cannot be read in place may be copied to a
  // temporary file of this process and trained from there.
  virtual bool SpoolsCorpus() const { return true; }
};

// One training run: the checks of every file and setting, the vocabulary,
// the knowledge files, the model, training and the result files, in this
// order, on the platform given.
class TrainingRun {
 public:
  explicit TrainingRun(RunPlatform &platform);
  ~TrainingRun();
  void Run();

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
  // The corpus as the command line names it (train_file names its copy
  // while a copy is trained).
  std::string corpus_name_;
  bool corpus_in_place_ = true;
  std::chrono::steady_clock::time_point started_;
  double vocabulary_seconds_ = 0;
  // The -init-vectors file's rows, from the checks until the model is built.
  VectorTable initial_vectors_;
  // -read-model, mapped and checked; null without it.
  std::unique_ptr<ModelFile> read_model_;
};

// A run of this process alone.
void TrainModel();

// The workers' share of the corpus begins after a byte-order mark.
void SkipCorpusMark();
// The knowledge files that were named, read and their flags raised.
void ReadKnowledgeFiles();
// Refuses parameters that became infinite or NaN in training.
void CheckConverged();
// The output, theta and relation files (or the class file) from the trained
// parameters, refused when training diverged; a file that cannot be written
// ends the run with status 1. With -debug 2 the run's time since
// `run_start` and the files written follow.
void WriteResults(std::chrono::steady_clock::time_point run_start);

// Set by a program whose status another process reports (under mpirun):
// WriteResults then leaves the vector and theta files under their
// temporary names, and CommitDeferredResults, the last act of the process,
// renames them into place unless a stop signal arrived first. Returns false
// when they could not be written.
extern bool defer_result_commit;
bool CommitDeferredResults();

// Refuses settings under which training cannot run (a window, pass count or
// vector size below 1, a negative class count, an output file that cannot
// be written), with a message and exit status 1.
void CheckTrainingSettings();

// Puts every global of the program back to its state before main ran:
// settings to their defaults, tables freed, maps emptied. For tests.
void ResetGlobalState();

}  // namespace tamarisk
