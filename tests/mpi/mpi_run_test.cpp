// tamarisk-mpi run by mpirun on small corpora: the vocabulary and the
// outputs of one rank are those of tamarisk, several ranks train a sensible
// model, and a failure in any rank ends the whole job.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "quality/related_pairs.h"
#include "test_util.h"

using namespace tamarisk_test;

namespace {

const std::string kKjv = TAMARISK_SOURCE_DIR "/data/kjv.txt";

// mpirun for one machine without a network: shared memory between the
// ranks, more ranks than cores allowed. A job still running after a minute
// has hung (status 124; killed 10 s later if it ignores the signal).
std::string Mpirun() {
  std::string cmd = "timeout -k 10 60 '" MPIEXEC "' --oversubscribe --bind-to none --mca btl self,vader"
                    " --mca btl_vader_single_copy_mechanism none";
  if (geteuid() == 0) cmd += " --allow-run-as-root";
  // Under the sanitizer: the MPI library's own allocations outlive the leak
  // check, and a refused huge allocation must reach the program's own
  // message rather than end in the sanitizer's report.
  if (getenv("ASAN_OPTIONS") != nullptr) {
    cmd = "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0:allocator_may_return_null=1\" " + cmd;
  }
  return cmd;
}

// Runs `command` in `dir`; a sanitizer report on its standard error fails
// the calling test.
RunResult RunCommand(const std::string &command, const std::string &dir) {
  const std::string error_file = TempDir() + "/stderr";
  RunResult r = RunShell("cd '" + dir + "' && " + command + " 2>'" + error_file + "'");
  r.error = ReadFile(error_file);
  for (const char *report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"}) {
    if (r.error.find(report) != std::string::npos) ADD_FAILURE() << command << ":\n" << r.error;
  }
  return r;
}

RunResult RunRanks(int ranks, const std::string &args, const std::string &dir) {
  return RunCommand(Mpirun() + " -np " + std::to_string(ranks) + " '" TAMARISK_MPI_BINARY "' " + args, dir);
}

// The first `lines` lines of the bundled corpus.
std::string KjvLines(int lines) {
  std::string all = ReadFile(kKjv), out;
  size_t pos = 0;
  for (int i = 0; i < lines && pos < all.size(); i++) {
    size_t lf = all.find('\n', pos);
    if (lf == std::string::npos) lf = all.size() - 1;
    out += all.substr(pos, lf + 1 - pos);
    pos = lf + 1;
  }
  return out;
}

TEST(MpiVocabulary, CountedByRanksEqualsOneProcess) {
  std::string dir = TempDir();
  // Equal counts (ties in the sort), a share boundary that falls inside a
  // long line, shares without any line feed, carriage returns, no final
  // line end.
  std::string ties;
  for (int i = 0; i < 300; i++) ties += "b" + std::to_string(i % 37) + " a" + std::to_string(i % 11) + "\n";
  struct Case {
    const char *name;
    std::string text;
  } cases[] = {
      {"kjv", ReadFile(kKjv)},
      {"ties", ties},
      {"one-line", std::string(5000, 'x') + " y z y\n"},
      {"crlf-no-final-lf", "a b\r\nc a b\r\nb a\r\nz"},
      {"empty", ""},
  };
  for (const Case &c : cases) {
    WriteFile(dir + "/" + c.name, c.text);
    const std::string args = std::string("-train ") + c.name + " -min-count 2 -threads 2 -save-vocab ";
    RunResult one = RunTamarisk(args + c.name + ".one", dir);
    ASSERT_EQ(one.status, 0) << c.name << one.output;
    for (int ranks : {2, 3}) {
      RunResult r = RunRanks(ranks, args + c.name + ".mpi", dir);
      ASSERT_EQ(r.status, 0) << c.name << r.output;
      EXPECT_EQ(r.output, one.output) << c.name << " on " << ranks << " ranks";
      EXPECT_EQ(ReadFile(dir + "/" + c.name + ".mpi"), ReadFile(dir + "/" + c.name + ".one"))
          << c.name << " on " << ranks << " ranks";
    }
  }
  // A vocabulary read by rank 0 reaches every rank: saved again, it is the
  // file that was read.
  const std::string args = "-train kjv -read-vocab kjv.one -min-count 3 -save-vocab ";
  RunResult one = RunTamarisk(args + "again.one", dir);
  RunResult r = RunRanks(3, args + "again.mpi", dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, one.output);
  EXPECT_EQ(ReadFile(dir + "/again.mpi"), ReadFile(dir + "/again.one"));
}

TEST(MpiOneRank, VersionNamesThisProgram) {
  RunResult r = RunRanks(1, "--version", TempDir());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "tamarisk-mpi " TAMARISK_VERSION " (CORVELLE 0.1c command line)\n");
}

