// tamarisk-plot: an SVG picture of chosen words in two dimensions, with
// their synonym and antonym pairs; run it without arguments for the usage.
#include "base/stdout.h"
#include "plot/plot.h"

int main(int argc, char **argv) { return tamarisk::RunChecked("tamarisk-plot", tamarisk::PlotMain, argc, argv); }
