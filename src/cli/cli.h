// Command line: option lookup, settings, usage text and echo.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tamarisk {

struct Settings;

// Position of the first argument equal to `str`, or -1. Exits with
// "Argument missing for ..." when the match is the last argument.
int ArgPos(const char *str, int argc, char **argv);

// Reads every option into `st`, in the fixed lookup order.
void ReadSettings(Settings &st, int argc, char **argv);

// Warnings on standard error about the command line just read into `st`: arguments
// that match no option, repeated options, numbers that are malformed or
// make no sense, knowledge files that the chosen model does not use.
void WarnAboutArguments(const Settings &st, int argc, char **argv);
// The arguments that match no option and follow none, a mistyped option
// joined with the value after it ("-outptu v.txt").
std::vector<std::string> IgnoredArguments(int argc, char **argv);

void PrintUsage();
// The usage text without its example, for the programs that run the
// trainer another way (tamarisk-mpi under mpirun).
void PrintUsageOptions();
// The knowledge options, which the usage text does not list
// (--help-knowledge).
void PrintKnowledgeUsage();
// The corpus options (--help-corpus).
void PrintCorpusUsage();
void PrintEcho(const Settings &st);
// The program's name, the version and the command line it keeps, for --version.
void PrintVersion(const char *program);

// The whole program: usage text (no argument, -h, -help, --help), the
// version (--version), the knowledge options (--help-knowledge), or settings
// + one run of them.
int Main(int argc, char **argv);
// Main with a name, a usage text and a run of the caller's own (of the
// settings read into `st`), and the warnings about the arguments only when
// `warn`: for a program that carries this command line further.
int RunMain(Settings &st, int argc, char **argv, const char *program, void (*usage)(),
            const std::function<void()> &run, bool warn);

}  // namespace tamarisk
