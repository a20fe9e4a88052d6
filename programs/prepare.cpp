// tamarisk-prepare: a training corpus from raw text; the work is in
// src/prepare.
#include "prepare/prepare.h"

int main(int argc, char **argv) { return tamarisk::PrepareMain(argc, argv); }
