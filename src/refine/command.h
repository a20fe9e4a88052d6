// The tamarisk-refine command: options, messages, and the run from vector
// file to refined vector file.
#pragma once

namespace tamarisk {

// Returns the exit status: 0 after writing the output, 1 after a one-line
// message on standard error.
int RefineMain(int argc, char **argv);

}  // namespace tamarisk
