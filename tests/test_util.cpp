#include "test_util.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "cli/cli.h"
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

void FreshState() {
  tamarisk::ResetGlobalState();
  tamarisk::AllocateVocab();
  // Empty, as the vocabulary builders leave it before adding words.
  memset(tamarisk::vocab_hash, 0xFF, tamarisk::kVocabHashSize * sizeof(int));
  tamarisk::InitExpTable();
}

}  // namespace tamarisk_test
