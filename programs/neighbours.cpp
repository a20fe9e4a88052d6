// tamarisk-neighbours: nearest words by cosine similarity for each word
// asked for, from a word-vector file.
#include "eval/command.h"

int main(int argc, char **argv) { return tamarisk::NeighboursMain(argc, argv); }
