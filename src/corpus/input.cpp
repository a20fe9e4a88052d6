/*
 * Turns the input paths into a flat list of files and reads each one as a stream of decompressed
 * bytes. ExpandInputs walks folders through FolderWalk; Source::Open then opens a path, and
 * OpenSource picks a decoder from the first bytes. The sources share one scheme: raw_ holds bytes
 * from the descriptor, pos_ to len_ is the part not yet consumed, and Fill or FillAtLeast brings
 * in more. Read returns as soon as it has some output, and 0 at the end of the data. Problems that
 * stop the reading are thrown as InputError with the file's name in front.
 */
#include "corpus/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#ifdef TAMARISK_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef TAMARISK_HAVE_LZMA
#include <lzma.h>
#endif
#ifdef TAMARISK_HAVE_ZSTD
#include <zstd.h>
#endif
#ifdef TAMARISK_HAVE_BZIP2
#include <bzlib.h>
#endif

namespace tamarisk {

namespace fs = std::filesystem;

namespace {

// Walks input folders: every regular file below, links to files and to
// folders followed, a link back to a folder being walked skipped (it would
// never end), and whatever cannot be read an error or, when asked, counted.
class FolderWalk {
 public:
  // Holds a reference to the caller's vector, which must outlive the walk. The counters run on
  // over several Walk calls, so each kind of problem gives one warning for all folders together.
  FolderWalk(bool skip_unreadable, std::vector<std::string> &warnings)
      : skip_unreadable_(skip_unreadable), warnings_(warnings) {}
  // The warnings, once every input is walked.
  void Finish() {
    Warn(unreadable_, "unreadable file or folder", "unreadable files or folders", first_unreadable_);
    Warn(special_, "entry that is neither a file nor a folder", "entries that are neither files nor folders",
         first_special_);
    Warn(broken_, "broken link", "broken links", first_broken_);
    Warn(loops_, "link back to a folder that holds it", "links back to a folder that holds them", first_loop_);
  }

  // Depth first, appending to found in directory order; the caller sorts.
  void Walk(const fs::path &dir, std::vector<std::string> &found) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return Unreadable(dir, errno);
    const std::pair<dev_t, ino_t> id{st.st_dev, st.st_ino};
    // Device and inode identify a folder whatever path led to it. Only the folders on the current
    // branch are compared, so a folder reached through two separate links is walked twice and its
    // files are listed twice.
    if (std::find(open_.begin(), open_.end(), id) != open_.end()) {
      if (loops_++ == 0) first_loop_ = dir.string();
      return;
    }
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    if (ec) return Unreadable(dir, ec.value());
    // Pushed once the folder has opened, and popped on each later return. An entry left behind
    // would make a second visit to this folder look like a loop.
    open_.push_back(id);
    std::vector<fs::path> below;
    for (; it != end; it.increment(ec)) {
      if (ec) break;
      below.push_back(it->path());
    }
    // A failed increment also ends the loop, so the error is looked at again here. A folder whose
    // listing breaks off is left out whole, not used in part.
    if (ec) {
      open_.pop_back();
      return Unreadable(dir, ec.value());
    }
    for (const fs::path &p : below) {
      if (stat(p.c_str(), &st) != 0) {
        const int err = errno;
        struct stat link;
        // stat follows links, so these errors usually mean a link without a target or one that
        // runs in a circle. lstat confirms that it is a link; an entry that vanished since the
        // listing is skipped without being counted.
        if (err == ENOENT || err == ELOOP) {
          if (lstat(p.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && broken_++ == 0)
            first_broken_ = p.string() + " (" + strerror(err) + ")";
          continue;
        }
        Unreadable(p, err);
      } else if (S_ISDIR(st.st_mode)) {
        Walk(p, found);
      } else if (!S_ISREG(st.st_mode)) {
        // Opening a FIFO could block until something writes to it, so such entries are left out of
        // the list.
        if (special_++ == 0) first_special_ = p.string() + (S_ISFIFO(st.st_mode) ? " (a FIFO)" : "");
      } else if (access(p.c_str(), R_OK) != 0) {
        Unreadable(p, errno);
      } else {
        found.push_back(p.string());
      }
    }
    open_.pop_back();
  }

