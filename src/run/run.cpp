#include "run/run.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include <cerrno>
#include <climits>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "base/parallel.h"
#include "base/file.h"
#include "base/warn.h"
#include "corpus/sources.h"
#include "globals.h"
#include "knowledge/knowledge.h"
#include "model/model.h"
#include "output/output.h"
#include "run/warm_start.h"
#include "run/long_run.h"
#include "run/memory.h"
#include "train/train.h"
#include "vocab/vocab.h"

namespace tamarisk {

namespace {

void CreateOutput(OutputFile &out, const std::string &name) {
  if (!OpenOutput(out, name)) Fatal("ERROR: cannot create output file %s: %s", name.c_str(), ErrorText(errno));
  // Large buffers: the writers make one call per number.
  setvbuf(out.file, nullptr, _IOFBF, 1 << 20);
}

bool FinishOutput(OutputFile &out) {
  bool ok = CommitOutput(out);
  if (!ok) ReportError("ERROR: cannot write output file %s: %s", out.name.c_str(), ErrorText(errno));
  return ok;
}

std::string ThetaName(const Settings &s) { return s.ThetaFile(); }

// Whether `path` lies in a directory of device nodes or kernel files.
bool InSystemDirectory(const std::string &path) {
  char *resolved = realpath(TemporaryDirectory(path).c_str(), nullptr);
  if (resolved == nullptr) return false;
  const std::string dir(resolved);
  free(resolved);
  for (const char *system : {"/dev", "/proc", "/sys"}) {
    const size_t n = strlen(system);
    if (dir.compare(0, n, system) == 0 && (dir.size() == n || dir[n] == '/')) return true;
  }
  return false;
}

// The theta file goes beside the output, except in /dev (an -output of
// /dev/null or /dev/stdout): a regular file there would be litter among the
// device nodes, and a stream has no companion file. Refusing such outputs
// would end runs that only time training or pipe the vectors on. A theta
// name there that is itself a device is written as always.
bool WritesTheta(const Settings &s) {
  const int saved = errno;
  struct stat st;
  const bool writes = !InSystemDirectory(ThetaName(s)) || (stat(ThetaName(s).c_str(), &st) == 0 && !S_ISREG(st.st_mode));
  errno = saved;
  return writes;
}

// Refuses a file that could not be created or overwritten: an existing
// file must be writable, and the directory of a regular file must take the
// temporary file that replaces it. Nothing is created here.
void CheckWritable(const char *name) {
  struct stat st;
  // A name too long for its directory (the theta file's six more
  // characters), or a path through a file, fails here, not after training.
  if (stat(name, &st) != 0 && errno != ENOENT) {
    Fatal("ERROR: cannot create output file %s: %s", name, ErrorText(errno));
  }
  if (stat(name, &st) == 0) {
    if (S_ISDIR(st.st_mode)) Fatal("ERROR: cannot write output file %s: it is a directory", name);
    if (access(name, W_OK) != 0) Fatal("ERROR: cannot write output file %s: %s", name, ErrorText(errno));
    if (!S_ISREG(st.st_mode)) return;  // written directly
  }
  if (access(TemporaryDirectory(name).c_str(), W_OK | X_OK) != 0) {
    Fatal("ERROR: cannot create output file %s: %s", name, ErrorText(errno));
  }
}

// A rate of inf or NaN (or one too large for a float, such as 1e40) makes
// every update NaN at once.
void CheckFinite(const char *option, real value) {
  if (!std::isfinite(value)) {
    Fatal("ERROR: %s must be a finite number (got %g)", option, static_cast<double>(value));
  }
}

// Refuses a run in which a file it writes is also one it reads or another
// one it writes: -save-vocab equal to -train would overwrite the corpus
// before training, -output equal to relation.vec would mix two files.
void CheckDistinctFiles(const Settings &s) {
  struct File {
    const char *role;
    std::string name;
    bool written;
  };
  std::vector<File> files;
  auto add = [&](const char *role, const std::string &name, bool written) {
    if (!name.empty()) files.push_back({role, name, written});
  };
  const bool training = !s.output_file.empty();
  add("-train", s.train_file, false);
  add("-read-vocab", s.read_vocab_file, false);
  add("-save-vocab", s.save_vocab_file, true);
  add("-read-model", s.read_model_file, false);
  add("-save-model", s.save_model_file, true);
  if (training) {
    add("-triplet", s.triplet_file, false);
    add("-synonym", s.synonym_file, false);
    add("-antonym", s.antonym_file, false);
    add("-init-vectors", s.init_vectors_file, false);
    add("-output", s.output_file, true);
    if (WritesTheta(s)) add("the theta file", ThetaName(s), true);
    if (!s.triplet_file.empty() && s.classes == 0) {
      add("relation.vec", "relation.vec", true);
      add("relation2id", "relation2id", true);
      add("-save-relation-output", s.relation_output_file, true);
    }
  }
  for (size_t a = 0; a < files.size(); a++) {
    for (size_t b = a + 1; b < files.size(); b++) {
      // The vocabulary file is read completely before it is written, so
      // rewriting it in place (say with a higher -min-count) is safe.
      // So is the vector file a run starts from, read before the vocabulary
      // is counted: -output may replace it; and the model file, mapped
      // before the new one takes its name.
      const bool rewrite = (strcmp(files[a].role, "-read-vocab") == 0 && strcmp(files[b].role, "-save-vocab") == 0) ||
                           (strcmp(files[a].role, "-init-vectors") == 0 && strcmp(files[b].role, "-output") == 0) ||
                           (strcmp(files[a].role, "-read-model") == 0 && strcmp(files[b].role, "-save-model") == 0);
      if ((files[a].written || files[b].written) && !rewrite && SameFile(files[a].name, files[b].name)) {
        Fatal("ERROR: %s and %s name the same file (%s); a run must not overwrite a file it also reads or writes",
              files[a].role, files[b].role, files[b].name.c_str());
      }
    }
  }
}

// Training reads the corpus once per pass from several offsets, so it must
// be a regular file: a FIFO would block every worker, a pipe would give
// nothing a second time. A missing corpus is reported by the vocabulary
// stage.
const char *FileKind(const struct stat &st) {
  return S_ISDIR(st.st_mode)    ? "a directory"
         : S_ISFIFO(st.st_mode) ? "a pipe or FIFO"
         : S_ISCHR(st.st_mode)  ? "a character device"
         : S_ISBLK(st.st_mode)  ? "a block device"
         : S_ISSOCK(st.st_mode) ? "a socket"
                                : "not a regular file";
}

void CheckCorpusIsRegular(const Settings &s) {
  struct stat st;
  if (stat(s.train_file.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return;
  Fatal("ERROR: training data file %s is %s; training needs a regular file, which it reads once per pass",
        s.train_file.c_str(), FileKind(st));
}

// The vocabulary and knowledge files are read once, to their end: a
// directory fails with no name, and a device such as /dev/zero never ends.
// A pipe (a shell's process substitution) is read like a file. A missing
// file is reported by its reader.
void CheckReadOnceFile(const char *what, const std::string &name) {
  struct stat st;
  if (name.empty() || stat(name.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) return;
  Fatal("ERROR: %s %s is %s; it must be a regular file (or a pipe)", what, name.c_str(), FileKind(st));
}

// An exclusive lock (flock) on the directories that the named files are
// renamed into, for as long as it lives, taken in a fixed order. Without
// it two runs writing the same -output could each rename one of the pair
// last. A directory that cannot be locked is not waited for.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::vector<std::string> &names) {
    // A failed write is reported by errno after this.
    const int saved = errno;
    std::vector<std::pair<std::pair<dev_t, ino_t>, int>> dirs;
    for (const std::string &name : names) {
      const int fd = open(TemporaryDirectory(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      struct stat st;
      if (fd < 0) continue;
      if (fstat(fd, &st) != 0) {
        close(fd);
        continue;
      }
      dirs.push_back({{st.st_dev, st.st_ino}, fd});
    }
    std::sort(dirs.begin(), dirs.end());
    for (size_t i = 0; i < dirs.size(); i++) {
      if (i > 0 && dirs[i].first == dirs[i - 1].first) {
        close(dirs[i].second);
        continue;
      }
      while (flock(dirs[i].second, LOCK_EX) != 0 && errno == EINTR) {
      }
      fds_.push_back(dirs[i].second);
    }
    errno = saved;
  }
  ~DirectoryLock() {
    for (int fd : fds_) close(fd);  // closing releases the lock
  }
  DirectoryLock(const DirectoryLock &) = delete;
  DirectoryLock &operator=(const DirectoryLock &) = delete;

 private:
  std::vector<int> fds_;
};

// While it lives, a corpus that cannot be read in place (standard input,
// compressed data, a directory, several sources) is trained from its copy
// in a temporary file, under that file's name; the copy is removed when the
// run ends, also by an error (the exception passes through here) or a
// signal (the file is in the list of temporaries).
class CorpusCopy {
 public:
  CorpusCopy(Settings &s, bool in_place, std::atomic<bool> *stopped) : settings_(s) {
    if (in_place) return;
    const std::vector<std::string> files = CorpusFiles(CorpusSources(s));
    // The copy is made before anything is written; a result file that is
    // also a source would be read after it was replaced.
    std::vector<std::pair<const char *, std::string>> written{{"-save-vocab", s.save_vocab_file}};
    if (!s.output_file.empty()) {
      written.push_back({"-output", s.output_file});
      if (WritesTheta(s)) written.push_back({"the theta file", ThetaName(s)});
    }
    for (const std::string &file : files) {
      for (const auto &[role, name] : written) {
        if (file != "-" && SameFile(file, name)) {
          Fatal("ERROR: the training data file %s and %s name the same file; a run must not overwrite a file it "
                "also reads", file.c_str(), role);
        }
      }
    }
    // Given up by a library caller (Ctrl-C): the stage after sees it.
    spool_ = SpoolCorpus(files, s, {}, stopped);
    if (s.debug_mode > 0 && !s.quiet) {
      fprintf(stderr, "Spooled the corpus (%llu bytes from %zu file%s) to %s; it is removed when the run ends\n",
              static_cast<unsigned long long>(spool_->bytes()), files.size(), files.size() == 1 ? "" : "s",
              spool_->path().c_str());
    }
    given_ = s.train_file;
    s.train_file = spool_->path();
  }
  ~CorpusCopy() {
    if (spool_) settings_.train_file = given_;
  }
  CorpusCopy(const CorpusCopy &) = delete;
  CorpusCopy &operator=(const CorpusCopy &) = delete;

 private:
  Settings &settings_;
  std::unique_ptr<Spool> spool_;
  std::string given_;
};

}  // namespace

void CheckTrainingSettings(const Settings &st) {
  CheckFinite("-alpha", st.alpha);
  CheckFinite("-alpha-syn", st.alpha_syn);
  CheckFinite("-alpha-ant", st.alpha_ant);
  CheckFinite("-alpha-rel", st.alpha_rel);
  CheckFinite("-belta-syn", st.belta_syn);
  CheckFinite("-belta-ant", st.belta_ant);
  CheckFinite("-belta-rel", st.belta_rel);
  if (st.layer1_size < 1) Fatal("ERROR: -size must be at least 1 (got %lld)", st.layer1_size);
  if (st.window < 1) Fatal("ERROR: -window must be at least 1 (got %d)", st.window);
  if (st.iter < 1) Fatal("ERROR: -iter must be at least 1 (got %lld)", st.iter);
  if (st.classes < 0) Fatal("ERROR: -classes must not be negative (got %lld)", st.classes);
  // A rate of 0 (-alpha abc reads as 0) trains nothing; a negative one
  // climbs the loss.
  if (st.num_threads > 0 && !(st.alpha > 0)) {
    Fatal("ERROR: -alpha must be above 0 to train (got %g)", static_cast<double>(st.alpha));
  }
  // The result files are created only after training; a place where they
  // cannot be written must not cost the user the whole run.
  if (!st.save_model_file.empty()) CheckWritable(st.save_model_file.c_str());
  if (st.output_file.empty()) return;
  CheckWritable(st.output_file.c_str());
  if (WritesTheta(st)) {
    CheckWritable(ThetaName(st).c_str());
  } else {
    Warn("-output %s is in a directory of devices: no theta file is written beside it", st.output_file.c_str());
  }
  if (!st.triplet_file.empty() && st.classes == 0) {
    CheckWritable("relation.vec");
    CheckWritable("relation2id");
    if (!st.relation_output_file.empty()) CheckWritable(st.relation_output_file.c_str());
  }
}

// The workers look at a few rows only; no diverged row may be handed on.
void TrainingRun::CheckConverged() const {
  if (settings.num_threads > 0 && !AllRowsUsable(model, settings, vocabulary, knowledge)) {
    Fatal("ERROR: training diverged: vector values became infinite or NaN; use a smaller -alpha or knowledge rate");
  }
}

void RunPlatform::ObtainVocabulary(TrainingRun &run) {
  if (!run.settings.read_vocab_file.empty()) {
    ReadVocab(run.vocabulary, run.settings);
  } else {
    LearnVocabFromTrainFile(run.vocabulary, run.settings, 0, nullptr, &run.schedule.stopped);
  }
  run.SkipCorpusMark();
}

void RunPlatform::Train(TrainingRun &run, long long threads) { RunWorkers(run.Parts(), threads, passes); }

TrainingRun::TrainingRun(const Settings &s, RunPlatform &platform) : settings(s), platform_(platform) {
  AllocateVocab(vocabulary);
  InitExpTable(model);
}

TrainingRun::~TrainingRun() {
  ResetVocab(vocabulary);
  ResetModel(model);
}

bool TrainingRun::Trains() const {
  return !settings.output_file.empty() || !settings.save_model_file.empty() || platform_.KeepsModel();
}

void TrainingRun::CheckFilesAndSettings() {
  // Settings that would make training divide by zero or never end, and
  // files that the run would overwrite while it reads them, are refused
  // before any work is done.
  if (platform_.Leader()) {
    if (Trains()) {
      CheckTrainingSettings(settings);
      if (corpus_in_place_) CheckCorpusIsRegular(settings);
      CheckReadOnceFile("triplet file", settings.triplet_file);
      CheckReadOnceFile("synonym file", settings.synonym_file);
      CheckReadOnceFile("antonym file", settings.antonym_file);
    }
    CheckReadOnceFile("vocabulary file", settings.read_vocab_file);
    CheckDistinctFiles(settings);
  }
  // Refused before the corpus is counted: a model that cannot be read, or
  // one of another width.
  if (!platform_.StopsAtPasses() && (settings.resume != 0 || settings.checkpoint > 0)) {
    Fatal("ERROR: -resume and -checkpoint are not available over several processes");
  }
  read_model_ = OpenModelToRead(settings);
  if (read_model_ != nullptr) CheckModelAgainst(*read_model_, settings, knowledge, false);
  platform_.WaitForAll();
}

void TrainingRun::ObtainVocabulary() {
  if (!settings.quiet) printf("Starting training using file %s\n", corpus_name_.c_str());
  SetAlpha(schedule, platform_.StartingRate(*this, settings.alpha));
  schedule.starting_alpha = Alpha(schedule);
  const auto vocabulary_start = std::chrono::steady_clock::now();
  if (read_model_ != nullptr && settings.resume != 0) {
    VocabularyFromModel(*read_model_, settings.train_file, settings.num_threads, vocabulary);
    SkipCorpusMark();
  } else if (read_model_ != nullptr) {
    // Every word of the new text counted, for its count in the model's
    // vocabulary; -min-count applies to the words it would add.
    const int asked = settings.min_count;
    settings.min_count = 1;
    platform_.ObtainVocabulary(*this);
    settings.min_count = asked;
    if (!schedule.stopped.load(std::memory_order_relaxed)) {
      MergeModelVocabulary(*read_model_, settings.update_vocab != 0, asked, settings.train_file,
                           settings.num_threads, vocabulary);
    }
  } else {
    platform_.ObtainVocabulary(*this);
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - vocabulary_start;
  vocabulary_seconds_ = took.count();
  // Given up by the caller while counting: nothing is written.
  if (schedule.stopped.load(std::memory_order_relaxed)) return;
  if (platform_.Leader() && !settings.save_vocab_file.empty()) SaveVocab(vocabulary, settings);
}

// A vocabulary of the sentence end alone trains nothing worth writing; a
// class count above the number of words would leave the rest empty (they
// never receive a word) at the cost of their centroids.
void TrainingRun::CheckVocabulary() {
  if (vocabulary.vocab_size < 2) {
    const char *only = vocabulary.vocab_size == 1 ? vocabulary.vocab[0].word : "</s>";
    if (settings.max_vocab == 1) {
      Fatal("ERROR: -max-vocab 1 keeps no word besides %s: there is nothing to train", only);
    }
    if (!settings.read_vocab_file.empty()) {
      Fatal("ERROR: the vocabulary from %s holds no word besides %s with -min-count %d: there is nothing to train",
            settings.read_vocab_file.c_str(), only, settings.min_count);
    }
    Fatal("ERROR: the vocabulary holds no word besides %s: no word of %s occurs -min-count %d times or more, so "
          "there is nothing to train (a smaller -min-count keeps rarer words)",
          only, settings.train_file.c_str(), settings.min_count);
  }
  if (settings.classes > vocabulary.vocab_size) {
    if (platform_.Leader()) {
      Warn("-classes %lld is more than the %lld words of the vocabulary; %lld classes are formed", settings.classes,
           vocabulary.vocab_size, vocabulary.vocab_size);
    }
    settings.classes = vocabulary.vocab_size;  // before training starts: the settings are still open
  }
}

void TrainingRun::ReadKnowledge() {
  // Progress and the learning rate are reckoned against all passes' words.
  if (vocabulary.train_words > 0 && settings.iter > (LLONG_MAX - 1) / vocabulary.train_words) {
    Fatal("ERROR: %lld passes over %lld words are more than 64-bit counters hold", settings.iter, vocabulary.train_words);
  }
  // The leader first, so that a missing file is reported once.
  if (platform_.Leader()) ReadKnowledgeFiles();
  platform_.WaitForAll();
  if (!platform_.Leader()) ReadKnowledgeFiles();
  if (read_model_ != nullptr && settings.resume != 0) {
    CheckModelAgainst(*read_model_, settings, knowledge, true);
  }
}

// Read before the vocabulary, so that a file of the wrong dimension costs
// no counting time.
void TrainingRun::LoadInitialVectors() {
  if (settings.init_vectors_file.empty()) return;
  if (platform_.Leader()) initial_vectors_ = ReadInitialVectors(settings.init_vectors_file, settings.layer1_size);
  platform_.WaitForAll();
  if (!platform_.Leader()) initial_vectors_ = ReadInitialVectors(settings.init_vectors_file, settings.layer1_size);
}

void TrainingRun::CheckMemory() {
  const Settings &st = settings;
  const MemoryEstimate need = EstimateMemory(st, vocabulary, knowledge);
  const long long available = AvailableMemory();
  if (platform_.Leader() && st.debug_mode > 0 && !st.quiet) fprintf(stderr, "%s\n", MemoryLine(need, available).c_str());
  // Every process checks its own machine.
  CheckMemoryFits(need, available, st.force != 0);
}

void TrainingRun::BuildModel() {
  // The initialisation draws from fixed seeds: every process starts from
  // the same parameters.
  InitMatrices(model, settings, vocabulary, knowledge);
  if (!settings.init_vectors_file.empty()) {
    const WarmStartCounts counts = ApplyInitialVectors(initial_vectors_, vocabulary, model, settings.layer1_size);
    initial_vectors_ = VectorTable();
    if (platform_.Leader() && counts.filled == 0) {
      Warn("-init-vectors %s shares no word with the vocabulary: every input vector starts random",
           settings.init_vectors_file.c_str());
    } else if (platform_.Leader() && settings.debug_mode > 0 && !settings.quiet) {
      std::string repeated;
      if (counts.repeated > 0) repeated = "; " + std::to_string(counts.repeated) + " repeated rows left out";
      fprintf(stderr, "Warm start: %lld of %lld input vectors from %s; %lld words of the file not in the vocabulary%s\n",
              counts.filled, vocabulary.vocab_size, settings.init_vectors_file.c_str(), counts.unknown, repeated.c_str());
    }
  }
  if (read_model_ != nullptr) {
    LoadModelMatrices(*read_model_, vocabulary, knowledge, settings.layer1_size, model);
  }
  // The tree and the noise table read only the counts: built side by side.
  auto piece = [this](int k) {
    if (k == 0) {
      CreateBinaryTree(vocabulary);
    } else {
      InitUnigramTable(vocabulary, static_cast<double>(settings.noise_power));
    }
  };
  const int pieces = settings.negative > 0 ? 2 : 1;
  if (settings.num_threads > 1) {
    ParallelPieces(pieces, piece);
  } else {
    for (int k = 0; k < pieces; k++) piece(k);
  }
}

void TrainingRun::Train() {
  schedule.start = clock();
  const Settings &s = settings;
  if (read_model_ != nullptr && s.resume != 0) ResumeFrom(read_model_->schedule(), schedule, platform_.passes);
  // On the command line a stop signal waits for the pass boundary, where
  // the checkpoint is written; a library caller has its own stop.
  std::unique_ptr<PassBoundaryStop> stop;
  long long passes_done = platform_.passes.first_pass;
  if (s.checkpoint > 0) {
    if (!platform_.KeepsModel()) stop = std::make_unique<PassBoundaryStop>();
    // A caller's own hook (the Python module's) runs after the checkpoint.
    PassHook caller = std::move(platform_.passes.on_pass);
    platform_.passes.on_pass = [&, caller](const PassEnd &e) {
      passes_done = e.pass;
      const bool go = CheckpointAtPassEnd(s, vocabulary, knowledge, model, schedule, e);
      return caller ? caller(e) && go : go;
    };
  }
  platform_.Train(*this, s.num_threads > 0 ? s.num_threads : 0);
  platform_.passes = PassOptions{};
  if (platform_.Leader()) EndOpenLine();
  // Stopped before the last pass: the checkpoint holds the run, and no
  // result file is written.
  if (stop != nullptr && PassBoundaryStop::Requested() != 0 && passes_done < s.iter) {
    PassBoundaryStop::EndBySignal();
  }
  platform_.AfterTraining(*this, vocabulary_seconds_);
}

void TrainingRun::WriteOutput() {
  if (!platform_.Leader()) return;
  // Stopped without a failure: given up by the caller, no result file.
  if (schedule.stopped.load(std::memory_order_relaxed)) return;
  if (settings.output_file.empty()) {
    CheckConverged();
  } else {
    WriteResults();
  }
  if (!settings.save_model_file.empty()) {
    SaveRunModel(settings, vocabulary, knowledge, model, CurrentSchedule(schedule, settings.iter));
  }
}

void TrainingRun::Run() {
  started_ = std::chrono::steady_clock::now();
  corpus_name_ = settings.train_file;
  corpus_in_place_ = ReadsCorpusInPlace(settings);
  if (!corpus_in_place_ && !platform_.SpoolsCorpus()) {
    Fatal("ERROR: this program reads the corpus in place in every process: -train must name one regular, "
          "uncompressed file, without -train-also (copy the corpus to one file first)");
  }
  CheckFilesAndSettings();
  if (Trains()) LoadInitialVectors();
  CorpusCopy copy(settings, corpus_in_place_, &schedule.stopped);
  ObtainVocabulary();
  if (!Trains() || schedule.stopped.load(std::memory_order_relaxed)) return;
  CheckVocabulary();
  ReadKnowledge();
  CheckMemory();
  BuildModel();
  Train();
  WriteOutput();
  // A stop asked for in the last pass: the run is complete and written.
  if (PassBoundaryStop::Requested() != 0) PassBoundaryStop::EndBySignal();
}

void TrainModel(const Settings &settings) {
  RunPlatform alone;
  TrainingRun(settings, alone).Run();
}

void TrainingRun::SkipCorpusMark() {
  if (vocabulary.corpus_start > 0 && schedule.corpus_bytes < 0) {
    schedule.corpus_begin = vocabulary.corpus_start;
    schedule.corpus_bytes = vocabulary.file_size - vocabulary.corpus_start;
  }
}

void TrainingRun::ReadKnowledgeFiles() {
  if (!settings.triplet_file.empty()) {
    ReadTriplets(settings.triplet_file, settings, vocabulary, knowledge);
    knowledge.flag_triplet = true;
  }
  if (!settings.synonym_file.empty()) {
    ReadSynonyms(settings.synonym_file, settings, vocabulary, knowledge);
    knowledge.flag_synonym = true;
  }
  if (!settings.antonym_file.empty()) {
    ReadAntonyms(settings.antonym_file, settings, vocabulary, knowledge);
    knowledge.flag_antonym = true;
  }
  fflush(stdout);
}

namespace {

// Each file that is complete takes its place, also when the other failed.
// Both under one lock, so that another run writing the same names now
// cannot leave its vectors beside this run's theta file.
bool CommitResultPair(OutputFile &fo, OutputFile &ft, bool theta) {
  std::vector<std::string> renamed;
  if (!fo.temporary.empty()) renamed.push_back(fo.name);
  if (theta && !ft.temporary.empty()) renamed.push_back(ft.name);
  DirectoryLock lock(renamed);
  bool ok = true;
  if (theta) {
    ok = FinishOutput(ft);
  } else {
    fclose(ft.file);
  }
  if (!FinishOutput(fo)) ok = false;
  return ok;
}

}  // namespace

bool DeferredResults::Commit() {
  if (!active) return true;
  active = false;
  // A stop that has arrived by now (forwarded by mpirun, which then reports
  // a failure whatever the processes do) leaves the old files in place;
  // once the new ones are, a later one no longer ends this process.
  sigset_t stop, before, waiting;
  sigemptyset(&stop);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop, sig);
  pthread_sigmask(SIG_BLOCK, &stop, &before);
  sigpending(&waiting);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    if (sigismember(&waiting, sig)) {
      DiscardOutput(fo);
      if (theta) {
        DiscardOutput(ft);
      } else {
        fclose(ft.file);
      }
      pthread_sigmask(SIG_SETMASK, &before, nullptr);  // ends the process by the signal
      return false;
    }
  }
  return CommitResultPair(fo, ft, theta);
}

void TrainingRun::WriteResults() {
  CheckConverged();
  const std::string output_theta_file = ThetaName(settings);
  const bool theta = WritesTheta(settings);
  OutputFile fo, ft;
  CreateOutput(fo, settings.output_file);
  // Without a theta file its records go nowhere.
  if (theta) {
    CreateOutput(ft, output_theta_file);
  } else {
    ft.file = fopen("/dev/null", "w");
    if (ft.file == nullptr) Fatal("ERROR: cannot open /dev/null: %s", ErrorText(errno));
  }
  if (settings.classes != 0) {
    WriteClasses(settings, vocabulary, model, fo.file);
  } else {
    WriteVectors(settings, vocabulary, model, fo.file, ft.file);
  }
  bool ok = true;
  if (deferred != nullptr) {
    // Write errors show in the streams' flags now or at the close.
    fflush(fo.file);
    fflush(ft.file);
    *deferred = {fo, ft, theta, true};
  } else {
    ok = CommitResultPair(fo, ft, theta);
  }
  if (settings.classes == 0 && knowledge.flag_triplet && !WriteRelationFiles(settings, knowledge, model)) ok = false;
  if (settings.classes == 0 && knowledge.flag_triplet && !settings.relation_output_file.empty() &&
      !WriteRelationOutput(settings, vocabulary, model, settings.relation_output_file.c_str()))
    ok = false;
  // Every failed file has said so.
  if (!ok) throw Error("cannot write the result files", true);
  if (settings.debug_mode > 1) {
    std::string written = settings.output_file + (theta ? ", " + output_theta_file : "");
    if (!settings.save_vocab_file.empty()) written += ", " + settings.save_vocab_file;
    if (settings.classes == 0 && knowledge.flag_triplet) written += ", relation.vec, relation2id";
    if (settings.classes == 0 && knowledge.flag_triplet && !settings.relation_output_file.empty()) written += ", " + settings.relation_output_file;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started_;
    if (!settings.quiet) printf("Time: %.2f s  Written: %s\n", took.count(), written.c_str());
    fflush(stdout);
  }
}


}  // namespace tamarisk