// With one rank the program is tamarisk: the same files, byte for byte, on
// one thread.
TEST(MpiOneRank, WritesWhatTamariskWrites) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", KjvLines(20000));
  WriteFile(dir + "/syn.txt", "lord\tgod\ngod\tlord\nking\tprince\n");
  WriteFile(dir + "/ant.txt", "light\tdarkness\ndarkness\tlight\n");
  WriteFile(dir + "/tri.txt", "david\tking_of\tisrael\nabraham\tfather_of\tisaac\nmoses\tservant_of\tlord\n");
  const std::string common = "-train ../c.txt -output v -threads 1 -size 16 -iter 2 -debug 1 -save-vocab voc ";
  const std::string cases[] = {
      "-synonym ../syn.txt -antonym ../ant.txt -triplet ../tri.txt",
      "-cbow 0 -hs 1 -negative 0 -binary 1 -window 3",
      "-classes 7 -sample 0",
      "-read-vocab ../one/voc -hs 1",
  };
  mkdir((dir + "/one").c_str(), 0755);
  mkdir((dir + "/mpi").c_str(), 0755);
  for (const std::string &c : cases) {
    RunResult one = RunTamarisk(common + c, dir + "/one");
    ASSERT_EQ(one.status, 0) << c << one.output;
    RunResult r = RunRanks(1, common + c, dir + "/mpi");
    ASSERT_EQ(r.status, 0) << c << r.output;
    EXPECT_EQ(r.output, one.output) << c;
    for (const std::string &f : DirEntries(dir + "/one")) {
      EXPECT_EQ(ReadFile(dir + "/mpi/" + f), ReadFile(dir + "/one/" + f)) << f << " with " << c;
    }
    EXPECT_EQ(DirEntries(dir + "/mpi"), DirEntries(dir + "/one")) << c;
  }
}

TEST(Quality, SeveralMpiRanksPlaceRelatedWordsCloser) {
  std::string dir = TempDir();
  for (const char *combine : {"weighted", "mean"}) {
    RunResult r = RunRanks(3, "-train '" + kKjv + "' -output v.bin -binary 1 -size 50 -iter 3 -threads 1 -debug 0 "
                           "-combine " + combine, dir);
    ASSERT_EQ(r.status, 0) << combine << r.output;
    SCOPED_TRACE(combine);
    ExpectRelatedPairsCloser(ScoreRelatedPairs(ReadFile(dir + "/v.bin")));
  }
}

