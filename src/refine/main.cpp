/*
 * Process entry point; the exit status is whatever RefineMain returns.
 */
#include "refine/command.h"

int main(int argc, char **argv) { return tamarisk::RefineMain(argc, argv); }
