/*
 * Predicts the bytes of a run's large parts from counts, and refuses a run whose remaining
 * allocations exceed what the system reports as available. EstimateMemory needs the vocabulary and
 * knowledge already read, since it measures their real sizes, and must come before the matrices
 * are allocated. CheckMemoryFits compares to_come rather than the total, because what is already
 * allocated has already lowered the available figure.
 */
#include "run/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/fatal.h"
#include "model/model.h"

namespace tamarisk {

namespace {

// The bits of a balanced code over `words` leaves.
long long BalancedDepth(long long words) {
  // Ends at the smallest depth whose 2^bits reaches `words`: 1 word gives 0, 1000 and 1024 give
  // 10, 1025 gives 11.
  long long bits = 0;
  while ((1LL << bits) < words) bits++;
  return bits;
}

template <typename List>
long long MapBytes(const std::map<int, List> &map) {
  long long bytes = 0;
  for (const auto &entry : map) {
    bytes += kMapNodeBytes + static_cast<long long>(sizeof(List)) +
             static_cast<long long>(entry.second.size() * sizeof(typename List::value_type));
  }
  return bytes;
}

}  // namespace

MemoryEstimate EstimateMemory(const Settings &st, const Vocabulary &voc, const Knowledge &k) {
  MemoryEstimate e;
  const long long words = voc.vocab_size;
  long long texts = 0;
  for (long long a = 0; a < words; a++) texts += static_cast<long long>(strlen(voc.vocab[a].word)) + 1;
  const long long index = static_cast<long long>(voc.word_index.slots.size() * sizeof(WordSlot) +
                                                 voc.word_index.texts.size());
  // A char of code and an int of path per cell; a word's path is one longer
  // than its code.
  const long long codes = words * (BalancedDepth(words) + 2) * static_cast<long long>(sizeof(char) + sizeof(int));
  // An entry and the owner of its text.
  const long long entry = static_cast<long long>(sizeof(VocabEntry) + sizeof(voc.texts[0]));
  // Entries are counted at the table's capacity, not its fill. The codes are a guess by depth:
  // 1000 words take 1000 * (10 + 2) cells of 5 bytes with a 4-byte int, 60000 bytes.
  e.vocabulary = voc.vocab_max_size * entry + texts + index + codes;

  if (st.negative > 0) {
    // As the table builds them: a run per word, and buckets of 2^shift
    // slots, at most four per run (and at least 1024 buckets' worth).
    const long long runs = std::max(words, 1LL);
    // Each step halves the bucket count until it fits the limit, which is 1024 for 100 words and
    // 4000 for 1000.
    int shift = 0;
    while ((((kTableSize - 1) >> shift) + 1) > std::max(4 * runs, 1024LL)) shift++;
    const long long buckets = ((kTableSize - 1) >> shift) + 1;
    e.sampling_table = runs * static_cast<long long>(sizeof(TableRun)) + buckets * static_cast<long long>(sizeof(int));
  }

  // Walks the model's own matrix list with its own conditions, so a matrix added there is counted
  // here as well.
  for (const ModelMatrix &mm : ModelMatrices()) {
    if (!mm.wanted(st, k)) continue;
    const bool relations = mm.rows == MatrixRows::kRelations;
    const long long rows = relations ? k.relation_num : words;
    e.matrices += rows * st.layer1_size * static_cast<long long>(sizeof(real));
  }

  e.knowledge = MapBytes(k.synonyms) + MapBytes(k.antonyms) + MapBytes(k.triplets) +
                static_cast<long long>((k.synonym_index.size() + k.antonym_index.size() + k.triplet_index.size()) *
                                       sizeof(void *));
  for (const auto &[name, id] : k.relation2id) {
    // In both directions: two nodes, two copies of the name.
    e.knowledge += 2 * (kMapNodeBytes + static_cast<long long>(sizeof(std::string)) + static_cast<long long>(sizeof(int)) +
                        static_cast<long long>(name.size()) + 1);
  }
  // Repeats parts counted above, the codes being inside `vocabulary`; adding this to Total() would
  // count them twice.
  e.to_come = e.matrices + e.sampling_table + codes;
  return e;
}

long long AvailableMemory() {
  long long available = -1;
  if (FILE *f = fopen("/proc/meminfo", "r")) {
    char line[256];
    long long kb = 0;
    while (fgets(line, sizeof line, f) != nullptr) {
      if (sscanf(line, "MemAvailable: %lld kB", &kb) == 1) {
        available = kb * 1024;
        break;
      }
    }
    fclose(f);
  }
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    long long used = 0;
    // The first field of statm is the whole address space in pages, the quantity RLIMIT_AS bounds.
    // If it cannot be read, the full limit counts as room.
    if (FILE *f = fopen("/proc/self/statm", "r")) {
      long long pages = 0;
      if (fscanf(f, "%lld", &pages) == 1) used = pages * sysconf(_SC_PAGESIZE);
      fclose(f);
    }
    // Held at 0 because a negative result would read as unknown, and CheckMemoryFits would let the
    // run pass.
    const long long room = std::max(0LL, static_cast<long long>(limit.rlim_cur) - used);
    // With 8 GB in MemAvailable and a 4 GB limit of which 1 GB is used, the answer is 3 GB.
    if (available < 0 || room < available) available = room;
  }
  return available;
}

namespace {

// Units are powers of 1024: 80000000 bytes read as 76.3 MB, and from 1024 MB on the text changes
// to GB.
std::string Size(long long bytes) {
  char text[32];
  const double mb = static_cast<double>(bytes) / (1 << 20);
  if (mb >= 1024) {
    snprintf(text, sizeof text, "%.1f GB", mb / 1024);
  } else {
    snprintf(text, sizeof text, "%.1f MB", mb);
  }
  return text;
}

}  // namespace

std::string MemoryLine(const MemoryEstimate &e, long long available) {
  std::string line = "Memory: vocabulary " + Size(e.vocabulary) + ", sampling table " + Size(e.sampling_table) +
                     ", matrices " + Size(e.matrices) + ", knowledge " + Size(e.knowledge) + "; " +
                     Size(e.Total()) + " in all, " + Size(e.to_come) + " of it still to allocate";
  line += available >= 0 ? ", " + Size(available) + " available" : ", available memory unknown";
  return line;
}

void CheckMemoryFits(const MemoryEstimate &e, long long available, bool force) {
  // An unknown amount never stops a run, and a need exactly equal to what is available still
  // passes.
  if (force || available < 0 || e.to_come <= available) return;
  Fatal("ERROR: the run needs about %s more memory (matrices, sampling table, codes), but %s is available; "
        "lower -size or -max-vocab, or give -force 1 to try anyway",
        Size(e.to_come).c_str(), Size(available).c_str());
}

}  // namespace tamarisk
