// Corpus sources: one text given as a plain file, through a pipe,
// compressed, in pieces or as a directory trains the same vectors, and the
// temporary copy never outlives the run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/fatal.h"
#include "corpus/sources.h"
#include "corpus/spool.h"
#include "test_util.h"

using namespace tamarisk_test;

namespace {

bool Have(const std::string &tool) { return RunShell("command -v " + tool + " >/dev/null 2>&1").status == 0; }

const char kOptions[] = " -threads 1 -size 12 -iter 2 -min-count 2 -window 3 -negative 3 -debug 1";

TEST(CorpusSources, EverySourceOfOneTextTrainsTheSameVectors) {
  const std::string dir = TempDir();
  const std::string text = CorpusHead(1200);
  const size_t half = text.find('\n', text.size() / 2) + 1;
  WriteFile(dir + "/c.txt", text);
  // Byte order, not the locale's: "Z" comes before "a". The hidden file and
  // the subdirectory would add words.
  mkdir((dir + "/d").c_str(), 0755);
  WriteFile(dir + "/d/Z", text.substr(0, half));
  WriteFile(dir + "/d/a", text.substr(half));
  WriteFile(dir + "/d/.hidden", "intruder intruder intruder\n");
  mkdir((dir + "/d/sub").c_str(), 0755);
  WriteFile(dir + "/d/sub/x", "intruder intruder intruder\n");
  mkdir((dir + "/spool").c_str(), 0755);

  ASSERT_EQ(RunShell("cd '" + dir + "' && '" + TAMARISK_BINARY + std::string("' -train c.txt -output plain.vec") +
                     kOptions + " >/dev/null 2>plain.err").status, 0);
  // The memory estimate is all it says: no copy.
  EXPECT_EQ(ReadFile(dir + "/plain.err").rfind("Memory: ", 0), 0u) << "a plain file is read in place";
  EXPECT_EQ(ReadFile(dir + "/plain.err").find('\n'), ReadFile(dir + "/plain.err").size() - 1);
  const std::string expected = ReadFile(dir + "/plain.vec");
  const std::string theta = ReadFile(dir + "/plain.vec.theta");
  ASSERT_GT(expected.size(), 1000u);

  struct Case {
    std::string what, tool, args;
  };
  const std::vector<Case> cases = {
      {"standard input, a pipe", "", "-train - < <(cat c.txt)"},
      {"/dev/stdin, a pipe", "", "-train /dev/stdin < <(cat c.txt)"},
      {"gzip", "gzip", "-train c.gz"},
      {"xz", "xz", "-train c.xz"},
      {"zstd", "zstd", "-train c.zst"},
      {"bzip2", "bzip2", "-train c.bz2"},
      {"two pieces", "", "-train d/Z -train-also d/a"},
      {"a directory", "", "-train d"},
      {"piece of a directory, then a compressed piece", "gzip", "-train-also a.gz -train d/Z"},
  };
  const std::vector<std::pair<std::string, std::string>> compress = {{"gzip", "gzip -c c.txt > c.gz"},
                                                                     {"xz", "xz -c c.txt > c.xz"},
                                                                     {"zstd", "zstd -q -c c.txt > c.zst"},
                                                                     {"bzip2", "bzip2 -c c.txt > c.bz2"}};
  for (const auto &[tool, make] : compress) {
    if (Have(tool)) {
      ASSERT_EQ(RunShell("cd '" + dir + "' && " + make).status, 0);
    }
  }
  if (Have("gzip")) {
    ASSERT_EQ(RunShell("cd '" + dir + "' && gzip -c d/a > a.gz").status, 0);
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.tool.empty() && !Have(c.tool)) {
      ADD_FAILURE() << c.tool << " is not installed";
      continue;
    }
    RunResult r = RunShell("cd '" + dir + "' && bash -c \"'" + TAMARISK_BINARY + "' " + c.args +
                           " -output v.vec -spool-dir spool" + kOptions + " 2>err\"");
    const std::string err = ReadFile(dir + "/err");
    ASSERT_EQ(r.status, 0) << r.output << err;
    EXPECT_EQ(ReadFile(dir + "/v.vec"), expected);
    EXPECT_EQ(ReadFile(dir + "/v.vec.theta"), theta);
    EXPECT_NE(err.find("Spooled the corpus (" + std::to_string(text.size()) + " bytes from "), std::string::npos)
        << err;
    EXPECT_NE(err.find(" to spool/tamarisk-corpus-"), std::string::npos) << err;
    EXPECT_TRUE(DirEntries(dir + "/spool").empty());
  }
  // The directory says what it left out (the hidden file silently).
  RunResult r = RunShell("cd '" + dir + "' && '" + TAMARISK_BINARY + "' -train d -output v.vec -spool-dir spool" +
                         kOptions + " 2>&1 >/dev/null");
  EXPECT_NE(r.output.find("warning: d: 1 entry that is not a regular file"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("the first: d/sub"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(".hidden"), std::string::npos) << r.output;
}

// The spool as it is written: pieces kept apart, a byte-order mark at the
// start of each file left out, nothing added at the very end.
TEST(CorpusSources, PiecesAreKeptApartOnTheirOwnLines) {
  const std::string dir = TempDir();
  WriteFile(dir + "/1", "a b");
  WriteFile(dir + "/2", "");
  WriteFile(dir + "/3", "\xEF\xBB\xBF" "c d\n");
  WriteFile(dir + "/4", "e\n");
  WriteFile(dir + "/5", "\xEF\xBB" "f");
  tamarisk::Settings settings = tamarisk::DefaultSettings();
  settings.spool_dir = dir;
  std::string path;
  {
    auto spool = tamarisk::SpoolCorpus({dir + "/1", dir + "/2", dir + "/3", dir + "/4", dir + "/5"}, settings);
    path = spool->path();
    EXPECT_EQ(ReadFile(path), "a b\nc d\ne\n\xEF\xBB" "f");
    EXPECT_EQ(spool->bytes(), 13u);
  }
  EXPECT_FALSE(Exists(path));
}

// Checked every `check_every` bytes, the free space stops the spool while
// the margin is still left; the file goes with it.
TEST(CorpusSources, TheSpoolStopsBeforeTheDiskIsFull) {
  const std::string dir = TempDir();
  tamarisk::SpoolLimits limits;
  limits.check_every = 1000;
  limits.margin = 3000;
  std::string path;
  long long last_size = -1;
  // A disk of 10000 bytes that holds only the spool.
  limits.free_bytes = [&](const std::string &p) {
    struct stat st;
    path = p;
    last_size = stat(p.c_str(), &st) == 0 ? st.st_size : -1;
    return 10000 - last_size;
  };
  try {
    tamarisk::Spool spool(dir, limits);
    const std::string chunk(700, 'x');
    for (int i = 0; i < 100; i++) spool.Append(chunk.data(), chunk.size());
    ADD_FAILURE() << "no refusal";
  } catch (const tamarisk::Error &e) {
    EXPECT_EQ(std::string(e.what()).rfind("ERROR: the temporary corpus file " + path + " stops at 0 MiB: only 0 MiB", 0),
              0u)
        << e.what();
    // At 6000 bytes 4000 are free: the next 1000 leave the margin. At 7000
    // they would not.
    EXPECT_EQ(last_size, 7000);
  }
  EXPECT_FALSE(path.empty());
  EXPECT_FALSE(Exists(path));
  EXPECT_TRUE(DirEntries(dir).empty());
  // An unknown free space does not stop it.
  limits.free_bytes = [](const std::string &) { return -1LL; };
  tamarisk::Spool spool(dir, limits);
  spool.Append(std::string(5000, 'y').data(), 5000);
  spool.Finish();
  EXPECT_EQ(ReadFile(spool.path()).size(), 5000u);
}

// The copy is removed after an error and when a signal ends the run in the
// middle of training.
TEST(CorpusSources, TheCopyGoesOnErrorsAndSignals) {
  const std::string dir = TempDir();
  WriteFile(dir + "/c.txt", CorpusHead(300));
  WriteFile(dir + "/bad.gz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00", 8) + "not deflate data at all");
  mkdir((dir + "/spool").c_str(), 0755);
  RunResult r = RunShell("cd '" + dir + "' && '" + TAMARISK_BINARY +
                         "' -train c.txt -train-also bad.gz -output v -spool-dir spool 2>/dev/null");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("ERROR: cannot read training data bad.gz: corrupt gzip stream"), std::string::npos)
      << r.output;
  EXPECT_TRUE(DirEntries(dir + "/spool").empty());
  EXPECT_FALSE(Exists(dir + "/v"));
  r = RunShell("cd '" + dir + "' && '" + TAMARISK_BINARY + "' -train c.txt -train-also d -output v -spool-dir spool 2>/dev/null");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("ERROR: cannot read training data d: No such file or directory"), std::string::npos)
      << r.output;

  std::string big;
  for (int i = 0; i < 40; i++) big += CorpusHead(300);
  WriteFile(dir + "/big.txt", big);
  // A write that fails (here past a file size limit) ends the run.
  r = RunShell("cd '" + dir + "' && cat big.txt | (trap '' XFSZ && ulimit -f 100 && exec '" + TAMARISK_BINARY +
               "' -train - -output v -spool-dir spool 2>/dev/null)");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("ERROR: cannot write the temporary corpus file spool/tamarisk-corpus-"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find(": File too large"), std::string::npos) << r.output;
  EXPECT_TRUE(DirEntries(dir + "/spool").empty());
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    const std::string log = dir + "/log" + std::to_string(sig);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(100);
      if (freopen(log.c_str(), "w", stdout) == nullptr) _exit(100);
      setvbuf(stdout, nullptr, _IONBF, 0);
      signal(sig, SIG_DFL);
      execl(TAMARISK_BINARY, TAMARISK_BINARY, "-train", "big.txt", "-train-also", "c.txt", "-output", "v", "-spool-dir",
            "spool", "-threads", "1", "-iter", "1000", "-min-count", "1", static_cast<char *>(nullptr));
      _exit(101);
    }
    bool training = false;
    for (int i = 0; i < 20000 && !training; i++) {
      training = ReadFile(log).find("Alpha:") != std::string::npos;
      if (!training) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(training) << "training did not start";
    EXPECT_EQ(DirEntries(dir + "/spool").size(), 1u);
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_TRUE(DirEntries(dir + "/spool").empty());
  }
}

}  // namespace