 private:
  // Either throws and ends the whole expansion, or counts and returns so that the walk goes on
  // with the next entry. Only the first path is kept for the warning.
  void Unreadable(const fs::path &p, int err) {
    const std::string what = p.string() + ": " + strerror(err);
    if (!skip_unreadable_) throw InputError(what + " (-skip-unreadable 1 leaves it out)");
    if (unreadable_++ == 0) first_unreadable_ = what;
  }
  // With n = 1 the text reads "1 broken link in the input folders left out: ...", with n = 3 "3
  // broken links in the input folders left out, the first: ...". Zero adds nothing.
  void Warn(uint64_t n, const char *one, const char *many, const std::string &first) {
    if (n == 0) return;
    warnings_.push_back("warning: " + std::to_string(n) + " " + (n == 1 ? one : many) + " in the input folders " +
                        (n == 1 ? "left out: " : "left out, the first: ") + first);
  }

  bool skip_unreadable_;
  std::vector<std::string> &warnings_;
  std::vector<std::pair<dev_t, ino_t>> open_;  // the folders being walked, outermost first
  uint64_t unreadable_ = 0, special_ = 0, broken_ = 0, loops_ = 0;
  std::string first_unreadable_, first_special_, first_broken_, first_loop_;
};

}  // namespace

// Keeps the order of the command line, and sorts only within each folder, so the result does not
// depend on how the file system lists entries. Paths given twice stay twice. A null warnings
// pointer sends the warnings to a local vector that is dropped.
std::vector<std::string> ExpandInputs(const std::vector<std::string> &paths, bool skip_unreadable,
                                      std::vector<std::string> *warnings) {
  std::vector<std::string> files, folders, ignored;
  FolderWalk walk(skip_unreadable, warnings != nullptr ? *warnings : ignored);
  for (const std::string &path : paths) {
      // Standard input passes through unchanged; Source::Open gives "-" its meaning.
      if (path == "-") {
        files.push_back(path);
        continue;
      }
      std::error_code ec;
      fs::file_status st = fs::status(path, ec);
      if (ec || !fs::exists(st)) throw InputError(path + ": no such file or directory");
      if (!fs::is_directory(st)) {
        files.push_back(path);
        continue;
      }
      // A folder named on the command line is wanted: unreadable, it is an
      // error whatever -skip-unreadable says.
      std::error_code dec;
      fs::directory_iterator probe(path, dec);
      if (dec) throw InputError(path + ": " + dec.message());
      folders.push_back(path);
      std::vector<std::string> found;
      walk.Walk(path, found);
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
  }
  // Runs before the check for an empty list, so the caller's vector already holds the reasons when
  // that error is thrown.
  walk.Finish();
  if (files.empty()) {
    // Only folders were named, and nothing in them can be read: an empty
    // corpus would pass for a prepared one.
    std::string list;
    for (const std::string &f : folders) list += (list.empty() ? "" : ", ") + f;
    throw InputError("no input file: " + std::string(folders.size() == 1 ? "the folder " : "the folders ") + list +
                       (folders.size() == 1 ? " holds" : " hold") + " no file to read");
  }
  return files;
}

Source::Source(int fd, std::string name, bool own) : fd_(fd), own_(own), name_(std::move(name)), raw_(1 << 18) {}

// Standard input is opened with own false and stays open for the rest of the process.
Source::~Source() {
  if (own_) close(fd_);
}

void Source::Fail(const std::string &what) const { throw InputError(name_ + ": " + what); }

// Reads only when the buffer is used up, and returns false only at the end. The end is remembered
// in eof_, so a terminal or pipe is not asked again after it has reported one.
bool Source::Fill() {
  if (pos_ < len_) return true;
  pos_ = len_ = 0;
  if (eof_) return false;
  for (;;) {
    ssize_t got = read(fd_, raw_.data(), raw_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(std::string("read error: ") + strerror(errno));
    if (got == 0) {
      eof_ = true;
      return false;
    }
    len_ = static_cast<size_t>(got);
    raw_total_ += len_;
    return true;
  }
}

// Makes n bytes contiguous from the start of raw_, for headers that may straddle two reads. Fewer
// remain only at the end of the input, so callers check len_ afterwards. n must not exceed
// raw_.size(): a full buffer would ask read for 0 bytes, and the 0 it returns would count as the
// end.
void Source::FillAtLeast(size_t n) {
  if (pos_ > 0) {
    memmove(raw_.data(), raw_.data() + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
  }
  while (len_ < n && !eof_) {
    ssize_t got = read(fd_, raw_.data() + len_, raw_.size() - len_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(std::string("read error: ") + strerror(errno));
    if (got == 0) eof_ = true;
    len_ += static_cast<size_t>(got);
    // Counts bytes as they come from the descriptor, so for a compressed file this is the
    // compressed size read so far.
    raw_total_ += static_cast<size_t>(got);
  }
}

namespace {

class PlainSource : public Source {
 public:
  PlainSource(int fd, std::string name, bool own) : Source(fd, std::move(name), own) {}
  size_t Read(char *buf, size_t n) override {
    if (!Fill()) return 0;
    // Hands out what is buffered, even if that is less than n. A short count is therefore not the
    // end; only 0 is.
    size_t k = std::min(n, len_ - pos_);
    memcpy(buf, raw_.data() + pos_, k);
    pos_ += k;
    return k;
  }
};

#ifdef TAMARISK_HAVE_ZLIB
// Several members one after another are one stream, as gzip writes them.
class GzipSource : public Source {
 public:
  GzipSource(int fd, std::string name, bool own) : Source(fd, std::move(name), own) {
    format_ = "gzip";
    // 15 is the largest window, and adding 16 makes zlib expect a gzip wrapper and check its
    // trailer.
    if (inflateInit2(&z_, 15 + 16) != Z_OK) Fail("cannot start the gzip decoder");
  }
  ~GzipSource() override { inflateEnd(&z_); }
  size_t Read(char *buf, size_t n) override {
    size_t produced = 0;
    // One inflate call may use up input without yielding a byte, as when it reads a header.
    // Returning 0 then would look like the end of the data, so the loop goes on until there is
    // output.
    while (produced == 0) {
      if (ended_) {
        // The two magic bytes of the next member may be split between reads. No byte left is the
        // proper end; anything but another member is an error.
        FillAtLeast(2);
        if (len_ == pos_) return 0;
        if (len_ - pos_ < 2 || raw_[pos_] != 0x1f || raw_[pos_ + 1] != 0x8b) Fail("data after the end of the gzip stream");
        inflateReset(&z_);
        ended_ = false;
      }
      // Input that ends while a member is still open is a truncated file, which is why ended_ is
      // handled first.
      if (!Fill()) Fail("truncated gzip stream");
      z_.next_in = raw_.data() + pos_;
      z_.avail_in = static_cast<uInt>(len_ - pos_);
      z_.next_out = reinterpret_cast<Bytef *>(buf);
      // zlib counts in 32 bits: an n of 4 GiB would be cast to 0. The cap of 1 GiB avoids that,
      // and the same cap is used again to work out how much was produced.
      z_.avail_out = static_cast<uInt>(std::min<size_t>(n, 1u << 30));
      int ret = inflate(&z_, Z_NO_FLUSH);
      // The decoder leaves unread input at the end of the buffer, so this keeps it for the next
      // call or the next member.
      pos_ = len_ - z_.avail_in;
      produced = std::min<size_t>(n, 1u << 30) - z_.avail_out;
      if (ret == Z_STREAM_END) {
        // Output that came with the end of the member is returned first; the next Read looks for
        // another member.
        ended_ = true;
      } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
        Fail(std::string("corrupt gzip stream") + (z_.msg ? std::string(" (") + z_.msg + ")" : ""));
      }
    }
    return produced;
  }

 private:
  z_stream z_{};
  bool ended_ = false;
};
#endif

#ifdef TAMARISK_HAVE_BZIP2
// Follows the gzip reader's pattern, with concatenated streams read as one and output capped at 1
// GiB because the library's counters are 32 bits wide.
class Bzip2Source : public Source {
 public:
  Bzip2Source(int fd, std::string name, bool own) : Source(fd, std::move(name), own) {
    format_ = "bzip2";
    if (BZ2_bzDecompressInit(&b_, 0, 0) != BZ_OK) Fail("cannot start the bzip2 decoder");
  }
  ~Bzip2Source() override { BZ2_bzDecompressEnd(&b_); }
  size_t Read(char *buf, size_t n) override {
    size_t produced = 0;
    n = std::min<size_t>(n, 1u << 30);
    while (produced == 0) {
      if (ended_) {
        FillAtLeast(3);
        if (len_ == pos_) return 0;
        if (len_ - pos_ < 3 || memcmp(raw_.data() + pos_, "BZh", 3) != 0) Fail("data after the end of the bzip2 stream");
        // bzip2 has no reset call, so each further stream needs the decoder freed, its struct
        // zeroed and a new start. The input pointers are set again below.
        BZ2_bzDecompressEnd(&b_);
        b_ = bz_stream{};
        if (BZ2_bzDecompressInit(&b_, 0, 0) != BZ_OK) Fail("cannot start the bzip2 decoder");
        ended_ = false;
      }
      if (!Fill()) Fail("truncated bzip2 stream");
      b_.next_in = reinterpret_cast<char *>(raw_.data() + pos_);
      b_.avail_in = static_cast<unsigned>(len_ - pos_);
      b_.next_out = buf;
      b_.avail_out = static_cast<unsigned>(n);
      int ret = BZ2_bzDecompress(&b_);
      pos_ = len_ - b_.avail_in;
      produced = n - b_.avail_out;
      if (ret == BZ_STREAM_END)
        ended_ = true;
      else if (ret != BZ_OK)
        Fail("corrupt bzip2 stream");
    }
    return produced;
  }

 private:
  bz_stream b_{};
  bool ended_ = false;
};
#endif

#ifdef TAMARISK_HAVE_LZMA
class XzSource : public Source {
 public:
  XzSource(int fd, std::string name, bool own) : Source(fd, std::move(name), own) {
    format_ = "xz";
    // No memory limit is set. With LZMA_CONCATENATED the library steps from one stream to the next
    // by itself, so no restart is needed here as for gzip and bzip2.
    if (lzma_stream_decoder(&s_, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) Fail("cannot start the xz decoder");
  }
  ~XzSource() override { lzma_end(&s_); }
  size_t Read(char *buf, size_t n) override {
    size_t produced = 0;
    while (produced == 0 && !ended_) {
      bool more = Fill();
      s_.next_in = raw_.data() + pos_;
      s_.avail_in = len_ - pos_;
      s_.next_out = reinterpret_cast<uint8_t *>(buf);
      s_.avail_out = n;
      // In concatenated mode the decoder reports LZMA_STREAM_END only after LZMA_FINISH, since
      // another stream might follow. The call is made even with no input left, and LZMA_BUF_ERROR
      // then means that the data stopped too early.
      lzma_ret ret = lzma_code(&s_, more ? LZMA_RUN : LZMA_FINISH);
      pos_ = len_ - s_.avail_in;
      produced = n - s_.avail_out;
      if (ret == LZMA_STREAM_END) {
        ended_ = true;
      } else if (ret == LZMA_BUF_ERROR && !more) {
        Fail("truncated xz stream");
      } else if (ret != LZMA_OK) {
        Fail(ret == LZMA_FORMAT_ERROR || ret == LZMA_DATA_ERROR ? "corrupt xz stream" : "xz decoder error");
      }
    }
    return produced;
  }

 private:
  lzma_stream s_ = LZMA_STREAM_INIT;
  bool ended_ = false;
};
#endif

#ifdef TAMARISK_HAVE_ZSTD
class ZstdSource : public Source {
 public:
  ZstdSource(int fd, std::string name, bool own) : Source(fd, std::move(name), own), d_(ZSTD_createDStream()) {
    format_ = "zstd";
    if (d_ == nullptr) Fail("cannot start the zstd decoder");
  }
  ~ZstdSource() override { ZSTD_freeDStream(d_); }
  size_t Read(char *buf, size_t n) override {
    for (;;) {
      // The decoder is called even when the input is used up, because it may still hold output
      // that did not fit into an earlier buffer.
      bool more = Fill();
      ZSTD_inBuffer in{raw_.data() + pos_, len_ - pos_, 0};
      ZSTD_outBuffer out{buf, n, 0};
      size_t ret = ZSTD_decompressStream(d_, &out, &in);
      if (ZSTD_isError(ret)) Fail(std::string("corrupt zstd stream (") + ZSTD_getErrorName(ret) + ")");
      pos_ += in.pos;
      // A return of 0 means a frame is complete and flushed. A call that neither took nor gave a
      // byte says nothing about that: after the last frame it would ask for a new header, and
      // storing that value would make a whole file look truncated.
      if (in.pos > 0 || out.pos > 0) last_ = ret;
      if (out.pos > 0) return out.pos;
      if (!more) {
        if (last_ != 0) Fail("truncated zstd stream");
        return 0;
      }
    }
  }

 private:
  ZSTD_DStream *d_;
  size_t last_ = 0;  // 0 when the last frame was complete
};
#endif

// Never returns, so the branches in OpenSource that call it need not set a source. With all four
// libraries present nothing calls it, hence maybe_unused.
[[maybe_unused]] [[noreturn]] void Unsupported(const std::string &name, const char *format, const char *package) {
  throw InputError(name + ": " + format + "-compressed, but this build reads no " + format + " (build it with " +
                     package + " installed)");
}

}  // namespace

namespace {

// CRC-32 as gzip and xz use it; only the few bytes of an xz stream header
// are ever checked, so bit by bit is fast enough.
uint32_t Crc32(const unsigned char *p, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; i++) {
    c ^= p[i];
    // The subtraction gives all ones when the low bit is set and 0 otherwise, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// A file is taken as compressed when it starts with a format's magic bytes
// and a header that format's writers produce: text that merely begins with
// "BZh9 " or the like is read as text. kHeaderBytes decide every format.

bool GzipHeader(const unsigned char *m, size_t have) {
  // Deflate, and the reserved flag bits clear.
  return have >= 4 && m[0] == 0x1f && m[1] == 0x8b && m[2] == 8 && (m[3] & 0xE0) == 0;
}

// The magic is written as two literals because in "\xFD7" the 7 would be taken as a further hex
// digit. The length of 6 includes the closing null byte.
bool XzHeader(const unsigned char *m, size_t have) {
  // The stream flags (a null byte, then a check type of 0 to 15) and their CRC.
  if (have < 12 || memcmp(m, "\xFD" "7zXZ\0", 6) != 0 || m[6] != 0 || (m[7] & 0xF0) != 0) return false;
  // The CRC is stored low byte first: flags 00 04 are followed by E6 D6 B4 46, which gives
  // 0x46B4D6E6.
  const uint32_t crc = uint32_t(m[8]) | uint32_t(m[9]) << 8 | uint32_t(m[10]) << 16 | uint32_t(m[11]) << 24;
  return Crc32(m + 6, 2) == crc;
}

bool ZstdHeader(const unsigned char *m, size_t have) {
  // A frame whose header descriptor has its reserved bit clear, or a
  // skippable frame (parallel writers start with one).
  if (have >= 5 && memcmp(m, "\x28\xB5\x2F\xFD", 4) == 0) return (m[4] & 0x08) == 0;
  // The low four bits of the first byte are free in a skippable frame, so 0x50 to 0x5F all match.
  // Eight bytes cover its magic and its length field.
  return have >= 8 && (m[0] & 0xF0) == 0x50 && m[1] == 0x2A && m[2] == 0x4D && m[3] == 0x18;
}

bool Bzip2Header(const unsigned char *m, size_t have) {
  // The block size, then the magic of the first block (the digits of pi)
  // or of the end of an empty stream (those of the square root of pi).
  return have >= 10 && memcmp(m, "BZh", 3) == 0 && m[3] >= '1' && m[3] <= '9' &&
         (memcmp(m + 4, "\x31\x41\x59\x26\x53\x59", 6) == 0 || memcmp(m + 4, "\x17\x72\x45\x38\x50\x90", 6) == 0);
}

}  // namespace

// Applies the same tests as OpenSource, without regard to which libraries are built in. The
// formats differ in their first byte, so at most one test matches and their order does not matter.
// Null means no known compression, which includes input too short to tell.
const char *CompressionOf(const unsigned char *m, size_t have) {
  if (GzipHeader(m, have)) return "gzip";
  if (XzHeader(m, have)) return "xz";
  if (ZstdHeader(m, have)) return "zstd";
  if (Bzip2Header(m, have)) return "bzip2";
  return nullptr;
}

std::unique_ptr<Source> OpenSource(int fd, const std::string &name, bool own) {
  // Peek at the first bytes through a plain source, then hand its buffer on.
  auto plain = std::make_unique<PlainSource>(fd, name, own);
  // A file shorter than kHeaderBytes simply gives a smaller have, and each test checks that length
  // before it looks at the bytes.
  plain->FillAtLeast(kHeaderBytes);
  const unsigned char *m = plain->raw_.data();
  size_t have = plain->len_;
  std::unique_ptr<Source> s;
  if (GzipHeader(m, have)) {
#ifdef TAMARISK_HAVE_ZLIB
    s = std::make_unique<GzipSource>(fd, name, own);
#else
    Unsupported(name, "gzip", "zlib1g-dev");
#endif
  } else if (XzHeader(m, have)) {
#ifdef TAMARISK_HAVE_LZMA
    s = std::make_unique<XzSource>(fd, name, own);
#else
    Unsupported(name, "xz", "liblzma-dev");
#endif
  } else if (ZstdHeader(m, have)) {
#ifdef TAMARISK_HAVE_ZSTD
    s = std::make_unique<ZstdSource>(fd, name, own);
#else
    Unsupported(name, "zstd", "libzstd-dev");
#endif
  } else if (Bzip2Header(m, have)) {
#ifdef TAMARISK_HAVE_BZIP2
    s = std::make_unique<Bzip2Source>(fd, name, own);
#else
    Unsupported(name, "bzip2", "libbz2-dev");
#endif
  } else if (have >= 2 && ((m[0] == 0xFF && m[1] == 0xFE) || (m[0] == 0xFE && m[1] == 0xFF))) {
    // Read as UTF-8 it would be a word of every character.
    throw InputError(name + ": UTF-16 text (byte order mark); convert it first: iconv -f UTF-16 -t UTF-8");
  } else {
    // The peeked bytes are still unread in its buffer, so plain text starts from the first byte.
    return plain;
  }
  // The peeked bytes cannot be read again from a pipe, so the decoder takes over the buffer
  // together with its positions, end mark and byte count. Leaving one of them behind would lose
  // data or miscount it.
  s->raw_.swap(plain->raw_);
  s->pos_ = plain->pos_;
  s->len_ = plain->len_;
  s->eof_ = plain->eof_;
  s->raw_total_ = plain->raw_total_;
  // Both sources hold the same descriptor. Without this the plain one would close it on return,
  // while the decoder still has to read from it.
  plain->own_ = false;
  return s;
}

std::unique_ptr<Source> Source::Open(const std::string &path) {
  if (path == "-") return OpenSource(0, "standard input", false);
  // O_CLOEXEC keeps the descriptor from being inherited by programs this process starts.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw InputError(path + ": " + strerror(errno));
  return OpenSource(fd, path, true);
}

std::string CompressionFormats() {
  std::string f;
#ifdef TAMARISK_HAVE_ZLIB
  f += " gzip";
#endif
#ifdef TAMARISK_HAVE_LZMA
  f += " xz";
#endif
#ifdef TAMARISK_HAVE_ZSTD
  f += " zstd";
#endif
#ifdef TAMARISK_HAVE_BZIP2
  f += " bzip2";
#endif
  // Each name is added with a space in front, and substr(1) drops the first: " gzip zstd" becomes
  // "gzip zstd".
  return f.empty() ? "none" : f.substr(1);
}

}  // namespace tamarisk
