#include "base/fatal.h"
#include "base/stdout.h"
#include "cli/cli.h"
#include "globals.h"
#include "model/model.h"
#include "vocab/vocab.h"

int main(int argc, char **argv) {
  return tamarisk::RunChecked(
      "tamarisk",
      [](int c, char **v) {
        // The process's one run: for now the shared settings, vocabulary and model.
        auto body = [](int c2, char **v2) {
          return tamarisk::Main(tamarisk::EditSettings(), tamarisk::EditVocabulary(), tamarisk::EditModel(), c2, v2);
        };
        return tamarisk::RunProgram(body, c, v);
      },
      argc, argv);
}
