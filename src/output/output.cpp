#include "output/output.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "base/fatal.h"
#include "base/parallel.h"
#include "base/file.h"
#include "base/file.h"
#include "globals.h"
#include "knowledge/knowledge.h"
#include "model/model.h"
#include "output/format.h"
#include "output/record.h"
#include "train/vecmath.h"
#include "vocab/vocab.h"

namespace tamarisk {

void WriteVectors(const Settings &st, const Vocabulary &voc, const Model &m, FILE *fo, FILE *ft) {
  const long long n = st.layer1_size;
  WriteVectorHeader(fo, voc.vocab_size, n);
  WriteVectorHeader(ft, voc.vocab_size, n);
  const VectorWriter &vectors = VectorWriterFor(st.binary != 0);
  const VectorWriter &theta = VectorWriterFor(false);
  // Records are formatted by several threads, each a stretch of words into
  // buffers of its own, and written in word order: the files are the same
  // bytes as one record after the other, only sooner. While the threads
  // format one batch of words this thread writes the previous one.
  const int threads = static_cast<int>(std::max(1LL, static_cast<long long>(st.num_threads)));
  const long long per_thread = 1024;
  const long long per_batch = per_thread * threads;
  struct Buffers {
    RecordBuffer vectors, theta;
  };
  std::vector<Buffers> sets[2];
  // Set by a formatting thread that ran out of memory; said after the join.
  std::atomic<bool> out_of_memory{false};
  auto format = [&](Buffers &b, long long first, long long last) {
    b.vectors.size = b.theta.size = 0;
    try {
      for (long long a = first; a < last; a++) {
        vectors.Append(b.vectors, voc.vocab[a].word, m.syn0 + a * n, n);
        // Without negative sampling there are no output vectors: zeros keep
        // the file's shape for readers that expect one.
        theta.Append(b.theta, voc.vocab[a].word, m.syn1neg != nullptr ? m.syn1neg + a * n : nullptr, n);
      }
    } catch (const std::bad_alloc &) {
      out_of_memory.store(true);
    }
  };
  // One file of a batch; with several threads the two files are written
  // side by side (the copy into the file is what takes the time, and each
  // file has a lock of its own).
  auto write_file = [&](std::vector<Buffers> &set, bool is_theta) {
    for (Buffers &b : set) {
      const RecordBuffer &buffer = is_theta ? b.theta : b.vectors;
      fwrite(buffer.data.get(), 1, buffer.size, is_theta ? ft : fo);
    }
  };
  const int writers = threads > 1 ? 2 : 1;
  // Piece k of `writers`: one thread writes both files, two one each.
  auto write = [&](std::vector<Buffers> &set, int k) {
    if (writers == 1) {
      write_file(set, false);
      write_file(set, true);
    } else {
      write_file(set, k == 1);
    }
  };
  try {
    sets[0].resize(threads);
    sets[1].resize(threads);
    int current = 0;
    bool pending = false;  // the other set holds a formatted batch
    for (long long batch = 0; batch < voc.vocab_size; batch += per_batch) {
      std::vector<Buffers> &set = sets[current];
      const int used = static_cast<int>(std::min<long long>(threads, (voc.vocab_size - batch + per_thread - 1) / per_thread));
      set.resize(used);
      // The first pieces (piece 0 on this thread) write the previous batch.
      const int writing = pending ? writers : 0;
      auto piece = [&](int k) {
        if (k < writing) return write(sets[1 - current], k);
        const long long first = batch + (k - writing) * per_thread;
        format(set[k - writing], first, std::min(first + per_thread, voc.vocab_size));
      };
      if (threads > 1) {
        ParallelPieces(writing + used, piece);
      } else {
        for (int k = 0; k < writing + used; k++) piece(k);
      }
      if (out_of_memory.load()) Fatal("Memory allocation failed");
      pending = true;
      current = 1 - current;
    }
    if (pending) ParallelPieces(writers, [&](int k) { write(sets[1 - current], k); });
  } catch (const std::bad_alloc &) {
    Fatal("Memory allocation failed");
  }
}

void WriteClasses(const Settings &st, const Vocabulary &voc, const Model &m, FILE *fo) {
  const long long n = st.layer1_size;
  const long long k = st.classes;
  const long long words = voc.vocab_size;
  std::vector<int> class_size, word_class;
  std::vector<real> centroids;
  try {
    class_size.assign(k, 1);
    word_class.assign(words, 0);
    centroids.assign(k * n, 0);
  } catch (const std::bad_alloc &) {
    Fatal("Memory allocation failed");
  }
  for (long long w = 0; w < words; w++) word_class[w] = static_cast<int>(w % k);
  for (int it = 0; it < 10; it++) {
    for (auto &c : centroids) c = 0;
    for (auto &s : class_size) s = 1;
    for (long long w = 0; w < words; w++) {
      real *cent = centroids.data() + word_class[w] * n;
      const real *row = m.syn0 + w * n;
      for (long long d = 0; d < n; d++) cent[d] += row[d];
      class_size[word_class[w]]++;
    }
    for (long long c = 0; c < k; c++) {
      real *cent = centroids.data() + c * n;
      real length = 0;
      for (long long d = 0; d < n; d++) {
        cent[d] /= static_cast<real>(class_size[c]);
        length += cent[d] * cent[d];
      }
      // An empty class gets NaN components here; its similarity then never
      // wins, so it stays empty.
      length = sqrtf(length);
      for (long long d = 0; d < n; d++) cent[d] /= length;
    }
    // Each word's assignment depends only on the centroids, so the words
    // are shared among threads; the result does not depend on how.
    auto assign = [&](long long first, long long last) {
      for (long long w = first; w < last; w++) {
        const real *row = m.syn0 + w * n;
        real best = -10;
        int best_class = 0;
        for (long long c = 0; c < k; c++) {
          real x = Dot(centroids.data() + c * n, row, n);
          if (x > best) {
            best = x;
            best_class = static_cast<int>(c);
          }
        }
        word_class[w] = best_class;
      }
    };
    const long long work = words * k * n;
    long long threads = st.num_threads > 1 && work > (1LL << 22) ? st.num_threads : 1;
    if (threads > words) threads = words > 0 ? words : 1;
    ParallelPieces(static_cast<int>(threads),
                   [&](int t) { assign(words * t / threads, words * (t + 1) / threads); });
  }
  for (long long w = 0; w < words; w++) fprintf(fo, "%s %d\n", voc.vocab[w].word, word_class[w]);
}

namespace {

bool StartRelationFile(OutputFile &out, const char *name) {
  if (OpenOutput(out, name)) return true;
  ReportError("ERROR: cannot create %s: %s", name, ErrorText(errno));
  return false;
}

bool FinishRelationFile(OutputFile &out) {
  if (out.file == nullptr) return false;
  if (CommitOutput(out)) return true;
  ReportError("ERROR: cannot write %s: %s", out.name.c_str(), ErrorText(errno));
  return false;
}

}  // namespace

bool WriteRelationFiles(const Settings &st, const Knowledge &k, const Model &m) {
  OutputFile vec, ids;
  StartRelationFile(vec, "relation.vec");
  StartRelationFile(ids, "relation2id");
  FILE *fv = vec.file, *fr = ids.file;
  if (fv != nullptr) {
    fprintf(fv, "%d %lld\n", k.relation_num, st.layer1_size);
    fflush(fv);
  }
  for (int i = 0; i < k.relation_num; i++) {
    const std::string &name = k.id2relation.at(i);
    if (fv != nullptr) {
      fprintf(fv, "%s ", name.c_str());
      const real *vector = m.syn2 + i * st.layer1_size;
      for (long long j = 0; j < st.layer1_size; j++) fprintf(fv, "%g ", static_cast<double>(vector[j]));
      fprintf(fv, "\n");
      fflush(fv);
    }
    if (fr != nullptr) {
      fprintf(fr, "%s %d\n", name.c_str(), i);
      fflush(fr);
    }
  }
  bool ok = FinishRelationFile(vec);
  if (!FinishRelationFile(ids)) ok = false;
  return ok;
}

bool WriteRelationOutput(const Settings &st, const Vocabulary &voc, const Model &m, const char *path) {
  OutputFile out;
  if (!StartRelationFile(out, path)) return false;
  const long long n = st.layer1_size;
  WriteVectorHeader(out.file, voc.vocab_size, n);
  const VectorWriter &writer = VectorWriterFor(st.binary != 0);
  RecordBuffer records;
  try {
    for (long long a = 0; a < voc.vocab_size; a++) {
      writer.Append(records, voc.vocab[a].word, m.syn1rel + a * n, n);
      if (records.size >= (1 << 20) || a + 1 == voc.vocab_size) records.WriteTo(out.file);
    }
  } catch (const std::bad_alloc &) {
    Fatal("Memory allocation failed");
  }
  return FinishRelationFile(out);
}

}  // namespace tamarisk
