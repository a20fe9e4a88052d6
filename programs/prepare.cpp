// tamarisk-prepare: a training corpus from raw text; the work is in
// src/prepare.
#include "base/stdout.h"
#include "prepare/prepare.h"

int main(int argc, char **argv) { return tamarisk::RunChecked("tamarisk-prepare", tamarisk::PrepareMain, argc, argv); }
