/*
 * Runs DistMain through RunChecked, whose result is the exit status.
 */
#include "base/stdout.h"
#include "mpi/dist.h"

int main(int argc, char **argv) { return tamarisk::RunChecked("tamarisk-mpi", tamarisk::DistMain, argc, argv); }
