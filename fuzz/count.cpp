// The tokenizer and corpus counting: a corpus is counted in one pass and in
// parallel shares, and both must agree with a plain reading of the corpus
// rules and with each other; the index must find every word.
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "vocab/vocab.h"

using namespace tamarisk;

namespace {

// The corpus rules written as plainly as possible: space, tab and line feed
// separate; carriage returns vanish; a NUL ends a word's text, and a token
// that starts with one is no word; a word keeps 98 bytes; each line feed is
// "</s>"; a last word without a separator after it is dropped.
std::vector<std::string> Tokens(const uint8_t *data, size_t size) {
  std::vector<std::string> tokens;
  std::string word;
  bool in_word = false;
  // A byte-order mark at the start is no part of the first word.
  const size_t start = size >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  for (size_t i = start; i < size; i++) {
    const char c = static_cast<char>(data[i]);
    if (c == '\r') continue;
    if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word && word[0] != 0) tokens.push_back(word.substr(0, std::min(word.find('\0'), word.size())));
      if (c == '\n') tokens.push_back("</s>");
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (word.size() < 98) word += c;
  }
  return tokens;
}

// A corpus that starts as a gzip, xz, zstd or bzip2 file does is refused.
bool LooksCompressed(const uint8_t *data, size_t size) {
  auto starts = [&](const char *magic, size_t length) { return size >= length && memcmp(data, magic, length) == 0; };
  const bool bzip2 = starts("BZh", 3) && size >= 10 && data[3] >= '1' && data[3] <= '9' &&
                     (memcmp(data + 4, "1AY&SY", 6) == 0 || memcmp(data + 4, "\x17\x72\x45\x38\x50\x90", 6) == 0);
  return starts("\x1f\x8b", 2) || starts("\xfd" "7zXZ\x00", 6) || starts("\x28\xb5\x2f\xfd", 4) || bzip2;
}

struct Counted {
  std::vector<std::pair<std::string, long long>> entries;
  long long train_words = 0, file_size = 0;
  bool operator==(const Counted &) const = default;
};

// Counts the corpus `name` into a fresh `voc`.
bool Count(Vocabulary &voc, const char *name, int chunks, Counted *out) {
  ResetVocab(voc);
  AllocateVocab(voc);
  Settings st = DefaultSettings();
  st.train_file = name;
  st.min_count = 1;
  return fuzz::Survives([&] {
    LearnVocabFromTrainFile(voc, st, chunks);
    for (long long a = 0; a < voc.vocab_size; a++) out->entries.emplace_back(voc.vocab[a].word, voc.vocab[a].count);
    out->train_words = voc.train_words;
    out->file_size = voc.file_size;
  });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Init();
  return 0;
}

namespace {

void Fuzz(Vocabulary &voc, const uint8_t *data, size_t size) {
  const char *name = fuzz::MemoryFile(data, size);
  const std::vector<std::string> tokens = Tokens(data, size);
  std::map<std::string, long long> expected;
  for (const std::string &t : tokens) expected[t]++;
  Counted one;
  if (LooksCompressed(data, size)) {
    FUZZ_CHECK(!Count(voc, name, 1, &one));
    return;
  }
  FUZZ_CHECK(Count(voc, name, 1, &one));  // nothing else in a corpus in memory is fatal
  FUZZ_CHECK(one.file_size == static_cast<long long>(size));
  FUZZ_CHECK(one.train_words == static_cast<long long>(tokens.size()));
  FUZZ_CHECK(!one.entries.empty() && one.entries[0].first == "</s>");
  std::map<std::string, long long> found;
  for (size_t i = 0; i < one.entries.size(); i++) {
    const auto &[word, count] = one.entries[i];
    FUZZ_CHECK(found.emplace(word, count).second);  // no word twice
    if (i > 1) FUZZ_CHECK(one.entries[i - 1].second >= count);
  }
  if (found["</s>"] == 0) found.erase("</s>");
  FUZZ_CHECK(found == expected);

  // The index finds every word at its own entry and no word that is absent.
  for (long long a = 0; a < voc.vocab_size; a++) {
    const char *word = voc.vocab[a].word;
    FUZZ_CHECK(SearchVocab(voc, word) == a);
    FUZZ_CHECK(FindWordHashed(voc, word, FullWordHash(word)) == a);
    const std::string absent = std::string(word) + "\x01";
    if (expected.count(absent) == 0) FUZZ_CHECK(SearchVocab(voc, absent.c_str()) == -1);
  }

  // Parallel shares: the same table, entry for entry, and the same figures.
  // Starting the threads costs more than the rest, so only inputs whose
  // first byte asks for it (an eighth of them) take this way too.
  if (size == 0 || data[0] % 8 != 0) return;
  const int chunks = 2 + data[0] / 8 % 3;
  Counted shared;
  FUZZ_CHECK(Count(voc, name, chunks, &shared));
  FUZZ_CHECK(shared == one);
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
