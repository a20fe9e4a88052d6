// tamarisk-explore: a word-vector file as one self-contained HTML page to
// search and browse; run it without arguments for the usage.
#include "base/stdout.h"
#include "explore/explore.h"

int main(int argc, char **argv) { return tamarisk::RunChecked("tamarisk-explore", tamarisk::ExploreMain, argc, argv); }
