// Files whose loss would go unnoticed unless closing them is checked, and
// result files that appear under their name only when complete.
#pragma once

#include <cstdio>
#include <string>

namespace tamarisk {

// Closes `f` and tells whether everything written to it reached the file:
// false when the stream had an error earlier or when the close failed (a
// full disk often shows only at the final flush). errno tells the cause.
bool CloseChecked(FILE *f);

// A result file being written. A regular file (or a name that does not
// exist yet) is written under a temporary name in the same directory and
// renamed into place by CommitOutput, so an interrupted or failed write
// never leaves a partial file under the final name and an older file of
// that name survives until then. Anything else (a FIFO, /dev/stdout, a
// device) is written directly.
struct OutputFile {
  FILE *file = nullptr;
  std::string name;       // the final name, as given
  std::string target;     // what is replaced: `name` with symbolic links resolved
  std::string temporary;  // empty when written directly
  int slot = -1;          // in the list of temporaries removed on a signal
};

// Opens `out` for writing `name`. Returns false, with errno set, when the
// file cannot be created. A name written directly (a device, a FIFO) is
// opened for appending when `append_in_place`: /dev/stdout redirected to a
// file then keeps what several outputs wrote to it.
bool OpenOutput(OutputFile &out, const std::string &name, bool append_in_place = false);

// Closes the file and, when everything reached it, renames it into place.
// Returns false, with errno set, when a write, the close or the rename
// failed; the temporary file is then removed.
bool CommitOutput(OutputFile &out);

// Closes and removes a file that will not be completed.
void DiscardOutput(OutputFile &out);

// Whether the file `name` would be written through a temporary file: it is
// absent or a regular file (after symbolic links).
bool WrittenThroughTemporary(const std::string &name);

// The directory in which the temporary file for `name` is created.
std::string TemporaryDirectory(const std::string &name);

// Creates a new empty file "<dir>/<prefix><pid>-<n><suffix>" for reading
// and writing, in the list of temporaries removed on a signal and on an
// error exit. Returns its descriptor, or -1 with errno set.
int CreateScratchFile(const std::string &dir, const std::string &prefix, const std::string &suffix,
                      std::string &path, int &slot);
// Removes such a file and takes it off the list.
void RemoveScratchFile(const std::string &path, int &slot);

// Removes every temporary file not yet renamed into place. Safe in a signal
// handler and while other threads run.
void RemoveTemporaries();

// Writes `data` as the whole file `name` through OpenOutput and
// CommitOutput. False with "<name>: <reason>" in *error.
bool WriteFileAtomically(const std::string &name, const std::string &data, std::string *error);

// Whether two names reach one regular file: the same device and inode once
// symbolic links are followed, or, for names not there yet, the same last
// name in the same directory. A device or pipe (/dev/stdout, /dev/null) is
// never the same file as anything: several outputs may well go there.
bool SameFile(const std::string &a, const std::string &b);

// Whether `path` may be read as an input: false, with "<path>: <reason>" in
// *error, for a directory and for a device or socket ("not a regular file
// (a character device)"): read whole, /dev/zero would fill the memory.
// Regular files and FIFOs (a pipe, /dev/stdin on a pipe) pass, and so does a
// name that cannot be looked at, for the open to report why.
bool CheckInputFile(const std::string &path, std::string *error);
// What a file of this st_mode is, for messages: "a FIFO", "a character
// device", "a directory", ...
const char *FileKind(unsigned mode);

// Appends everything left in `in` to *data; false on a read error (errno
// tells the cause). Running out of memory throws std::bad_alloc.
bool ReadStream(FILE *in, std::string *data);
// The whole file `path` (a regular file or a FIFO) in *data, or false with
// "<path>: <reason>" in *error: refused by CheckInputFile, not opened, a
// read error, or memory running out (said with the bytes read so far, and
// the memory given back).
bool ReadWholeFile(const std::string &path, std::string *data, std::string *error);

// SIGINT, SIGTERM, SIGHUP and SIGPIPE remove the temporary files and then
// end the process by the same signal, so the caller sees it (a shell
// reports 128 + the signal number: 130, 143, 129, 141). The SIGPIPE of a
// write to a closed pipe other than standard output (standard error, read
// by nobody) does not: that write fails with EPIPE and the work goes on.
// SIGXFSZ is ignored, so that a write past a file size limit fails with
// EFBIG and is reported.
void InstallSignalCleanup();

}  // namespace tamarisk
