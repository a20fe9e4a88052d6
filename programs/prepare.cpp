// tamarisk-prepare: a training corpus from raw text; the work is in
// src/prepare.
#include <iostream>

#include "prepare/prepare.h"

int main(int argc, char **argv) {
  return tamarisk::RunPrepare(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
