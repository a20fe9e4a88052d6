// The vector-file reader: any bytes either give a table that matches what
// it announces or a one-line reason, and parsing on several threads gives
// exactly what one thread gives.
#include <cstring>
#include <string>
#include <string_view>

#include "harness.h"
#include "vectors/vectors.h"

using namespace tamarisk;

namespace {

bool SameBits(const std::vector<float> &a, const std::vector<float> &b) {
  return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Init();
  return 0;
}

// The first byte decides on the second parse and its number of threads
// (2 to 5); the rest is the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char *>(data + 1), size - 1);
  VectorTable t;
  std::string error;
  const bool ok = ParseVectors(bytes, &t, &error, 1);
  if (!ok) {
    FUZZ_CHECK(!error.empty());
    FUZZ_CHECK(error.find('\n') == std::string::npos);
  } else {
    FUZZ_CHECK(t.words >= 0 && t.dim >= 1);
    FUZZ_CHECK(t.names.size() == static_cast<size_t>(t.words));
    FUZZ_CHECK(t.values.size() == static_cast<size_t>(t.words * t.dim));
    for (const std::string &n : t.names) {
      FUZZ_CHECK(!n.empty());
      FUZZ_CHECK(n.find_first_of(" \n") == std::string::npos);
    }
  }
  // Starting threads costs more than the parse, so only an eighth of the
  // inputs (by their first byte) are parsed a second time.
  if (data[0] % 8 != 0) return 0;
  VectorTable u;
  std::string error2;
  FUZZ_CHECK(ParseVectors(bytes, &u, &error2, 2 + data[0] / 8 % 4) == ok);
  FUZZ_CHECK(error2 == error);
  if (ok) {
    FUZZ_CHECK(u.words == t.words && u.dim == t.dim && u.names == t.names);
    FUZZ_CHECK(SameBits(u.values, t.values));
  }
  return 0;
}
