/*
 * Runs Main through RunProgram, whose result becomes the exit status.
 */
#include "base/fatal.h"
#include "cli/cli.h"

int main(int argc, char **argv) { return tamarisk::RunProgram(tamarisk::Main, argc, argv); }
