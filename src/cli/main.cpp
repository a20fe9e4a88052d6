/*
 * Hands the arguments to tamarisk::Main, whose result becomes the exit status.
 */
#include "cli/cli.h"

int main(int argc, char **argv) { return tamarisk::Main(argc, argv); }
