// The option parser: the input is an argument list (arguments separated by
// NUL bytes). Any list either ends with a message or gives settings on
// which the echo and the checks done before training then run.
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "globals.h"
#include "harness.h"
#include "run/run.h"

using namespace tamarisk;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Init();
  return 0;
}

namespace {

void Fuzz(const uint8_t *data, size_t size) {
  std::vector<std::string> args{"tamarisk"};
  std::string current;
  for (size_t i = 0; i < size; i++) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (size > 0) args.push_back(current);
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());

  Settings st = DefaultSettings();
  if (!fuzz::Survives([&] { ReadSettings(st, argc, argv.data()); })) return;
  WarnAboutArguments(st, argc, argv.data());
  fuzz::Survives([&] { PrintEcho(st); });
  // Only with an output name, as in a run; nothing is created.
  if (!st.output_file.empty()) fuzz::Survives([&] { CheckTrainingSettings(st); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Fuzz(data, size);
  return 0;
}
