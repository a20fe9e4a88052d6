#include "run/run.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/fatal.h"
#include "base/file.h"
#include "globals.h"
#include "knowledge/knowledge.h"
#include "model/model.h"
#include "output/output.h"
#include "train/train.h"
#include "vocab/vocab.h"

namespace tamarisk {

namespace {

FILE *CreateOutput(const char *name, const char *mode) {
  FILE *f = fopen(name, mode);
  if (f == nullptr) Fatal("ERROR: cannot create output file %s: %s", name, ErrorText(errno));
  // Large buffers: the writers make one call per number.
  setvbuf(f, nullptr, _IOFBF, 1 << 20);
  return f;
}

bool CloseOutput(FILE *f, const char *name) {
  bool ok = CloseChecked(f);
  if (!ok) printf("ERROR: cannot write output file %s: %s\n", name, ErrorText(errno));
  return ok;
}

std::string ThetaName() { return output_file + ".theta"; }

// Refuses a file that could not be created or overwritten: its directory
// must exist and be writable, and an existing file must be writable. Nothing
// is created here.
void CheckWritable(const char *name) {
  struct stat st;
  if (stat(name, &st) == 0) {
    if (S_ISDIR(st.st_mode)) Fatal("ERROR: cannot write output file %s: it is a directory", name);
    if (access(name, W_OK) != 0) Fatal("ERROR: cannot write output file %s: %s", name, ErrorText(errno));
    return;
  }
  std::string dir(name);
  size_t slash = dir.find_last_of('/');
  dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
  if (access(dir.c_str(), W_OK | X_OK) != 0) {
    Fatal("ERROR: cannot create output file %s: %s", name, ErrorText(errno));
  }
}

}  // namespace

namespace {

// A rate of inf or NaN (or one too large for a float, such as 1e40) makes
// every update NaN at once.
void CheckFinite(const char *option, real value) {
  if (!std::isfinite(value)) {
    Fatal("ERROR: %s must be a finite number (got %g)", option, static_cast<double>(value));
  }
}

}  // namespace

void CheckTrainingSettings() {
  CheckFinite("-alpha", Alpha());
  CheckFinite("-alpha-syn", alpha_syn);
  CheckFinite("-alpha-ant", alpha_ant);
  CheckFinite("-alpha-rel", alpha_rel);
  CheckFinite("-belta-syn", belta_syn);
  CheckFinite("-belta-ant", belta_ant);
  CheckFinite("-belta-rel", belta_rel);
  if (layer1_size < 1) Fatal("ERROR: -size must be at least 1 (got %lld)", layer1_size);
  if (window < 1) Fatal("ERROR: -window must be at least 1 (got %d)", window);
  if (iter < 1) Fatal("ERROR: -iter must be at least 1 (got %lld)", iter);
  if (classes < 0) Fatal("ERROR: -classes must not be negative (got %lld)", classes);
  // The result files are created only after training; a place where they
  // cannot be written must not cost the user the whole run.
  CheckWritable(output_file.c_str());
  CheckWritable(ThetaName().c_str());
  if (!triplet_file.empty() && classes == 0) {
    CheckWritable("relation.vec");
    CheckWritable("relation2id");
  }
}

void TrainModel() {
  const auto run_start = std::chrono::steady_clock::now();
  // Settings that would make training divide by zero or never end are
  // refused before any work is done.
  if (!output_file.empty()) CheckTrainingSettings();
  const long long threads = num_threads > 0 ? num_threads : 0;
  pthread_t *pt = static_cast<pthread_t *>(malloc((threads > 0 ? threads : 1) * sizeof(pthread_t)));
  if (pt == nullptr) Fatal("Memory allocation failed");
  printf("Starting training using file %s\n", train_file.c_str());
  starting_alpha = Alpha();
  if (!read_vocab_file.empty()) {
    ReadVocab();
  } else {
    LearnVocabFromTrainFile();
  }
  if (!save_vocab_file.empty()) SaveVocab();
  if (output_file.empty()) {
    free(pt);
    return;
  }
  ReadKnowledgeFiles();
  InitNet();
  if (negative > 0) InitUnigramTable();
  start = clock();
  for (long long a = 0; a < threads; a++) {
    int rc = pthread_create(&pt[a], nullptr, TrainModelThread, reinterpret_cast<void *>(static_cast<intptr_t>(a)));
    if (rc != 0) {
      Fatal("ERROR: cannot start worker thread %lld of %lld: %s (fewer -threads may fit)", a + 1, threads,
            ErrorText(rc));
    }
  }
  for (long long a = 0; a < threads; a++) pthread_join(pt[a], nullptr);
  free(pt);
  EndOpenLine();
  WriteResults(run_start);
}

void ReadKnowledgeFiles() {
  if (!triplet_file.empty()) {
    ReadTriplets();
    flag_triplet = 1;
  }
  if (!synonym_file.empty()) {
    ReadSynAntonyms(1);
    flag_synonym = 1;
  }
  if (!antonym_file.empty()) {
    ReadSynAntonyms(2);
    flag_antonym = 1;
  }
  fflush(stdout);
}

void WriteResults(std::chrono::steady_clock::time_point run_start) {
  // The workers look at a few rows only; no diverged row may reach a file.
  if (num_threads > 0 && !AllRowsUsable()) {
    Fatal("ERROR: training diverged: vector values became infinite or NaN; use a smaller -alpha or knowledge rate");
  }
  output_theta_file = ThetaName();
  FILE *fo = CreateOutput(output_file.c_str(), "wb");
  FILE *ft = CreateOutput(output_theta_file.c_str(), "w");
  bool relations_ok = true;
  if (classes != 0) {
    WriteClasses(fo);
  } else {
    WriteVectors(fo, ft);
    if (flag_triplet > 0) relations_ok = WriteRelationFiles();
  }
  bool ok = CloseOutput(ft, output_theta_file.c_str());
  if (!CloseOutput(fo, output_file.c_str())) ok = false;
  if (!ok || !relations_ok) {
    fflush(stdout);
    exit(1);
  }
  if (debug_mode > 1) {
    std::string written = output_file + ", " + output_theta_file;
    if (!save_vocab_file.empty()) written += ", " + save_vocab_file;
    if (classes == 0 && flag_triplet > 0) written += ", relation.vec, relation2id";
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - run_start;
    printf("Time: %.2f s  Written: %s\n", took.count(), written.c_str());
    fflush(stdout);
  }
}

void ResetGlobalState() {
  ResetSettings();
  ResetVocab();
  ResetKnowledge();
  ResetModel();
  ResetTraining();
  SetOpenLine(false);
}

}  // namespace tamarisk
