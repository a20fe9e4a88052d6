#include "prepare/pipeline.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "prepare/normalise.h"

namespace tamarisk {

void RunOrdered(int threads, const std::function<bool(std::string &)> &next,
                const std::function<void(int, Chunk &)> &work, const std::function<bool(Chunk &)> &write,
                const std::function<void(Chunk &)> &emit) {
  if (threads < 1) threads = 1;
  // With 8 threads, 12 chunks may be in flight; the reader blocks at that number, which bounds
  // memory when writing is slow.
  const size_t limit = static_cast<size_t>(threads) + 4;
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::unique_ptr<Chunk>> todo, to_emit, spare;
  std::map<uint64_t, std::unique_ptr<Chunk>> done;
  size_t in_flight = 0;  // read and not yet written
  uint64_t produced = 0;
  bool reading_done = false, stop = false;
  std::exception_ptr error;
  // Must be called from a catch handler, since it stores the current exception. The first failure
  // is kept and later ones are dropped.
  auto fail = [&] {
    std::lock_guard<std::mutex> lock(m);
    if (!error) error = std::current_exception();
    stop = true;
    cv.notify_all();
  };
  // Called with the lock held: the chunk is written and its buffers free.
  auto release = [&](std::unique_ptr<Chunk> c) {
    --in_flight;
    spare.push_back(std::move(c));
    cv.notify_all();
  };

  std::thread reader([&] {
    try {
      for (uint64_t seq = 0;; ++seq) {
        std::unique_ptr<Chunk> c;
        {
          std::unique_lock<std::mutex> lock(m);
          cv.wait(lock, [&] { return stop || in_flight < limit; });
          if (stop) return;
          if (!spare.empty()) {
            c = std::move(spare.front());
            spare.pop_front();
          }
          ++in_flight;
        }
        if (!c) c = std::make_unique<Chunk>();
        c->seq = seq;
        c->in.clear();
        c->out.clear();
        c->invalid = 0;
        c->offset = 0;
        bool more = next(c->in);
        std::lock_guard<std::mutex> lock(m);
        // The slot was taken before it was known whether there was text, so it is given back;
        // otherwise in_flight would stay above zero and the waits for it would not end.
        if (!more) {
          --in_flight;
          reading_done = true;
          cv.notify_all();
          return;
        }
        todo.push_back(std::move(c));
        ++produced;
        cv.notify_all();
      }
    } catch (...) {
      fail();
    }
  });
  // Workers write the chunks whose place in the output is known before
  // they transform more, so that finished chunks do not pile up.
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++)
    workers.emplace_back([&, t] {
      try {
        for (;;) {
          std::unique_ptr<Chunk> c;
          bool emitting = false;
          {
            std::unique_lock<std::mutex> lock(m);
            cv.wait(lock, [&] {
              return stop || !to_emit.empty() || !todo.empty() || (reading_done && in_flight == 0);
            });
            if (stop) return;
            if (!to_emit.empty()) {
              c = std::move(to_emit.front());
              to_emit.pop_front();
              emitting = true;
            } else if (!todo.empty()) {
              c = std::move(todo.front());
              todo.pop_front();
            } else {
              return;
            }
          }
          if (emitting) {
            emit(*c);
            std::lock_guard<std::mutex> lock(m);
            release(std::move(c));
            continue;
          }
          work(t, *c);
          std::lock_guard<std::mutex> lock(m);
          // The number is copied first, as the same call moves the chunk away.
          uint64_t seq = c->seq;
          done.emplace(seq, std::move(c));
          cv.notify_all();
        }
      } catch (...) {
        fail();
      }
    });
  try {
    for (uint64_t seq = 0;; ++seq) {
      std::unique_ptr<Chunk> c;
      {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return stop || done.count(seq) > 0 || (reading_done && seq == produced); });
        // On a normal end seq equals produced, so no chunk with that number will come.
        if (stop || done.count(seq) == 0) break;
        c = std::move(done[seq]);
        done.erase(seq);
      }
      bool later = write(*c);
      std::lock_guard<std::mutex> lock(m);
      if (later) {
        to_emit.push_back(std::move(c));
        cv.notify_all();
      } else {
        release(std::move(c));
      }
    }
    std::unique_lock<std::mutex> lock(m);
    // Workers look at stop before to_emit, so setting it earlier would lose chunks queued for
    // emit.
    cv.wait(lock, [&] { return stop || in_flight == 0; });
  } catch (...) {
    fail();
  }
  {
    std::lock_guard<std::mutex> lock(m);
    stop = true;
    cv.notify_all();
  }
  // The threads use this function's locals by reference, so both joins come before the exception
  // is thrown again.
  reader.join();
  for (std::thread &w : workers) w.join();
  if (error) std::rethrow_exception(error);
}

