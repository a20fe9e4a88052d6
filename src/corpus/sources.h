// The corpus of a run: -train and every -train-also, each a file, a
// directory or standard input ("-"), plain or compressed. One plain
// regular file is read in place; anything else is copied once to a
// temporary plain file (a Spool), which is then trained as that file.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "corpus/spool.h"
#include "globals.h"

namespace tamarisk {

// -train, then the -train-also sources, in order.
std::vector<std::string> CorpusSources(const Settings &settings);

// Whether the corpus is one plain regular file (or a name that cannot be
// looked at, for the vocabulary stage to report): it is then read in place,
// as always.
bool ReadsCorpusInPlace(const Settings &settings);

// The files the sources stand for, in the order they are read: a directory
// gives the regular files directly in it (links followed), in byte order of
// their names, leaving out hidden ones (".name") and subdirectories, with
// a warning when it held any subdirectory or other entry left out. "-" stays
// "-". A source that does not exist or cannot be listed, and a directory
// without a file, end the run with a message.
std::vector<std::string> CorpusFiles(const std::vector<std::string> &sources);

// Copies `files` one after another to a new spool in -spool-dir (or the
// default directory), decompressing each by its first bytes and leaving out
// a UTF-8 byte-order mark at the start of each (with a warning), and
// finishes it. A corrupt or unreadable file ends the run with a message
// (the spool is removed as it goes). When `stopped` is given and becomes
// true (a library caller gave the run up), copying ends early; the copy is
// then incomplete and must not be trained.
std::unique_ptr<Spool> SpoolCorpus(const std::vector<std::string> &files, const Settings &settings,
                                   SpoolLimits limits = {}, const std::atomic<bool> *stopped = nullptr);

}  // namespace tamarisk
