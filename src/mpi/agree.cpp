// Before anything is counted every rank checks that it runs with rank 0's
// settings and inputs: ranks that differ would exchange buffers of other
// sizes (heap corruption, truncated messages), wait for collectives the
// others never start, or train a vocabulary mixed from different corpora.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "base/fatal.h"
#include "base/parallel.h"
#include "globals.h"
#include "mpi/comm.h"
#include "mpi/dist.h"

namespace tamarisk {

namespace {

// Files are hashed in parts of this size, in parallel, and the parts'
// hashes hashed in order: the digest does not depend on the thread count.
constexpr off_t kHashPart = 64 << 20;

// "<size> bytes, hash <xxh3>" of the whole file, or why it cannot be read.
std::string DescribeFile(const std::string &name, int threads_asked) {
  // A FIFO would block the open; the run refuses it later anyway.
  struct stat named;
  if (stat(name.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) return "not a regular file";
  const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot be opened: ") + ErrorText(errno);
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return "not a regular file";
  }
  const off_t size = st.st_size;
  const long long parts = size / kHashPart + 1;
  std::vector<XXH64_hash_t> hashes(static_cast<size_t>(parts));
  std::vector<int> failed(static_cast<size_t>(parts), 0);
  auto hash_parts = [&](long long first, long long step) {
    std::vector<char> block(1 << 20);
    for (long long p = first; p < parts; p += step) {
      XXH3_state_t *state = XXH3_createState();
      XXH3_64bits_reset(state);
      const off_t end = std::min<off_t>(size, (p + 1) * kHashPart);
      for (off_t at = p * kHashPart; at < end;) {
        const ssize_t n = pread(fd, block.data(), static_cast<size_t>(std::min<off_t>(block.size(), end - at)), at);
        if (n <= 0) {
          failed[p] = 1;
          break;
        }
        XXH3_64bits_update(state, block.data(), static_cast<size_t>(n));
        at += n;
      }
      hashes[p] = XXH3_64bits_digest(state);
      XXH3_freeState(state);
    }
  };
  const long long threads = std::clamp<long long>(threads_asked, 1, parts);
  ParallelPieces(static_cast<int>(threads), [&](int t) { hash_parts(t, threads); });
  close(fd);
  if (std::find(failed.begin(), failed.end(), 1) != failed.end()) return "cannot be read";
  char text[96];
  snprintf(text, sizeof text, "%lld bytes, hash %016" PRIx64, static_cast<long long>(size),
           static_cast<uint64_t>(XXH3_64bits(hashes.data(), hashes.size() * sizeof(XXH64_hash_t))));
  return text;
}

bool Among(const char *name, std::initializer_list<const char *> names) {
  for (const char *n : names) {
    if (strcmp(name, n) == 0) return true;
  }
  return false;
}

// One line per setting and input: "<option>: <value>".
std::vector<std::string> DescribeRun(const Settings &st, const RankOptions &options) {
  std::vector<std::string> lines;
  for (const OptionSpec &o : Options()) {
    // Ranks may have other core counts, and only rank 0 prints.
    if (Among(o.name, {"-threads", "-debug"})) continue;
    std::string value = std::visit(
        [&](auto member) -> std::string {
          const auto &setting = st.*member;
          using T = std::remove_cvref_t<decltype(setting)>;
          if constexpr (std::is_same_v<T, std::string>) {
            if (setting.empty()) return "not given";
            // Rank 0 alone writes the results and reads the vocabulary
            // file: the other ranks need only agree that they exist. Every
            // rank reads the corpus and the knowledge files.
            if (Among(o.name, {"-output", "-save-vocab", "-save-relation-output", "-read-vocab"})) return "given";
            return DescribeFile(setting, st.num_threads);
          } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            // More sources are refused under ranks: only their count counts.
            return std::to_string(setting.size()) + " given";
          } else {
            char text[64];
            if constexpr (std::is_same_v<T, real>) {
              snprintf(text, sizeof text, "%.9g", static_cast<double>(setting));
            } else {
              snprintf(text, sizeof text, "%lld", static_cast<long long>(setting));
            }
            return text;
          }
        },
        o.setting);
    lines.push_back(std::string(o.name) + ": " + value);
  }
  lines.push_back("-sync-words: " + std::to_string(options.sync_words));
  const Combine combine = options.combine;
  lines.push_back(std::string("-combine: ") +
                  (combine == Combine::kWeighted ? "weighted" : combine == Combine::kMean ? "mean" : "by mode"));
  return lines;
}

std::vector<char> Join(const std::vector<std::string> &lines) {
  std::vector<char> bytes;
  for (const std::string &line : lines) bytes.insert(bytes.end(), line.c_str(), line.c_str() + line.size() + 1);
  return bytes;
}

std::vector<std::string> Split(const std::vector<char> &bytes) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < bytes.size();) {
    lines.emplace_back(bytes.data() + at);
    at += lines.back().size() + 1;
  }
  return lines;
}

}  // namespace

void AgreeWithRankZero(const Settings &st, const RankOptions &options) {
  const std::vector<std::string> own = DescribeRun(st, options);
  std::vector<char> bytes = Join(own);
  BroadcastBytes(bytes, 0);
  const std::vector<std::string> zero = Split(bytes);
  long long first = -1;
  for (size_t i = 0; i < std::max(own.size(), zero.size()) && first < 0; i++) {
    if (i >= own.size() || i >= zero.size() || own[i] != zero[i]) first = static_cast<long long>(i);
  }
  const std::vector<long long> verdicts = GatherFromRanks(first);
  int differing = -1;
  for (int r = 0; r < dist_ranks && differing < 0; r++) {
    if (verdicts[static_cast<size_t>(r)] >= 0) differing = r;
  }
  if (differing < 0) return;
  // The first rank that differs says how; every rank ends with its words.
  std::vector<char> message;
  if (dist_rank == differing) {
    const size_t i = static_cast<size_t>(first);
    const std::string here = i < own.size() ? own[i] : "nothing", there = i < zero.size() ? zero[i] : "nothing";
    const std::string text = "ERROR: rank " + std::to_string(differing) + " does not run with rank 0's settings and "
                             "inputs: " + here + " on rank " + std::to_string(differing) + ", " + there + " on rank 0";
    message.assign(text.begin(), text.end());
  }
  BroadcastBytes(message, differing);
  Fatal("%s", std::string(message.begin(), message.end()).c_str());
}

}  // namespace tamarisk
