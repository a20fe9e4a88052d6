// Result files appear under their names only when complete: a failed write
// or a signal leaves any older file of that name as it was and no partial
// file or temporary behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "test_util.h"

using namespace tamarisk_test;

namespace {

bool HasTemporary(const std::string &dir) {
  for (const std::string &name : DirEntries(dir)) {
    if (name.find(".tmp") != std::string::npos) return true;
  }
  return false;
}

TEST(ResultFiles, FailedWritesKeepTheOldFile) {
  // A file size limit makes every write past 20 kB fail, as a full disk
  // would (with SIGXFSZ ignored the write returns EFBIG).
  struct Case {
    std::string args, file, says;
  };
  const Case cases[] = {
      {"-output out", "out", "cannot write output file out"},
      // The vectors go to /dev/null, which has no size limit; the theta file fails.
      {"-output null", "null.theta", "cannot write output file null.theta"},
      {"-save-vocab out", "out", "Cannot write vocabulary file out"},
      {"-output v -classes 3", "v", "cannot write output file v"},
      {"-output v -triplet t.txt", "relation.vec", "cannot write relation.vec"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args);
    std::string dir = TempDir();
    std::string corpus;
    for (int i = 0; i < 3000; i++) corpus += "w" + std::to_string(i) + " w" + std::to_string(i % 7) + "\n";
    WriteFile(dir + "/c.txt", corpus);
    std::string triplets;
    for (int i = 0; i < 2000; i++) triplets += "w1 r" + std::to_string(i) + " w2\n";
    WriteFile(dir + "/t.txt", triplets);
    ASSERT_EQ(symlink("/dev/null", (dir + "/null").c_str()), 0);
    WriteFile(dir + "/" + c.file, "OLD\n");
    RunResult r = RunShell("cd '" + dir + "' && trap '' XFSZ && ulimit -f 40 && exec '" TAMARISK_BINARY
                           "' -train c.txt -min-count 1 -size 40 -iter 1 -threads 1 " + c.args + " 2>/dev/null");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.says + ": File too large"), std::string::npos) << r.output;
    EXPECT_EQ(ReadFile(dir + "/" + c.file), "OLD\n");
    EXPECT_FALSE(HasTemporary(dir));
  }
}

// The theta file is a FIFO nobody reads: opening it blocks, so the signal
// arrives while the vector file is being written.
TEST(ResultFiles, SignalsRemoveTemporariesAndEndTheProcessByTheSignal) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(sig);
    std::string dir = TempDir();
    WriteFile(dir + "/c.txt", "a b c a b\n");
    WriteFile(dir + "/v", "OLD\n");
    ASSERT_EQ(mkfifo((dir + "/v.theta").c_str(), 0644), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(100);
      if (freopen("/dev/null", "w", stdout) == nullptr) _exit(100);
      // A test runner may have left the signals ignored; start from the default.
      signal(sig, SIG_DFL);
      execl(TAMARISK_BINARY, TAMARISK_BINARY, "-train", "c.txt", "-output", "v", "-min-count", "1", "-threads", "0",
            static_cast<char *>(nullptr));
      _exit(101);
    }
    bool seen = false;
    for (int i = 0; i < 5000 && !seen; i++) {
      seen = HasTemporary(dir);
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(seen) << "no temporary file appeared";
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(ReadFile(dir + "/v"), "OLD\n");
    EXPECT_FALSE(HasTemporary(dir));
  }
}

// What replaces a file keeps what pointed at it and how it could be used.
TEST(ResultFiles, LinksAndPermissionsSurviveAndSpecialFilesAreWrittenDirectly) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "a b c a b\n");
  mkdir((dir + "/real").c_str(), 0755);
  WriteFile(dir + "/real/v", "OLD\n");
  chmod((dir + "/real/v").c_str(), 0640);
  ASSERT_EQ(symlink("real/v", (dir + "/link").c_str()), 0);
  RunResult r = RunTamarisk("-train c.txt -output link -min-count 1 -size 3 -threads 1", dir);
  ASSERT_EQ(r.status, 0) << r.output;
  struct stat st;
  ASSERT_EQ(lstat((dir + "/link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link is kept";
  ASSERT_EQ(stat((dir + "/real/v").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(ReadFile(dir + "/real/v").substr(0, 4), "4 3\n");
  EXPECT_FALSE(HasTemporary(dir));
  EXPECT_FALSE(HasTemporary(dir + "/real"));

  // Standard output is not a regular file: the vectors come through the
  // pipe. (Through a link, so that the theta file lands here, not in /dev.)
  ASSERT_EQ(symlink("/dev/stdout", (dir + "/out").c_str()), 0);
  r = RunTamarisk("-train c.txt -output out -save-vocab /dev/null -min-count 1 -size 3 -threads 1 -debug 0", dir);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("\n4 3\n</s> "), std::string::npos) << r.output;
}

}  // namespace