// A failure in any one rank, wherever the others are, ends the job with
// status 1 and that rank's message: never a hang (timeout's 124).
TEST(MpiFailure, OneFailingRankEndsTheJob) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", KjvLines(2000));
  // An option's first occurrence counts: a rank's own setting goes first.
  const std::string bin = "'" TAMARISK_MPI_BINARY "'";
  const std::string args = " -train c.txt -output v -threads 1 -size 10 -debug 0";
  struct Case {
    const char *what;
    std::string command, message;
  } cases[] = {
      // Rank 0 alone reads the vocabulary file; the others wait for it.
      {"rank 0 fails", Mpirun() + " -np 3 " + bin + args + " -read-vocab missing.voc", "Vocabulary file not found"},
      // Ranks 1 and 2 are given a file rank 0 is not: refused before counting.
      {"ranks 1-2 differ from rank 0", Mpirun() + " -np 1 " + bin + args + " : -np 2 " + bin + args +
       " -synonym missing.syn", "ERROR: rank 1 does not run with rank 0's settings and inputs: -synonym: cannot be "
       "opened: No such file or directory on rank 1, -synonym: not given on rank 0"},
      {"rank 2 exits on a bad argument", Mpirun() + " -np 2 " + bin + args + " : -np 1 " + bin + args + " -alpha",
       "Argument missing for -alpha"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Rank 1 alone has too little memory for the matrices (its limit would
  // stop the address or thread sanitizer's start): its estimate refuses the
  // run, or with -force 1 its allocation fails.
  if (getenv("ASAN_OPTIONS") == nullptr && getenv("TSAN_OPTIONS") == nullptr) {
    for (const char *force : {"", " -force 1"}) {
      const std::string big = " -train c.txt -output v -threads 1 -size 20000 -iter 1 -debug 0" + std::string(force);
      all.push_back({*force == 0 ? "rank 1 has too little memory" : "rank 1 cannot allocate",
                     Mpirun() + " -np 1 " + bin + big + " : -np 1 sh -c \"ulimit -v 400000 && exec " + bin + big +
                         "\" : -np 1 " + bin + big,
                     *force == 0 ? "ERROR: the run needs about" : "Memory allocation failed"});
    }
  }
  for (const Case &c : all) {
    RunResult r = RunCommand(c.command, dir);
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << "\n" << r.output;
  }
}

// A rank that stops answering (here stopped by a signal, as a lost host
// would be) or never starts ends the job with status 1 and a message
// naming it, once -peer-timeout has passed: never a hang (timeout's 124).
TEST(MpiFailure, SilentRankEndsTheJobAfterTheTimeout) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", KjvLines(3000));
  const std::string bin = "'" TAMARISK_MPI_BINARY "'";
  // A deadline well above a start under the sanitizers on a busy machine
  // where the start must succeed; a short one where it must not.
  const std::string args = " -train c.txt -output v -threads 1 -size 10 -iter 100000 -debug 0 -peer-timeout ";
  const std::string patient = args + "8", brief = args + "4";
  struct Case {
    const char *what;
    std::string command, message;
  } cases[] = {
      {"rank 2 stops in training",
       // The program comes to sh as $0: its quoted path may hold spaces.
       "{ " + Mpirun() + " -np 2 " + bin + patient + " : -np 1 sh -c 'echo $$ >pid; exec \"$0\" \"$@\"' " + bin +
           patient + " >out & p=$!; until grep -q train_file out || ! kill -0 $p 2>/dev/null; do sleep 0.1; done; sleep 1; "
           "kill -STOP $(cat pid); wait $p; s=$?; cat out; exit $s; }",
       ": rank 2 did not answer within 8 s (-peer-timeout)"},
      {"rank 2 never starts", Mpirun() + " -np 2 " + bin + brief + " : -np 1 sleep 30",
       "ERROR: the job's start-up did not complete within 4 s (-peer-timeout)"},
  };
  for (const Case &c : cases) {
    RunResult r = RunCommand(c.command, dir);
    EXPECT_EQ(r.status, 1) << c.what << "\n" << r.output << r.error;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << "\n" << r.output;
    EXPECT_FALSE(Exists(dir + "/v")) << c.what;
  }
}

TEST(MpiFailure, BadPlacesAndSettingsAreRefusedBeforeCounting) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "a b a b\n");
  struct Case {
    std::string args, message;
  } cases[] = {
      {"-output " + dir + "/missing/v.txt", "cannot create output file " + dir + "/missing/v.txt"},
      {"-output v.txt -sync-words 0", "ERROR: -sync-words wants a whole number of at least 1: '0' is out of range"},
      {"-output v.txt -sync-words words", "ERROR: -sync-words wants a whole number of at least 1, not 'words'"},
      {"-output v.txt -sync-words 5x", "ERROR: -sync-words wants a whole number of at least 1, not '5x'"},
      {"-output v.txt -sync-words 1e99", "ERROR: -sync-words wants a whole number of at least 1, not '1e99'"},
      {"-output v.txt -sync-words -1", "ERROR: -sync-words wants a whole number of at least 1: '-1' is out of range"},
      {"-output v.txt -combine sum", "ERROR: -combine wants weighted or mean, not 'sum'"},
      {"-output v.txt -peer-timeout 0", "ERROR: -peer-timeout wants a number from 0.001 to 86400: '0' is out of range"},
      {"-output v.txt -peer-timeout 5s", "ERROR: -peer-timeout wants a number from 0.001 to 86400, not '5s'"},
      {"-output v.txt -peer-timeout nan", "ERROR: -peer-timeout wants"},
      {"-output v.txt -iter 0", "-iter must be at least 1"},
  };
  for (const Case &c : cases) {
    RunResult r = RunRanks(2, "-train c.txt -min-count 1 -threads 1 " + c.args, dir);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("train_file:"), std::string::npos) << r.output;
  }
  EXPECT_EQ(DirEntries(dir), std::vector<std::string>{"c.txt"});
}

}  // namespace

