/*
 * Turns the training settings into an ordered list of file names and copies those files into one
 * temporary plain file. CorpusSources collects the names, CorpusFiles checks them and expands
 * directories, and SpoolCorpus passes each resulting file through CopyFile with one shared read
 * buffer. ReadsCorpusInPlace is the separate test for whether that copying can be skipped. Each
 * completely copied file is closed with EndPiece, which keeps words of neighbouring files apart.
 * Bad input ends in Fatal, including the InputError that a Source throws.
 */
#include "corpus/sources.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/fatal.h"
#include "base/file.h"
#include "base/warn.h"
#include "corpus/input.h"

namespace tamarisk {

namespace {

constexpr size_t kReadBytes = 1 << 17;
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Whether the regular file `name` starts like compressed data. A file that
// cannot be opened is left to the vocabulary stage to report.
bool Compressed(const std::string &name) {
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char head[kHeaderBytes];
  // A file shorter than kHeaderBytes gives a short count, which is passed on so that only bytes
  // actually read are judged. An empty file or a failed read counts as not compressed.
  const ssize_t n = pread(fd, head, sizeof head, 0);
  close(fd);
  return n > 0 && CompressionOf(head, static_cast<size_t>(n)) != nullptr;
}

// The files directly in `dir`, as CorpusFiles tells.
void ListDirectory(const std::string &dir, std::vector<std::string> &files) {
  DIR *d = opendir(dir.c_str());
  if (d == nullptr) Fatal("ERROR: cannot read the training data directory %s: %s", dir.c_str(), ErrorText(errno));
  std::vector<std::string> names;
  long long left_out = 0;
  std::string first_left_out;
  // dir.back() needs a non-empty name; CorpusFiles refuses an empty one before it gets here. Both
  // "data" and "data/" give the prefix "data/".
  const std::string prefix = dir.back() == '/' ? dir : dir + "/";
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // must be zero before the call.
  errno = 0;
  while (const dirent *e = readdir(d)) {
    const std::string name = e->d_name;
    // This also drops "." and "..", and nothing skipped here counts towards the warning.
    if (name[0] == '.') continue;
    struct stat st;
    if (stat((prefix + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      names.push_back(name);
    } else if (left_out++ == 0) {
      first_left_out = prefix + name;
    }
    // A stat that failed on a broken link has set errno, which would look like a readdir error at
    // the end of the listing.
    errno = 0;
  }
  // Saved at once, because closedir may change errno.
  const int error = errno;
  closedir(d);
  if (error != 0) Fatal("ERROR: cannot read the training data directory %s: %s", dir.c_str(), ErrorText(error));
  if (names.empty()) Fatal("ERROR: the training data directory %s holds no file to train on", dir.c_str());
  if (left_out > 0) {
    Warn("%s: %lld entr%s that %s not a regular file (a subdirectory, a FIFO, a broken link) left out, the first: %s",
         dir.c_str(), left_out, left_out == 1 ? "y" : "ies", left_out == 1 ? "is" : "are", first_left_out.c_str());
  }
  // Byte order of the names, whatever the locale.
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) files.push_back(prefix + name);
}

// Copies one file to the spool, its byte-order mark left out.
void CopyFile(const std::string &name, Spool &spool, std::vector<char> &buffer, const std::atomic<bool> *stopped) {
  try {
    std::unique_ptr<Source> source = Source::Open(name);
    // The matched bytes are held back until the mark is complete or broken. If one read ends after
    // EF BB and the next begins with "a", mark is 2, so those two bytes are appended first and
    // then "a".
    size_t mark = 0;  // bytes of a byte-order mark matched so far
    bool start = true;
    for (;;) {
      if (stopped != nullptr && stopped->load(std::memory_order_relaxed)) return;
      size_t got = source->Read(buffer.data(), buffer.size());
      if (got == 0) break;
      const char *data = buffer.data();
      // The mark may arrive split over reads.
      while (start && got > 0) {
        if (*data != kByteOrderMark[mark]) {
          start = false;
          spool.Append(kByteOrderMark, mark);
          break;
        }
        data++;
        got--;
        if (++mark == 3) {
          start = false;
          Warn("training data file %s starts with a UTF-8 byte-order mark; it is skipped",
               name == "-" ? "(standard input)" : name.c_str());
        }
      }
      spool.Append(data, got);
    }
    // The file ended inside a possible mark, so the held bytes are ordinary data: a file of just
    // EF BB still contributes two bytes.
    if (start) spool.Append(kByteOrderMark, mark);
  } catch (const InputError &e) {
    Fatal("ERROR: cannot read training data %s", e.what());
  }
  spool.EndPiece();
}

// A device other than a terminal (/dev/zero, a disk) would be copied until
// the disk is full; a socket cannot be opened.
void RefuseDevice(const std::string &name, const struct stat &st, bool terminal) {
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode) || (S_ISCHR(st.st_mode) && terminal)) return;
  Fatal("ERROR: training data %s is %s; -train and -train-also take a regular file, a directory, a pipe or - "
        "(standard input)",
        name == "-" ? "- (standard input)" : name.c_str(), FileKind(st.st_mode));
}

// O_NONBLOCK keeps the open from waiting on a device, and O_NOCTTY keeps a terminal from becoming
// the controlling one.
bool IsTerminal(const std::string &name) {
  const int fd = open(name.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool terminal = isatty(fd) != 0;
  close(fd);
  return terminal;
}

}  // namespace

std::vector<std::string> CorpusSources(const Settings &settings) {
  std::vector<std::string> sources{settings.train_file};
  sources.insert(sources.end(), settings.train_also.begin(), settings.train_also.end());
  return sources;
}

bool ReadsCorpusInPlace(const Settings &settings) {
  if (!settings.train_also.empty() || settings.train_file == "-") return false;
  struct stat st;
  // Returning true here also keeps a missing file away from the spool.
  if (settings.train_file.empty() || stat(settings.train_file.c_str(), &st) != 0) return true;
  return S_ISREG(st.st_mode) && !Compressed(settings.train_file);
}

std::vector<std::string> CorpusFiles(const std::vector<std::string> &sources) {
  std::vector<std::string> files;
  for (const std::string &source : sources) {
    struct stat st;
    if (source == "-") {
      if (fstat(0, &st) == 0) RefuseDevice(source, st, isatty(0) != 0);
      files.push_back(source);
    } else if (source.empty()) {
      Fatal("ERROR: an empty name is given as training data");
    } else if (stat(source.c_str(), &st) != 0) {
      Fatal("ERROR: cannot read training data %s: %s", source.c_str(), ErrorText(errno));
    } else if (S_ISDIR(st.st_mode)) {
      ListDirectory(source, files);
    } else {
      // The S_ISCHR test comes first so that a FIFO is not opened and closed again before it is
      // copied, which could disturb its writer.
      RefuseDevice(source, st, S_ISCHR(st.st_mode) && IsTerminal(source));
      files.push_back(source);
    }
  }
  return files;
}

std::unique_ptr<Spool> SpoolCorpus(const std::vector<std::string> &files, const Settings &settings,
                                   SpoolLimits limits, const std::atomic<bool> *stopped) {
  auto spool = std::make_unique<Spool>(settings.spool_dir, std::move(limits));
  std::vector<char> buffer(kReadBytes);
  for (const std::string &file : files) CopyFile(file, *spool, buffer, stopped);
  spool->Finish();
  // Tested before the size, since a run given up early may have copied nothing and must not be
  // reported as empty data.
  if (stopped != nullptr && stopped->load(std::memory_order_relaxed)) return spool;
  // Byte-order marks are not counted, so a file holding only a mark is empty too.
  if (spool->bytes() == 0) {
    Fatal("ERROR: the training data (%s%s) is empty: there is nothing to train",
          files[0] == "-" ? "standard input" : files[0].c_str(),
          files.size() > 1 ? " and the rest" : "");
  }
  return spool;
}

}  // namespace tamarisk
