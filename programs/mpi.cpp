/*
 * Hands the command line to DistMain and exits with its result.
 */
#include "mpi/dist.h"

int main(int argc, char **argv) { return tamarisk::DistMain(argc, argv); }
