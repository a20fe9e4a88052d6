// tamarisk-refine: attract-repel or retrofitting of trained vectors; the work
// is in src/refine.
#include "base/stdout.h"
#include "refine/command.h"

int main(int argc, char **argv) { return tamarisk::RunChecked("tamarisk-refine", tamarisk::RefineMain, argc, argv); }
