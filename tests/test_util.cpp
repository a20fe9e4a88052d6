#include "test_util.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "model/model.h"
#include "run/run.h"
#include "vocab/vocab.h"

namespace tamarisk_test {

std::string TempDir() {
  char tmpl[] = "/tmp/tamarisk-test-XXXXXX";
  char *d = mkdtemp(tmpl);
  if (d == nullptr) throw std::runtime_error("mkdtemp failed");
  return d;
}

std::string WriteFile(const std::string &path, const std::string &content) {
  std::ofstream f(path, std::ios::binary);
  f << content;
  return path;
}

std::string ReadFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

RunResult RunTamarisk(const std::string &args, const std::string &dir) {
  return RunShell("cd '" + dir + "' && '" TAMARISK_BINARY "' " + args + " 2>/dev/null");
}

RunResult RunShell(const std::string &cmd) {
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) throw std::runtime_error("popen failed");
  std::string out;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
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
  std::sort(names.begin(), names.end());
  return names;
}

void AddNumberedWords(const std::vector<long long> &counts) {
  for (size_t i = 0; i < counts.size(); i++) {
    std::string word = "w";
    word += std::to_string(i);
    int a = tamarisk::AddWordToVocab(word.c_str());  // may move the table
    tamarisk::vocab[a].count = counts[i];
  }
}

void FreshState() {
  tamarisk::ResetGlobalState();
  tamarisk::AllocateVocab();
  // Empty, as the vocabulary builders leave it before adding words.
  tamarisk::ClearWordIndex();
  tamarisk::InitExpTable();
}

namespace {
std::map<long long, int> pinned_slots;

void BuildPinnedTable() {
  std::vector<tamarisk::TableRun> runs;
  long long next = 0;  // first slot not yet covered
  for (const auto &[slot, word] : pinned_slots) {
    if (slot > next) runs.push_back({static_cast<int>(slot - 1), 0});
    runs.push_back({static_cast<int>(slot), word});
    next = slot + 1;
  }
  if (next < tamarisk::kTableSize) runs.push_back({static_cast<int>(tamarisk::kTableSize - 1), 0});
  tamarisk::SetTableRuns(runs.data(), static_cast<long long>(runs.size()));
}
}  // namespace

void EmptyTable() {
  pinned_slots.clear();
  BuildPinnedTable();
}

void PinSlot(long long slot, int word) {
  pinned_slots[slot] = word;
  BuildPinnedTable();
}

}  // namespace tamarisk_test
