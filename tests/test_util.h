// Helpers shared by the tests: temporary files, running the program.
#pragma once

#include <string>
#include <vector>

namespace tamarisk_test {

// A fresh temporary directory for one test (removed by the OS's tmp cleaning).
std::string TempDir();
std::string WriteFile(const std::string &path, const std::string &content);
std::string ReadFile(const std::string &path);

struct RunResult {
  int status;          // exit status
  std::string output;  // standard output
};
// Runs the tamarisk binary with `args` (shell-quoted by the caller) in `dir`.
RunResult RunTamarisk(const std::string &args, const std::string &dir = ".");

// Runs a shell command; the output is what it writes to standard output
// (redirect inside `cmd` to capture more).
RunResult RunShell(const std::string &cmd);

// Names in a directory, "." and ".." left out, sorted.
std::vector<std::string> DirEntries(const std::string &dir);

// Appends the words "w0", "w1", ... with these counts to the word table.
void AddNumberedWords(const std::vector<long long> &counts);

// Resets globals and allocates the word table as main does, with the hash
// index empty, so words can be added at once.
void FreshState();

// A sampling table whose slots all hold 0 (the sentence end), and pinning
// one slot to a word in it.
void EmptyTable();
void PinSlot(long long slot, int word);

}  // namespace tamarisk_test
