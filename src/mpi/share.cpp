#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/fatal.h"
#include "base/parallel.h"
#include "globals.h"
#include "mpi/comm.h"
#include "mpi/dist.h"
#include "run/run.h"
#include "train/train.h"
#include "vocab/vocab.h"

namespace tamarisk {

namespace {

void Append(std::vector<char> &out, long long value) {
  const char *p = reinterpret_cast<const char *>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

long long Take(const std::vector<char> &in, size_t &pos) {
  long long value;
  memcpy(&value, in.data() + pos, sizeof value);
  pos += sizeof value;
  return value;
}

// A part's tokens, its word count and its words with their counts, in the
// order they first appear.
void Pack(const ShareCounts &part, std::vector<char> &out) {
  Append(out, part.tokens);
  Append(out, static_cast<long long>(part.offsets.size()));
  for (size_t j = 0; j < part.offsets.size(); j++) {
    Append(out, part.counts[j]);
    const char *text = part.Text(j);
    out.insert(out.end(), text, text + strlen(text) + 1);
  }
}

int MergePacked(Vocabulary &voc, const Settings &st, const std::vector<char> &in) {
  int new_words = 0;
  size_t pos = 0;
  while (pos < in.size()) {
    const long long tokens = Take(in, pos);
    const long long words = Take(in, pos);
    for (long long j = 0; j < words; j++) {
      const long long count = Take(in, pos);
      const char *text = in.data() + pos;
      pos += strlen(text) + 1;
      new_words += AddCount(voc, text, count);
    }
    AddTokens(voc, st, tokens);
  }
  return new_words;
}

// This rank's share of the corpus and, once counted, its words, kept until
// the vocabulary is final so that the share's own word total can be taken
// from them.
struct RankShare {
  std::vector<ShareCounts> parts;
  off_t begin = 0, end = 0;
  bool counted = false;

  void Place(int fd, long long corpus_start, off_t size) {
    std::vector<off_t> bounds = LineAlignedBounds(fd, corpus_start, size, dist_ranks);
    begin = bounds[dist_rank];
    end = bounds[dist_rank + 1];
  }
};

// The counter of the vocabulary: every rank counts its line-aligned share on its
// threads (in parts of at least 16 MB, as one process would), then the
// ranks' words are merged in rank order, which is file order, on every
// rank: the same table as one sequential pass.
int CountAcrossRanks(Vocabulary &voc, const Settings &st, RankShare &own, int fd, off_t size) {
  own.counted = true;
  own.Place(fd, voc.corpus_start, size);
  constexpr off_t kPartBytes = 16 << 20;
  const int parts = static_cast<int>(std::clamp<off_t>((own.end - own.begin) / kPartBytes, 1, std::max(st.num_threads, 1)));
  std::vector<off_t> bounds = LineAlignedBounds(fd, own.begin, own.end, parts);
  own.parts.assign(static_cast<size_t>(parts), ShareCounts{});
  ParallelPieces(parts, [&](int p) { CountShare(&own.parts[p], fd, bounds[p], bounds[p + 1]); });
  ThrowShareFailure(own.parts);
  std::vector<char> mine;
  for (const ShareCounts &part : own.parts) Pack(part, mine);
  int new_words = 0;
  for (int r = 0; r < dist_ranks; r++) {
    std::vector<char> packed;
    if (r == dist_rank) packed.swap(mine);
    BroadcastBytes(packed, r);
    new_words += MergePacked(voc, st, packed);
  }
  return new_words;
}

// -read-vocab: the file exists only where rank 0 runs, perhaps.
void ReadVocabOnRankZero(TrainingRun &run) {
  std::vector<char> bytes;
  if (dist_rank == 0) {
    FILE *f = fopen(run.settings.read_vocab_file.c_str(), "rb");
    if (f == nullptr) Fatal("Vocabulary file not found");
    char block[1 << 16];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) bytes.insert(bytes.end(), block, block + n);
    if (ferror(f)) Fatal("Error reading vocabulary file %s: %s", run.settings.read_vocab_file.c_str(), ErrorText(errno));
    fclose(f);
  }
  BroadcastBytes(bytes, 0);
  // fmemopen refuses an empty buffer.
  FILE *f = bytes.empty() ? fopen("/dev/null", "rb") : fmemopen(bytes.data(), bytes.size(), "rb");
  if (f == nullptr) Fatal("Memory allocation failed");
  ReadVocabFrom(run.vocabulary, run.settings, f);
  MeasureCorpus(run.vocabulary, run.settings.train_file);
}

}  // namespace

void ObtainVocabulary(TrainingRun &run) {
  RankShare own;
  if (!run.settings.read_vocab_file.empty()) {
    ReadVocabOnRankZero(run);
    // The vocabulary file says nothing about where its words are: the
    // share's words are estimated by its bytes.
    const int fd = open(run.settings.train_file.c_str(), O_RDONLY);
    if (fd < 0) CorpusNotFound(run.settings.train_file);
    own.Place(fd, run.vocabulary.corpus_start, static_cast<off_t>(run.vocabulary.file_size));
    close(fd);
    run.schedule.corpus_words = run.vocabulary.file_size > 0 ? static_cast<long long>(static_cast<__int128>(run.vocabulary.train_words) *
                                                          (own.end - own.begin) / run.vocabulary.file_size)
                                 : run.vocabulary.train_words;
  } else {
    struct AcrossRanks : CorpusCounter {
      AcrossRanks(const Settings &settings, RankShare &share) : st(settings), own(share) {}
      int Count(Vocabulary &voc, int fd, off_t size) override { return CountAcrossRanks(voc, st, own, fd, size); }
      const Settings &st;
      RankShare &own;
    } across_ranks(run.settings, own);
    LearnVocabFromTrainFile(run.vocabulary, run.settings, 0, &across_ranks);
    if (!own.counted) {
      // A pipe or device: every rank would read the one stream.
      if (dist_ranks > 1) Fatal("ERROR: the corpus %s must be a regular file to be shared among ranks", run.settings.train_file.c_str());
      return;
    }
    // The share's tokens that made it into the vocabulary: what its
    // workers will read.
    run.schedule.corpus_words = 0;
    for (const ShareCounts &part : own.parts) {
      for (size_t j = 0; j < part.offsets.size(); j++) {
        if (SearchVocab(run.vocabulary, part.Text(j)) != -1) run.schedule.corpus_words += part.counts[j];
      }
    }
    own.parts.clear();
  }
  run.schedule.corpus_begin = own.begin;
  run.schedule.corpus_bytes = own.end - own.begin;
}

}  // namespace tamarisk
