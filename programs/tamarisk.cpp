#include "base/fatal.h"
#include "base/stdout.h"
#include "cli/cli.h"

int main(int argc, char **argv) {
  return tamarisk::RunChecked(
      "tamarisk", [](int c, char **v) { return tamarisk::RunProgram(tamarisk::Main, c, v); }, argc, argv);
}
