/*
 * Runs Main inside RunProgram, and that inside RunChecked, whose result is the exit status.
 */
#include "base/fatal.h"
#include "base/stdout.h"
#include "cli/cli.h"

int main(int argc, char **argv) {
  return tamarisk::RunChecked(
      "tamarisk",
      [](int c, char **v) {
        auto body = [](int c2, char **v2) { return tamarisk::Main(c2, v2); };
        return tamarisk::RunProgram(body, c, v);
      },
      argc, argv);
}
