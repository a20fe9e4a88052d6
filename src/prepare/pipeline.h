// Chunks of text transformed on several threads and written in input
// order, with a bounded number of chunks in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corpus/input.h"

namespace tamarisk {

struct Chunk {
  uint64_t seq = 0;
  std::string in, out;
  uint64_t invalid = 0;
  uint64_t offset = 0;  // of `out` in the output, when written in parallel
};

// Calls next(chunk.in) until it returns false (on a reader thread),
// work(thread, chunk) on `threads` threads and write(chunk) on the calling
// thread, in the order of next. When write returns true, emit(chunk) is
// called later on one of the threads (a write at chunk.offset, set by
// write, so that several chunks reach the file at once). An exception in
// any of them stops the others and is thrown again here.
void RunOrdered(int threads, const std::function<bool(std::string &)> &next,
                const std::function<void(int, Chunk &)> &work, const std::function<bool(Chunk &)> &write,
                const std::function<void(Chunk &)> &emit);

// Cuts the decompressed text of a list of inputs into chunks of about
// `chunk_bytes` that end at a paragraph boundary (a blank line) or, with
// `lines`, at a line end; a file's end always ends a chunk. A paragraph
// longer than 16 chunks is cut at a line end, or failing that at a blank.
class ChunkReader {
 public:
  ChunkReader(std::vector<std::string> files, bool lines, size_t chunk_bytes);
  bool Next(std::string &chunk);
  uint64_t raw_bytes() const { return raw_bytes_; }
  uint64_t text_bytes() const { return text_bytes_; }
  // How many times a line or paragraph was cut because it ran past 16
  // chunks: each piece then ends an output line of its own.
  uint64_t forced_cuts() const { return forced_cuts_; }
  size_t forced_cut_bytes() const { return 16 * chunk_bytes_; }

 private:
  size_t FindCut(size_t from) const;
  size_t ForcedCut() const;

  std::vector<std::string> files_;
  size_t next_file_ = 0;
  std::unique_ptr<Source> source_;
  bool lines_;
  size_t chunk_bytes_;
  std::string carry_;
  size_t scanned_ = 0;  // carry_ before this holds no boundary
  uint64_t raw_bytes_ = 0, text_bytes_ = 0, forced_cuts_ = 0;
};

}  // namespace tamarisk
