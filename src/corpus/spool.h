// One temporary plain file that a corpus which cannot be read in place (a
// pipe, compressed data, several files, a directory, sentences handed over
// by a library caller) is written to once, so that training can read it
// once per pass from several offsets like any corpus file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tamarisk {

// Bytes the filesystem holding `path` still gives an unprivileged writer,
// or -1 when that cannot be told.
long long FreeBytes(const std::string &path);

struct SpoolLimits {
  // The free space is looked at when the spool is created and again after
  // each such amount written.
  long long check_every = 64LL << 20;
  // Writing stops with an error while at least this much would be left
  // after the next `check_every` bytes: the disk is never filled to the
  // last byte (the run still writes its result files, and others share it).
  long long margin = 256LL << 20;
  // How the free space is found (FreeBytes unless a test says otherwise).
  std::function<long long(const std::string &)> free_bytes;
};

// The directory a spool goes to: `dir` when not empty, else $TMPDIR when
// set and not empty, else /tmp.
std::string SpoolDirectory(const std::string &dir);

// The temporary file. Created by the constructor, in the list of files
// removed on a signal and on an error exit, and removed by the destructor
// on every other path. Memory use is one fixed buffer, whatever is written.
// Every failure (no room, a write error) throws an Error whose message
// names the file.
class Spool {
 public:
  explicit Spool(const std::string &dir, SpoolLimits limits = {});
  ~Spool();
  Spool(const Spool &) = delete;
  Spool &operator=(const Spool &) = delete;

  // Appends bytes of the current piece.
  void Append(const char *data, size_t n);
  // Ends a piece (a file, a sentence handed over): the next piece's first
  // byte goes on a line of its own, so that the last word of this one is
  // not joined to the first word of the next. Nothing is added when the
  // piece already ended with a line feed or when no other byte follows.
  void EndPiece();
  // Writes out what is buffered and closes the file; a failure throws.
  void Finish();

  const std::string &path() const { return path_; }
  // Bytes written, separators included.
  uint64_t bytes() const { return bytes_; }

 private:
  void Flush();
  void CheckRoom();
  void WriteOut(const char *data, size_t n);

  SpoolLimits limits_;
  std::string path_;
  int fd_ = -1;
  int slot_ = -1;
  std::vector<char> buffer_;
  size_t used_ = 0;
  uint64_t bytes_ = 0;
  uint64_t checked_at_ = 0;
  char last_ = '\n';
  bool separate_ = false;
};

}  // namespace tamarisk
