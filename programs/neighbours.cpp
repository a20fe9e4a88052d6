// tamarisk-neighbours: nearest words by cosine similarity for each word
// asked for, from a word-vector file.
#include "base/stdout.h"
#include "eval/command.h"

int main(int argc, char **argv) { return tamarisk::RunChecked("tamarisk-neighbours", tamarisk::NeighboursMain, argc, argv); }
