// tamarisk-lexicon: synonym, antonym and triplet files for the trainer from a
// WordNet database; the work is in src/lexicon.
#include <iostream>

#include "lexicon/cli.h"

int main(int argc, char **argv) {
  return tamarisk::RunLexicon(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
