#include <gtest/gtest.h>

#include "test_util.h"

using namespace tamarisk_test;

TEST(Cli, NoArgumentPrintsUsage) {
  RunResult r = RunTamarisk("");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.rfind("CORVELLE v 0.1c\n\nOptions:\n", 0), 0u);
}
