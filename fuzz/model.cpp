// The model-file reader: any bytes either give a model whose parts agree
// with each other (every word with a count, every matrix of one width and
// readable whole, relation vectors for the relation names) or a one-line
// refusal. An odd first byte has the checksums of the rest put right
// before it is read, so that the parsers behind them are reached too.
#include <cstring>
#include <string>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "base/fatal.h"
#include "harness.h"
#include "modelfile/model_file.h"

using namespace tamarisk;

namespace {

// The header's and every whole section's checksum as the writer forms them.
void FixChecksums(std::string &b) {
  if (b.size() < 32) return;
  uint64_t h = XXH3_64bits(b.data(), 24);
  memcpy(&b[24], &h, 8);
  size_t at = 32;
  while (b.size() - at >= 24) {
    uint64_t length;
    memcpy(&length, &b[at + 8], 8);
    if (length > b.size() - at - 24) return;
    XXH3_state_t state;
    XXH3_INITSTATE(&state);
    XXH3_64bits_reset(&state);
    XXH3_64bits_update(&state, &b[at], 16);
    XXH3_64bits_update(&state, &b[at + 24], length);
    h = XXH3_64bits_digest(&state);
    memcpy(&b[at + 16], &h, 8);
    at += 24 + length;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  std::string bytes(reinterpret_cast<const char *>(data + 1), size - 1);
  if (data[0] % 2 == 1) FixChecksums(bytes);
  const std::string path =
      fuzz::MemoryFile(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  try {
    const ModelFile f(path);
    FUZZ_CHECK(!f.words().empty());
    FUZZ_CHECK(f.counts().size() == f.words().size());
    const StoredMatrix &input = f.matrices().at("syn0");
    FUZZ_CHECK(input.rows == static_cast<long long>(f.words().size()));
    for (const auto &[name, m] : f.matrices()) {
      FUZZ_CHECK(m.cols == input.cols && m.rows >= 0);
      std::vector<real> rows(static_cast<size_t>(m.rows * m.cols));
      CopyRows(m, 0, m.rows, rows.data());
    }
    auto relations = f.matrices().find("syn2");
    if (relations != f.matrices().end()) {
      FUZZ_CHECK(relations->second.rows == static_cast<long long>(f.relations().size()));
    }
  } catch (const Error &e) {
    const std::string message = e.what();
    FUZZ_CHECK(message.rfind("ERROR: ", 0) == 0);
    FUZZ_CHECK(message.find('\n') == std::string::npos);
  }
  return 0;
}
