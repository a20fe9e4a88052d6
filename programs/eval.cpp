// tamarisk-eval: judges word vectors on word similarity, held-out lexicon
// pairs, analogies and nearest neighbours; run it without arguments for the
// usage.
#include "base/stdout.h"
#include "eval/command.h"

int main(int argc, char **argv) { return tamarisk::RunChecked("tamarisk-eval", tamarisk::EvalMain, argc, argv); }
