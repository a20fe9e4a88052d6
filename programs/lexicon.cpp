// tamarisk-lexicon: synonym, antonym and triplet files for the trainer from a
// WordNet database; the work is in src/lexicon.
#include "base/stdout.h"
#include "lexicon/cli.h"

int main(int argc, char **argv) { return tamarisk::RunChecked("tamarisk-lexicon", tamarisk::LexiconMain, argc, argv); }
