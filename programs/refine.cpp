// tamarisk-refine: attract-repel or retrofitting of trained vectors; the work
// is in src/refine.
#include "refine/command.h"

int main(int argc, char **argv) { return tamarisk::RefineMain(argc, argv); }
