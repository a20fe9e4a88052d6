// The knowledge readers (built three times: synonym, antonym and triplet
// file, chosen by KNOWLEDGE_KIND 1, 2, 3) over a fixed vocabulary: any file
// either ends the run with a message or gives maps that point only at
// vocabulary words and numbered relations, and lookups that agree with them.
#include <cstring>
#include <string>

#include "harness.h"
#include "knowledge/knowledge.h"
#include "vocab/vocab.h"

using namespace tamarisk;

namespace {

// The vocabulary every input is read against, built once. Short words the
// fuzzer finds easily, the sentence end, and words at the length limit of
// the tokenizer (98 bytes).
const Vocabulary &Words() {
  static const Vocabulary voc = [] {
    Vocabulary v;
    AllocateVocab(v);
    const std::string words[] = {"</s>", "a", "b", "c", "is_a", "dog", "cat", "\xc3\xa9t\xc3\xa9",
                                 std::string(97, 'y'), std::string(98, 'x')};
    for (const std::string &w : words) v.vocab[AddWordToVocab(v, w.c_str())].count = 1;
    Settings st = DefaultSettings();
    st.min_count = 0;
    SortVocab(v, st);
    return v;
  }();
  return voc;
}

bool InVocab(long long w) { return w >= 0 && w < Words().vocab_size; }

void CheckPairs(const Knowledge &k, const std::map<int, WordList> &map,
                const WordList *(*find)(const Knowledge &, long long)) {
  for (const auto &[key, list] : map) {
    FUZZ_CHECK(InVocab(key));
    FUZZ_CHECK(!list.empty());
    for (int w : list) FUZZ_CHECK(InVocab(w));
  }
  for (long long w = -1; w <= Words().vocab_size; w++) {
    auto it = map.find(static_cast<int>(w));
    const WordList *list = find(k, w);
    FUZZ_CHECK(it == map.end() ? list == nullptr : list == &it->second);
  }
}

void CheckTriplets(const Knowledge &k) {
  FUZZ_CHECK(k.relation_num >= 0);
  FUZZ_CHECK(k.relation2id.size() == static_cast<size_t>(k.relation_num));
  FUZZ_CHECK(k.id2relation.size() == static_cast<size_t>(k.relation_num));
  for (const auto &[name, id] : k.relation2id) {
    FUZZ_CHECK(id >= 0 && id < k.relation_num);
    FUZZ_CHECK(k.id2relation.at(id) == name);
    FUZZ_CHECK(!name.empty() && name.find_first_of(" \t\n\r\v\f") == std::string::npos);
    FUZZ_CHECK(name.find('\0') == std::string::npos);
  }
  for (const auto &[tail, list] : k.triplets) {
    FUZZ_CHECK(InVocab(tail));
    FUZZ_CHECK(!list.empty());
    FUZZ_CHECK(FindTriplets(k, tail) == &list);
    for (const auto &[head, relation] : list) {
      FUZZ_CHECK(InVocab(head));
      FUZZ_CHECK(relation >= 0 && relation < k.relation_num);
    }
  }
  for (long long w = -1; w <= Words().vocab_size; w++) {
    if (k.triplets.count(static_cast<int>(w)) == 0) FUZZ_CHECK(FindTriplets(k, w) == nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Init();
  Words();
  return 0;
}

namespace {

void Fuzz(const uint8_t *data, size_t size) {
  const char *name = fuzz::MemoryFile(data, size);
  const Settings st = DefaultSettings();
  Knowledge k;
  if (KNOWLEDGE_KIND == 1) {
    if (!fuzz::Survives([&] { ReadSynonyms(name, st, Words(), k); })) return;
    FUZZ_CHECK(k.antonyms.empty());
    CheckPairs(k, k.synonyms, FindSynonyms);
  } else if (KNOWLEDGE_KIND == 2) {
    if (!fuzz::Survives([&] { ReadAntonyms(name, st, Words(), k); })) return;
    FUZZ_CHECK(k.synonyms.empty());
    CheckPairs(k, k.antonyms, FindAntonyms);
  } else {
    if (!fuzz::Survives([&] { ReadTriplets(name, st, Words(), k); })) return;
    CheckTriplets(k);
  }
}

}  // namespace

// The knowledge an input built is freed with it: libFuzzer takes an input
// that allocates more than it frees for a leak and runs it again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Fuzz(data, size);
  return 0;
}
