#include "output/output.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "cli/cli.h"
#include "globals.h"
#include "knowledge/knowledge.h"
#include "model/model.h"
#include "output/format.h"
#include "train/vecmath.h"
#include "vocab/vocab.h"

namespace tamarisk {

void WriteVectors(FILE *fo, FILE *ft) {
  const long long n = layer1_size;
  fprintf(fo, "%lld %lld\n", vocab_size, n);
  fprintf(ft, "%lld %lld\n", vocab_size, n);
  // One record is formatted into a line buffer and written at once.
  std::vector<char> line(static_cast<size_t>(n) * 64 + kMaxString + 2);
  auto format_row = [&](const real *row) {
    size_t length = 0;
    for (long long b = 0; b < n; b++) {
      length += FormatFixed6(line.data() + length, row != nullptr ? row[b] : 0.0f);
      line[length++] = ' ';
    }
    line[length++] = '\n';
    return length;
  };
  for (long long a = 0; a < vocab_size; a++) {
    fprintf(fo, "%s ", vocab[a].word);
    fprintf(ft, "%s ", vocab[a].word);
    const real *row = syn0 + a * n;
    if (binary) {
      fwrite(row, sizeof(real), n, fo);
      fputc('\n', fo);
    } else {
      fwrite(line.data(), 1, format_row(row), fo);
    }
    // Without negative sampling there are no output vectors: zeros keep the
    // file's shape for readers that expect one.
    fwrite(line.data(), 1, format_row(syn1neg != nullptr ? syn1neg + a * n : nullptr), ft);
  }
}

void WriteClasses(FILE *fo) {
  const long long n = layer1_size;
  const long long k = classes;
  const long long words = vocab_size;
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
      const real *row = syn0 + w * n;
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
        const real *row = syn0 + w * n;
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
    long long threads = num_threads > 1 && work > (1LL << 22) ? num_threads : 1;
    if (threads > words) threads = words > 0 ? words : 1;
    std::vector<std::thread> pool;
    for (long long t = 1; t < threads; t++) {
      pool.emplace_back(assign, words * t / threads, words * (t + 1) / threads);
    }
    assign(0, words / threads);
    for (auto &thread : pool) thread.join();
  }
  for (long long w = 0; w < words; w++) fprintf(fo, "%s %d\n", vocab[w].word, word_class[w]);
}

namespace {

bool FinishFile(FILE *f, const char *name) {
  bool ok = ferror(f) == 0;
  if (fclose(f) != 0) ok = false;
  if (!ok) printf("ERROR: cannot write %s: %s\n", name, strerror(errno));
  return ok;
}

}  // namespace

bool WriteRelationFiles() {
  FILE *fv = fopen("relation.vec", "w");
  if (fv == nullptr) printf("ERROR: cannot create relation.vec: %s\n", strerror(errno));
  FILE *fr = fopen("relation2id", "w");
  if (fr == nullptr) printf("ERROR: cannot create relation2id: %s\n", strerror(errno));
  if (fv != nullptr) {
    fprintf(fv, "%d %lld\n", relation_num, layer1_size);
    fflush(fv);
  }
  for (int i = 0; i < relation_num; i++) {
    const std::string &name = id2relation.at(i);
    if (fv != nullptr) {
      fprintf(fv, "%s ", name.c_str());
      for (long long j = 0; j < layer1_size; j++) fprintf(fv, "%g ", static_cast<double>(syn2[i][j]));
      fprintf(fv, "\n");
      fflush(fv);
    }
    if (fr != nullptr) {
      fprintf(fr, "%s %d\n", name.c_str(), i);
      fflush(fr);
    }
  }
  bool ok = fv != nullptr && fr != nullptr;
  if (fv != nullptr && !FinishFile(fv, "relation.vec")) ok = false;
  if (fr != nullptr && !FinishFile(fr, "relation2id")) ok = false;
  return ok;
}

}  // namespace tamarisk