ChunkReader::ChunkReader(std::vector<std::string> files, bool lines, size_t chunk_bytes)
    : files_(std::move(files)), lines_(lines), chunk_bytes_(chunk_bytes) {}

// The end of the last boundary in carry_ at or after `from`, or 0.
size_t ChunkReader::FindCut(size_t from) const {
  const std::string &s = carry_;
  // Newlines are tried from the back. In "a\n\nb\nc" the one at 4 ends a line with text, the one
  // at 2 ends a blank line, so the cut is 3 and "b\nc" stays.
  for (size_t p = s.size(); p > from;) {
    size_t nl = s.rfind('\n', p - 1);
    if (nl == std::string::npos || nl < from) return 0;
    if (lines_) return nl + 1;
    // Blank line ending at nl?
    size_t q = nl;
    while (q > 0 && BlankByte(static_cast<unsigned char>(s[q - 1]))) --q;
    if (q == 0 || s[q - 1] == '\n') return nl + 1;
    p = nl;
  }
  return 0;
}

size_t ChunkReader::ForcedCut() const {
  size_t p = carry_.rfind('\n');
  if (p != std::string::npos) return p + 1;
  for (size_t q = carry_.size(); q > 0; --q)
    if (BlankByte(static_cast<unsigned char>(carry_[q - 1]))) return q;
  // No separator at all: cut before the start of a UTF-8 sequence.
  size_t q = carry_.size();
  while (q > 1 && (static_cast<unsigned char>(carry_[q - 1]) & 0xC0) == 0x80) --q;
  // The last character, even a complete one, goes to the next chunk: "ab" is cut at 1. A carry of
  // one character is taken whole, so that a cut makes progress.
  return q > 1 ? q - 1 : carry_.size();
}

bool ChunkReader::Next(std::string &chunk) {
  for (;;) {
    if (!source_) {
      if (next_file_ >= files_.size()) return false;
      source_ = Source::Open(files_[next_file_++]);
    }
    size_t old = carry_.size();
    carry_.resize(old + chunk_bytes_);
    size_t got = source_->Read(carry_.data() + old, chunk_bytes_);
    carry_.resize(old + got);
    text_bytes_ += got;
    if (got == 0) {
      raw_bytes_ += source_->raw_bytes();
      source_.reset();
      scanned_ = 0;
      // What is left goes out before the next file is opened, so no chunk mixes two files.
      if (carry_.empty()) continue;
      chunk.swap(carry_);
      carry_.clear();
      return true;
    }
    if (carry_.size() < chunk_bytes_) continue;
    size_t cut = FindCut(scanned_);
    if (cut == 0 && carry_.size() >= forced_cut_bytes()) {
      cut = ForcedCut();
      ++forced_cuts_;
    }
    if (cut == 0) {
      // The last line may continue in the next read: look at it again.
      size_t nl = carry_.rfind('\n');
      scanned_ = nl == std::string::npos ? 0 : nl;
      continue;
    }
    chunk.assign(carry_, 0, cut);
    carry_.erase(0, cut);
    // Positions have shifted with the erase, so the old mark no longer applies.
    scanned_ = 0;
    return true;
  }
}

}  // namespace tamarisk
