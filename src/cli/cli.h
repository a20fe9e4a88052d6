// Command line: option lookup, settings, usage text and echo.
#pragma once

namespace tamarisk {

// Position of the first argument equal to `str`, or -1. Exits with
// "Argument missing for ..." when the match is the last argument.
int ArgPos(const char *str, int argc, char **argv);

// Reads every option into the settings, in the fixed lookup order.
void ReadSettings(int argc, char **argv);

void PrintUsage();
void PrintEcho();

// The whole program: usage text, or settings + start-up + one run.
int Main(int argc, char **argv);

}  // namespace tamarisk