// The checks of the one run driver hold for every rank count: a file the
// run writes may not be the corpus it reads, and the corpus stays intact.
TEST(MpiFailure, ResultFileNamingTheCorpusIsRefused) {
  std::string dir = TempDir();
  const std::string corpus = "a b a b\nb a\n";
  WriteFile(dir + "/c.txt", corpus);
  for (const char *args : {"-save-vocab c.txt", "-output c.txt", "-save-vocab ./c.txt -output v.txt"}) {
    for (int ranks : {1, 2}) {
      RunResult r = RunRanks(ranks, std::string("-train c.txt -min-count 1 -threads 1 ") + args, dir);
      EXPECT_EQ(r.status, 1) << args << " with " << ranks << " ranks\n" << r.output;
      EXPECT_NE(r.output.find("name the same file"), std::string::npos) << args << "\n" << r.output;
      EXPECT_EQ(ReadFile(dir + "/c.txt"), corpus) << args << " with " << ranks << " ranks";
    }
  }
  EXPECT_EQ(DirEntries(dir), std::vector<std::string>{"c.txt"});
}

namespace {

// Ranks that differ in a setting or an input are refused before counting,
// with the first rank that differs and how; never a hang (timeout's 124),
// a crash or a model trained on a mix.
TEST(MpiAgreement, RanksThatDifferAreRefusedBeforeCounting) {
  std::string dir = TempDir();
  const std::string corpus = KjvLines(400);
  WriteFile(dir + "/c.txt", corpus);
  WriteFile(dir + "/short.txt", corpus.substr(0, corpus.size() - 100));
  WriteFile(dir + "/s.txt", "lord\tgod\nking\tprince\n");
  WriteFile(dir + "/s2.txt", "lord\tgod\nking\tprince\ngod\tlord\n");
  const std::string bin = "'" TAMARISK_MPI_BINARY "'";
  const std::string common = " -min-count 1 -threads 1 -iter 1 -debug 0";
  // Rank 0 and rank 1 (and rank 2 as rank 0) with their own first options.
  auto job = [&](const std::string &zero, const std::string &one) {
    return Mpirun() + " -np 1 " + bin + " " + zero + common + " : -np 1 " + bin + " " + one + common + " : -np 1 " +
           bin + " " + zero + common;
  };
  const std::string train = "-train c.txt -output v -size 10";
  struct Case {
    std::string zero, one, says;  // says: after "... rank 1 does not run with rank 0's settings and inputs: "
    int status = 1;
  } cases[] = {
      {"-size 100 " + train, "-size 50 " + train, "-size: 50 on rank 1, -size: 100 on rank 0"},
      {"-negative 5 " + train, "-negative 2 " + train, "-negative: 2 on rank 1, -negative: 5 on rank 0"},
      {"-min-count 2 " + train, "-min-count 3 " + train, "-min-count: 3 on rank 1, -min-count: 2 on rank 0"},
      {train, "-hs 1 " + train, "-hs: 1 on rank 1, -hs: 0 on rank 0"},
      {train, "-cbow 0 " + train, "-cbow: 0 on rank 1, -cbow: 1 on rank 0"},
      {train, "-iter 2 " + train, "-iter: 2 on rank 1, -iter: 1 on rank 0"},
      {train, "-combine mean " + train, "-combine: mean on rank 1, -combine: by mode on rank 0"},
      {train, "-synonym s.txt " + train, "-synonym: 21 bytes, hash "},
      {"-synonym s.txt " + train, "-synonym s2.txt " + train, "-synonym: 30 bytes, hash "},
      {train, "-train short.txt -output v -size 10", "-train: " + std::to_string(corpus.size() - 100) + " bytes"},
      {"-train c.txt -size 10 -save-vocab voc", "-train c.txt -size 10 -save-vocab voc -output v",
       "-output: given on rank 1, -output: not given on rank 0"},
      // Another core count, another place for the results: the same job.
      {"-threads 1 " + train, "-threads 2 -output elsewhere " + train, "", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.one);
    RunResult r = RunCommand(job(c.zero, c.one), dir);
    EXPECT_EQ(r.status, c.status) << r.output;
    if (c.status == 0) continue;
    EXPECT_NE(r.output.find("ERROR: rank 1 does not run with rank 0's settings and inputs: " + c.says),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("train_file:"), std::string::npos) << r.output;
  }
}

}  // namespace

