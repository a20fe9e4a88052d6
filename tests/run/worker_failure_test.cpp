// A fatal error while worker threads run must end the process cleanly:
// one message naming the cause, exit status 1, no crash from tearing the
// program's tables down under the running workers.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "test_util.h"

using namespace tamarisk_test;

namespace {

std::string CorpusHead(int lines) {
  std::ifstream in(TAMARISK_SOURCE_DIR "/data/kjv.txt");
  std::string text, line;
  for (int i = 0; i < lines && std::getline(in, line); i++) text += line + "\n";
  return text;
}

TEST(WorkerFailure, TooManyOpenFilesEndsWithOneMessage) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", CorpusHead(3000));
  // With 12 descriptors, the workers that start first are training while a
  // later one fails to open the corpus.
  const std::string cmd = "cd '" + dir + "' && ulimit -n 12 && exec '" TAMARISK_BINARY
                          "' -train c.txt -output v -size 8 -iter 50 -threads 60 -min-count 1 2>/dev/null";
  for (int attempt = 0; attempt < 3; attempt++) {
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, n);
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by a signal: " << out;
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    const size_t at = out.find("ERROR: training data file c.txt cannot be opened again: Too many open files\n");
    EXPECT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR", at + 1), std::string::npos) << "more than one message: " << out;
  }
}

}  // namespace
