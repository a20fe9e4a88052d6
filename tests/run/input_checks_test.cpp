// Mistakes in the inputs, settings and output names of a run: each ends
// with a message that names the cause (status 1) or goes on with a warning
// on standard error, and never trains for nothing or writes a wrong file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

using namespace tamarisk_test;

namespace {

bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST(InputChecks, EachMistakeIsNamed) {
  const std::string dir = TempDir();
  WriteFile(dir + "/c.txt", "a b c a b\nb a c\n");
  struct Case {
    const char *what;
    std::string args;
    int status;
    std::string out, err;  // parts of standard output and standard error ("" checks nothing)
  };
  const Case cases[] = {
      // Fatal messages keep their text on standard output; standard error,
      // another file here, gets a copy, with the cause where the text lacks it.
      {"missing corpus", "-train missing.txt -output v", 1, "ERROR: training data file not found!\n",
       "ERROR: training data file not found! (missing.txt: No such file or directory)\n"},
      {"missing vocabulary file", "-train c.txt -read-vocab none -output v", 1, "Vocabulary file not found\n",
       "Vocabulary file not found\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r = RunTamarisk("-min-count 1 -threads 1 -size 4 -iter 1 " + c.args, dir);
    EXPECT_EQ(r.status, c.status) << r.output << r.error;
    EXPECT_TRUE(Has(r.output, c.out)) << r.output;
    EXPECT_TRUE(Has(r.error, c.err)) << r.error;
  }
}

// When standard error is the file standard output goes to, the message is
// written once.
TEST(InputChecks, FatalMessageIsNotRepeatedIntoTheSameFile) {
  const std::string dir = TempDir();
  RunResult r = RunShell("cd '" + dir + "' && '" TAMARISK_BINARY "' -train missing.txt -output v > log 2>&1");
  EXPECT_EQ(r.status, 1);
  const std::string log = ReadFile(dir + "/log");
  EXPECT_TRUE(Has(log, "ERROR: training data file not found!\n")) << log;
  EXPECT_EQ(log.find("not found", log.find("not found") + 1), std::string::npos) << log;
}

}  // namespace
