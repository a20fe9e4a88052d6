// The evaluation programs: tamarisk-eval (options, the checks they ask
// for, the report) and tamarisk-neighbours (neighbours only, words from the
// command line or standard input).
#pragma once

namespace tamarisk {

// Runs the program on its command line and returns its exit status.
int EvalMain(int argc, char **argv);

//   tamarisk-neighbours [-n COUNT] VECTORS [WORD ...]
// Without WORD arguments the words are read from standard input, separated
// by white space, and each is answered as soon as it is read.
int NeighboursMain(int argc, char **argv);

}  // namespace tamarisk
