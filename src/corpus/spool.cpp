/*
 * Collects appended bytes in a fixed buffer and writes them to a scratch file, watching the free
 * space on the way. Append fills the buffer, Flush empties it through WriteOut, and CheckRoom runs
 * at creation and between stretches of check_every bytes. Finish has to come before the file is
 * read, because the tail of the data stays in the buffer until then, and nothing may be appended
 * after it.
 */
#include "corpus/spool.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/fatal.h"
#include "base/file.h"

namespace tamarisk {

namespace {

constexpr size_t kBufferBytes = 1 << 17;

std::string MiB(long long bytes) {
  char text[32];
  snprintf(text, sizeof text, "%.0f MiB", static_cast<double>(bytes) / (1 << 20));
  return text;
}

}  // namespace

long long FreeBytes(const std::string &path) {
  struct statvfs fs;
  if (statvfs(path.c_str(), &fs) != 0) return -1;
  // The block counts are in units of f_frsize, not f_bsize.
  return static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
}

std::string SpoolDirectory(const std::string &dir) {
  if (!dir.empty()) return dir;
  const char *tmp = getenv("TMPDIR");
  return tmp != nullptr && *tmp != 0 ? tmp : "/tmp";
}

Spool::Spool(const std::string &dir, SpoolLimits limits) : limits_(std::move(limits)) {
  if (!limits_.free_bytes) limits_.free_bytes = FreeBytes;
  const std::string where = SpoolDirectory(dir);
  fd_ = CreateScratchFile(where, "tamarisk-corpus-", ".txt", path_, slot_);
  if (fd_ < 0) {
    path_.clear();
    Fatal("ERROR: cannot create the temporary corpus file in %s: %s (-spool-dir names another directory)",
          where.c_str(), ErrorText(errno));
  }
  buffer_.resize(kBufferBytes);
  CheckRoom();
}

Spool::~Spool() {
  if (fd_ >= 0) close(fd_);
  RemoveScratchFile(path_, slot_);
}

void Spool::CheckRoom() {
  checked_at_ = bytes_;
  const long long free = limits_.free_bytes(path_);
  // An unknown amount (negative) passes. With the default limits 64 + 256 = 320 MiB must be free,
  // so 300 MiB ends the run.
  if (free < 0 || free >= limits_.check_every + limits_.margin) return;
  Fatal("ERROR: the temporary corpus file %s stops at %s: only %s is left on its filesystem, and a run leaves "
        "%s free (-spool-dir names a directory on a larger one)",
        path_.c_str(), MiB(static_cast<long long>(bytes_)).c_str(), MiB(free).c_str(), MiB(limits_.margin).c_str());
}

void Spool::WriteOut(const char *data, size_t n) {
  while (n > 0) {
    const ssize_t put = write(fd_, data, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      Fatal("ERROR: cannot write the temporary corpus file %s: %s (-spool-dir names another directory)",
            path_.c_str(), ErrorText(put < 0 ? errno : EIO));
    }
    // write may take only part of the data; the loop goes on with the rest.
    data += put;
    n -= static_cast<size_t>(put);
  }
}

void Spool::Flush() {
  WriteOut(buffer_.data(), used_);
  used_ = 0;
}

void Spool::Append(const char *data, size_t n) {
  if (n == 0) return;
  if (separate_) {
    // Cleared before the nested call, which would otherwise recurse without end.
    separate_ = false;
    Append("\n", 1);
  }
  last_ = data[n - 1];
  while (n > 0) {
    // Flushing first lets the check see the space that the counted bytes take. With check_every 10
    // and 4 bytes since the last check, appending 25 copies 6, 10 and 9, with a check before the
    // second and third copy.
    if (bytes_ - checked_at_ >= static_cast<uint64_t>(limits_.check_every)) {
      Flush();
      CheckRoom();
    }
    size_t k = std::min(n, buffer_.size() - used_);
    // Never more than one check's worth between two checks.
    k = std::min<size_t>(k, static_cast<uint64_t>(limits_.check_every) - (bytes_ - checked_at_));
    memcpy(buffer_.data() + used_, data, k);
    used_ += k;
    bytes_ += k;
    data += k;
    n -= k;
    if (used_ == buffer_.size()) Flush();
  }
}

void Spool::EndPiece() {
  if (bytes_ > 0 && last_ != '\n') separate_ = true;
}

void Spool::Finish() {
  Flush();
  const int fd = fd_;
  // Reset before close, so that the destructor does not close the descriptor again when Fatal
  // throws.
  fd_ = -1;
  if (close(fd) != 0) {
    Fatal("ERROR: cannot write the temporary corpus file %s: %s", path_.c_str(), ErrorText(errno));
  }
}

}  // namespace tamarisk
