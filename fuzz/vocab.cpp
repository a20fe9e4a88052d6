// The vocabulary-file reader and the Huffman tree built over what it read:
// any file either ends the run with a message or gives a sorted table whose index
// finds every word, and a tree whose codes fit together.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "vocab/vocab.h"

using namespace tamarisk;

namespace {

// The codes and paths describe one full binary tree over the words: every
// inner node sits at one place, the codes are prefix-free, and each word's
// path ends in its own leaf.
void CheckTree(const Vocabulary &voc) {
  const long long v = voc.vocab_size;
  std::vector<std::string> prefix_of(v > 1 ? v - 1 : 0);
  std::vector<bool> seen(prefix_of.size(), false);
  std::set<std::string> codes;
  for (long long a = 0; a < v; a++) {
    const VocabEntry &e = voc.vocab[a];
    FUZZ_CHECK(e.code_len >= 1);
    FUZZ_CHECK(e.path[e.code_len] == a - v);
    std::string prefix;
    for (int d = 0; d < e.code_len; d++) {
      if (v > 1) {
        const int node = e.path[d];
        FUZZ_CHECK(node >= 0 && node <= v - 2);
        if (!seen[node]) {
          seen[node] = true;
          prefix_of[node] = prefix;
        }
        FUZZ_CHECK(prefix_of[node] == prefix);
      }
      FUZZ_CHECK(e.code[d] == 0 || e.code[d] == 1);
      prefix += static_cast<char>('0' + e.code[d]);
    }
    FUZZ_CHECK(codes.insert(prefix).second);
  }
  for (auto it = codes.begin(); it != codes.end(); ++it) {
    auto next = std::next(it);
    if (next != codes.end()) FUZZ_CHECK(next->compare(0, it->size(), *it) != 0);
  }
  for (bool s : seen) FUZZ_CHECK(s);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Init();
  return 0;
}

// The first byte picks -min-count 0 or 1 (0 keeps count-0 entries, which make
// the deepest trees); the rest is the file.
namespace {

void Fuzz(Vocabulary &voc, const uint8_t *data, size_t size) {
  if (size == 0) return;
  const char *name = fuzz::MemoryFile(data + 1, size - 1);
  Settings st = DefaultSettings();
  st.min_count = data[0] & 1;
  st.read_vocab_file = name;  // named by the messages only
  AllocateVocab(voc);
  const bool read = fuzz::Survives([&] {
    FILE *f = fopen(name, "rb");
    FUZZ_CHECK(f != nullptr);
    ReadVocabFrom(voc, st, f);
  });
  if (!read) return;
  if (!fuzz::Survives([&] { MeasureCorpus(voc, name); })) return;

  FUZZ_CHECK(voc.file_size == static_cast<long long>(size - 1));
  long long sum = 0;
  for (long long a = 0; a < voc.vocab_size; a++) {
    const VocabEntry &e = voc.vocab[a];
    FUZZ_CHECK(a == 0 || e.count >= st.min_count);
    if (a > 1) FUZZ_CHECK(voc.vocab[a - 1].count >= e.count);
    FUZZ_CHECK(strlen(e.word) <= 98);
    // A repeated text resolves to its first entry.
    const long long found = SearchVocab(voc, e.word);
    FUZZ_CHECK(found >= 0 && found <= a && strcmp(voc.vocab[found].word, e.word) == 0);
    FUZZ_CHECK(!__builtin_add_overflow(sum, e.count, &sum));  // the total fits
  }
  FUZZ_CHECK(sum == voc.train_words);

  if (!fuzz::Survives([&] { CreateBinaryTree(voc); })) return;
  CheckTree(voc);
}

}  // namespace

// The state an input built is freed before the next one: libFuzzer takes
// an input that allocates more than it frees for a leak and runs it again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Vocabulary voc;
  Fuzz(voc, data, size);
  ResetVocab(voc);
  return 0;
}
