// Input texts: files, directories (every regular file below, in byte order
// of the path) and standard input, each plain or compressed with gzip, xz,
// zstd or bzip2, recognised by its first bytes. Shared by the corpus
// preparer and the trainer's corpus sources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tamarisk {

// Input or output that cannot be recovered from; the message is one line,
// ready to print after the program's name.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The files named by `paths` ("-" = standard input) with directories
// expanded: every regular file below, links followed. Throws when a path
// does not exist, when a file or folder below cannot be read (unless
// `skip_unreadable`: then it is left out and counted) and when no file at
// all is left. What was left out is told in `warnings`, one line each.
std::vector<std::string> ExpandInputs(const std::vector<std::string> &paths, bool skip_unreadable = false,
                                      std::vector<std::string> *warnings = nullptr);

// A decompressed byte stream.
class Source {
 public:
  virtual ~Source();
  // "-" opens standard input. Throws when the file cannot be opened or is
  // compressed in a format this build cannot read.
  static std::unique_ptr<Source> Open(const std::string &path);
  // Reads up to n bytes; 0 only at the end of the stream. A read error and
  // a corrupt or truncated stream throw, naming the file.
  virtual size_t Read(char *buf, size_t n) = 0;
  // Bytes read from the file (compressed size).
  uint64_t raw_bytes() const { return raw_total_; }
  const char *format() const { return format_; }

 protected:
  Source(int fd, std::string name, bool own);
  // Refills the raw buffer when it is empty; false at end of file.
  bool Fill();
  // Refills until at least n raw bytes are buffered or the file ends.
  void FillAtLeast(size_t n);
  [[noreturn]] void Fail(const std::string &what) const;

  int fd_;
  bool own_;
  std::string name_;
  const char *format_ = "plain";
  std::vector<unsigned char> raw_;
  size_t pos_ = 0, len_ = 0;
  bool eof_ = false;
  uint64_t raw_total_ = 0;

  friend std::unique_ptr<Source> OpenSource(int, const std::string &, bool);
};

// The compression format that data starting with these bytes is in
// ("gzip", "xz", "zstd", "bzip2"), or nullptr for text. kHeaderBytes
// bytes (fewer only when the file is that short) decide.
constexpr size_t kHeaderBytes = 12;
const char *CompressionOf(const unsigned char *head, size_t have);

// Which formats this build decompresses, e.g. "gzip xz zstd bzip2".
std::string CompressionFormats();

}  // namespace tamarisk