namespace {

// A stop sent to mpirun while rank 0 writes the results: mpirun then ends
// with a failure whatever the ranks do, so the new files must not take
// their places (status and files agree). Rank 0 renames them only as its
// last act, when no stop has arrived.
TEST(MpiSignal, StopWhileWritingKeepsTheOldFiles) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", KjvLines(20000));
  int mixed = 0;
  for (int trial = 0; trial < 10; trial++) {
    WriteFile(dir + "/v", "OLD\n");
    const std::string job = Mpirun() + " -np 2 '" TAMARISK_MPI_BINARY
                            "' -train c.txt -output v -size 100 -min-count 1 -threads 1 -iter 1 -debug 0";
    // The signal goes to mpirun once a temporary file shows that rank 0
    // writes (or the job has ended already).
    RunResult r = RunShell("cd '" + dir + "' && { " + job + " >/dev/null 2>&1 & p=$!; "
                           "until ls | grep -q '[.]tmp' || ! kill -0 $p 2>/dev/null; do sleep 0.002; done; "
                           "kill -TERM $p 2>/dev/null; wait $p; }");
    const bool replaced = ReadFile(dir + "/v") != "OLD\n";
    if (replaced != (r.status == 0)) mixed++;
  }
  EXPECT_EQ(mixed, 0) << "of 10 stopped jobs left new files with a failed status";
}

}  // namespace

namespace {

// Every rank reads the corpus and the knowledge files; their warnings are
// said once, by rank 0.
TEST(MpiOneRank, WarningsOfAllRanksAreSaidOnce) {
  std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "\xEF\xBB\xBF" + KjvLines(300));
  WriteFile(dir + "/s.txt", "lord\tgod\nlord\tgod\n");
  RunResult r = RunRanks(3, "-train c.txt -output v -synonym s.txt -min-count 1 -threads 1 -size 8 -iter 1 -debug 0",
                         dir);
  ASSERT_EQ(r.status, 0) << r.output << r.error;
  for (const std::string warning : {"starts with a UTF-8 byte-order mark", "1 line repeats an earlier pair"}) {
    const size_t first = r.error.find(warning);
    EXPECT_NE(first, std::string::npos) << r.error;
    EXPECT_EQ(r.error.find(warning, first + 1), std::string::npos) << r.error;
  }
}

}  // namespace

namespace {

// The comparison of the inputs must not block on a FIFO named as the
// corpus: the run refuses it (every rank reads the corpus in place).
TEST(MpiAgreement, FifoCorpusIsRefusedWithoutAHang) {
  std::string dir = TempDir();
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
  RunResult r = RunRanks(2, "-train fifo -output v -threads 1", dir);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("ERROR: this program reads the corpus in place in every process"), std::string::npos)
      << r.output;
}

}  // namespace
