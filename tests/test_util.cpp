#include "test_util.h"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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
  std::string cmd = "cd '" + dir + "' && '" TAMARISK_BINARY "' " + args + " 2>/dev/null";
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
  memset(tamarisk::vocab_hash, 0xFF, tamarisk::kVocabHashSize * sizeof(int));
  tamarisk::InitExpTable();
}

}  // namespace tamarisk_test
