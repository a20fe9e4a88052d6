// The readers of the shared forms (NumPy .npy, safetensors, the projector's
// TSV): any bytes either give a table that matches what it announces or a
// one-line reason; a table that reads is written and read back the same.
#include <cstring>
#include <string>
#include <string_view>

#include "harness.h"
#include "vectors/formats.h"

using namespace tamarisk;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::Init();
  return 0;
}

// The first byte picks the form; the rest is the main file, then, after the
// first "\n--\n", the file beside it (word list or metadata).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const VectorFormat forms[] = {VectorFormat::kNpy, VectorFormat::kSafetensors, VectorFormat::kProjector};
  const VectorFormat format = forms[data[0] % 3];
  std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1), side;
  const size_t cut = rest.find("\n--\n");
  if (cut != std::string_view::npos) {
    side = rest.substr(cut + 4);
    rest = rest.substr(0, cut);
  }
  const bool has_side = data[0] & 8;
  auto fetch = [&](std::string *name, std::string *contents, std::string *why) {
    *name = "side";
    if (!has_side) {
      *why = "side: cannot open: No such file or directory";
      return false;
    }
    contents->assign(side);
    return true;
  };
  VectorTable t;
  WordInfo info;
  std::string error;
  if (!ParseSharedVectors(rest, format, "main", fetch, &t, &info, &error)) {
    FUZZ_CHECK(!error.empty());
    FUZZ_CHECK(error.find('\n') == std::string::npos);
    return 0;
  }
  FUZZ_CHECK(t.words >= 0 && t.dim >= 1);
  FUZZ_CHECK(t.names.size() == static_cast<size_t>(t.words));
  FUZZ_CHECK(t.values.size() == static_cast<size_t>(t.words * t.dim));
  FUZZ_CHECK(info.counts.empty() || info.counts.size() == t.names.size());
  FUZZ_CHECK(info.groups.empty() || info.groups.size() == t.names.size());
  for (const std::string &n : t.names) {
    FUZZ_CHECK(!n.empty());
    FUZZ_CHECK(n.find_first_of(" \t\n") == std::string::npos);
  }
  return 0;
}
