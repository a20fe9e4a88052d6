/*
 * Supports two kinds of test. Some start the built program through a shell in a temporary
 * directory and examine its exit status, output and files. Others call the stages directly on the
 * process-wide shared run: FreshState resets it, words are added next, and InitGlobalModel then
 * sizes the model from them. The pinned sampling table is kept apart from that state, so
 * FreshState does not forget earlier pins; EmptyTable does.
 */
#include "test_util.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "base/fatal.h"
#include "knowledge/knowledge.h"
#include "model/model.h"
#include "run/run.h"
#include "vocab/vocab.h"

namespace tamarisk_test {

namespace {

// Removes the directories when the test program ends, but only in the
// process that made them: a death test's child ends through exit() too,
// while its parent still uses them.
struct TempDirs {
  // Taken while the program's static objects are set up, hence before any test can fork.
  pid_t owner = getpid();
  std::vector<std::string> paths;
  ~TempDirs() {
    if (getpid() != owner) return;
    std::error_code ignored;
    // The error_code overload is used because an exception leaving a destructor would end the
    // process.
    for (const std::string &p : paths) std::filesystem::remove_all(p, ignored);
  }
};
TempDirs temp_dirs;

}  // namespace

// Replaces syn2 with the rows laid end to end, row r starting at r * n. All rows must be as long
// as the first. Neither relation_num nor layer1_size is set here, and RelationVectors relies on
// both to read the rows back.
void SetRelationVectors(const std::vector<std::vector<float>> &rows) {
  free(tamarisk::syn2);
  const size_t n = rows.empty() ? 0 : rows[0].size();
  // The extra element keeps the request above zero bytes when there are no rows.
  tamarisk::EditModel().syn2 = static_cast<float *>(malloc((rows.size() * n + 1) * sizeof(float)));
  for (size_t r = 0; r < rows.size(); r++) std::copy(rows[r].begin(), rows[r].end(), tamarisk::syn2 + r * n);
}

std::vector<std::vector<float>> RelationVectors() {
  std::vector<std::vector<float>> rows;
  const long long n = tamarisk::layer1_size;
  for (int r = 0; r < tamarisk::relation_num && tamarisk::syn2 != nullptr; r++) {
    rows.emplace_back(tamarisk::syn2 + r * n, tamarisk::syn2 + (r + 1) * n);
  }
  return rows;
}

// Turns a thrown Error into a reported message and exit status 1, for tests that expect the
// process to end. Other exceptions pass through.
void ExitOnError(const std::function<void()> &body) {
  try {
    body();
  } catch (const tamarisk::Error &e) {
    tamarisk::ReportError(e);
    // _exit skips static destructors and exit handlers, which belong to the parent when this runs
    // in a forked child.
    _exit(1);
  }
}

std::string TempDir() {
  // An array and not a string literal, since mkdtemp writes the final name into it.
  char tmpl[] = "/tmp/tamarisk-test-XXXXXX";
  char *d = mkdtemp(tmpl);
  if (d == nullptr) throw std::runtime_error("mkdtemp failed");
  if (getpid() == temp_dirs.owner) temp_dirs.paths.push_back(d);
  return d;
}

std::string WriteFile(const std::string &path, const std::string &content) {
  std::ofstream f(path, std::ios::binary);
  f << content;
  return path;
}

// A file that cannot be opened reads as an empty string; use Exists or DirEntries where the
// difference matters.
std::string ReadFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Returns fewer lines when the text is shorter, and ends each one with a line feed.
std::string CorpusHead(int lines) {
  std::ifstream in(TAMARISK_SOURCE_DIR "/data/kjv.txt");
  std::string text, line;
  for (int i = 0; i < lines && std::getline(in, line); i++) text += line + "\n";
  return text;
}

bool Exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Counts line feeds, so an unfinished last line is left out: "a\nb" gives 1 here but two entries
// from Lines.
int LineCount(const std::string &text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

std::string LastLine(const std::string &text) {
  // Drops at most one final line feed, so "a\nb\n" gives "b" while "a\n\n" gives an empty line.
  std::string t = text.substr(0, text.size() - (!text.empty() && text.back() == '\n' ? 1 : 0));
  size_t nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

RunResult RunTamarisk(const std::string &args, const std::string &dir) {
  // Standard error goes to a file of its own so that the two streams stay apart.
  const std::string error_file = TempDir() + "/stderr";
  // The shell splits args into options and expands them; dir is in single quotes and must not
  // contain one.
  RunResult r = RunShell("cd '" + dir + "' && '" TAMARISK_BINARY "' " + args + " 2>'" + error_file + "'");
  r.error = ReadFile(error_file);
  // A sanitizer report fails the calling test even if status and output are as expected.
  for (const char *report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
                             "runtime error:"}) {
    if (r.error.find(report) != std::string::npos) {
      ADD_FAILURE() << "tamarisk " << args << ":\n" << r.error;
      break;
    }
  }
  return r;
}

// Captures standard output only. The status is -1 when the shell did not exit normally, for
// instance when a signal killed it.
RunResult RunShell(const std::string &cmd) {
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("popen failed");
  std::string out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
  // Called only after reading to the end; closing the pipe earlier could kill a command that is
  // still writing.
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out, ""};
}

std::vector<std::string> DirEntries(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) return names;
  while (dirent *e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  // readdir gives no fixed order; sorting lets tests compare with a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

// Counts {5, 3} add w0 with 5 and w1 with 3, in that order and without sorting.
void AddNumberedWords(tamarisk::Vocabulary &voc, const std::vector<long long> &counts) {
  for (size_t i = 0; i < counts.size(); i++) {
    std::string word = "w";
    word += std::to_string(i);
    int a = tamarisk::AddWordToVocab(voc, word.c_str());  // may move the table
    voc.vocab[a].count = counts[i];
  }
}

tamarisk::RunParts GlobalRun() {
  using namespace tamarisk;
  return RunParts{EditSettings(), EditVocabulary(), EditKnowledge(), EditModel(), schedule};
}

tamarisk::StepParts GlobalSteps() { return tamarisk::MakeStepParts(GlobalRun()); }

void InitGlobalModel() {
  using namespace tamarisk;
  // Takes the vocabulary and the knowledge as input, so both must be filled before this call.
  InitMatrices(EditModel(), EditSettings(), EditVocabulary(), EditKnowledge());
  CreateBinaryTree(EditVocabulary());
}

void AddNumberedWords(const std::vector<long long> &counts) { AddNumberedWords(tamarisk::EditVocabulary(), counts); }

void FreshState() {
  // Has to come first, as it would empty whatever the following calls prepare.
  tamarisk::ResetGlobalState();
  tamarisk::AllocateVocab(tamarisk::EditVocabulary());
  // Empty, as the vocabulary builders leave it before adding words.
  tamarisk::ClearWordIndex(tamarisk::EditVocabulary());
  tamarisk::InitExpTable(tamarisk::EditModel());
}

namespace {
// Ordered by slot, which lets BuildPinnedTable emit its runs in one pass.
std::map<long long, int> pinned_slots;

// Each run is given by its last slot and its word, and slots without a pin go to word 0. Pinning
// slot 5 to word 2 gives {4, 0}, {5, 2} and {kTableSize - 1, 0}.
void BuildPinnedTable() {
  std::vector<tamarisk::TableRun> runs;
  long long next = 0;  // first slot not yet covered
  for (const auto &[slot, word] : pinned_slots) {
    // No filler run is needed when the pin is at slot 0 or directly follows another.
    if (slot > next) runs.push_back({static_cast<int>(slot - 1), 0});
    runs.push_back({static_cast<int>(slot), word});
    next = slot + 1;
  }
  if (next < tamarisk::kTableSize) runs.push_back({static_cast<int>(tamarisk::kTableSize - 1), 0});
  tamarisk::SetTableRuns(tamarisk::EditVocabulary(), runs.data(), static_cast<long long>(runs.size()));
}
}  // namespace

void EmptyTable() {
  pinned_slots.clear();
  BuildPinnedTable();
}

// Earlier pins stay in force, and pinning a slot again replaces its word.
void PinSlot(long long slot, int word) {
  pinned_slots[slot] = word;
  BuildPinnedTable();
}

// The dimension is taken from the first row; the caller must give equally long rows, one for each
// name.
tamarisk::VectorTable MakeVectorTable(const std::vector<std::string> &names,
                                      const std::vector<std::vector<float>> &rows) {
  tamarisk::VectorTable t;
  t.words = static_cast<long long>(names.size());
  t.dim = rows.empty() ? 0 : static_cast<long long>(rows[0].size());
  t.names = names;
  for (const auto &r : rows) t.values.insert(t.values.end(), r.begin(), r.end());
  return t;
}

}  // namespace tamarisk_test
