// Helpers shared by the tests: temporary files, running the program, text.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shared_run.h"
#include "train/train.h"
#include "vectors/vectors.h"
#include "vocab/vocab.h"

namespace tamarisk_test {

// A fresh temporary directory for one test, removed with everything in it
// when the test program ends.
std::string TempDir();
std::string WriteFile(const std::string &path, const std::string &content);
std::string ReadFile(const std::string &path);
// The first `lines` verses of the bundled corpus.
std::string CorpusHead(int lines);
bool Exists(const std::string &path);

// The lines of `text` without their line feeds; an unterminated last piece
// counts as a line.
std::vector<std::string> Lines(const std::string &text);
// The number of line feeds in `text`.
int LineCount(const std::string &text);
// The last line of `text` without its line feed ("" for empty text).
std::string LastLine(const std::string &text);

struct RunResult {
  int status;          // exit status, -1 when killed by a signal
  std::string output;  // standard output
  std::string error;   // standard error
};
// Runs the tamarisk binary with `args` (shell-quoted by the caller) in `dir`.
// A sanitizer report on its standard error fails the calling test, with
// the report shown.
RunResult RunTamarisk(const std::string &args, const std::string &dir = ".");

// Runs a shell command; the output is what it writes to standard output
// (redirect inside `cmd` to capture more).
RunResult RunShell(const std::string &cmd);

// Names in a directory, "." and ".." left out, sorted.
std::vector<std::string> DirEntries(const std::string &dir);

// Appends the words "w0", "w1", ... with these counts to the word table
// of `voc` (of the process when not given).
void AddNumberedWords(tamarisk::Vocabulary &voc, const std::vector<long long> &counts);
void AddNumberedWords(const std::vector<long long> &counts);

// Runs `body` as a program's main would: an error it throws is printed and
// ends the process with status 1. For death tests of fatal conditions.
void ExitOnError(const std::function<void()> &body);

// Resets globals and allocates the word table as main does, with the hash
// index empty, so words can be added at once.
void FreshState();
// The parts of a run as the process-wide state holds them, and the steps'
// view of them as it stands now.
tamarisk::RunParts GlobalRun();
tamarisk::StepParts GlobalSteps();
// The matrices of the process-wide run, then its tree.
void InitGlobalModel();

// The relation vectors set to these rows (all of layer1_size values).
void SetRelationVectors(const std::vector<std::vector<float>> &rows);
// The relation vectors, relation_num rows of layer1_size values.
std::vector<std::vector<float>> RelationVectors();

// A sampling table whose slots all hold 0 (the sentence end), and pinning
// one slot to a word in it.
void EmptyTable();
void PinSlot(long long slot, int word);

// A vector table of these words and rows (all rows of one length).
tamarisk::VectorTable MakeVectorTable(const std::vector<std::string> &names,
                                      const std::vector<std::vector<float>> &rows);

}  // namespace tamarisk_test
