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

// Prints a one-line message on standard output and ends the process with
// status 1. All fatal conditions go through here.
[[noreturn]] void Fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tamarisk
