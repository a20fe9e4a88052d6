// Fast exact number formatting for the vector files.
#pragma once

#include "globals.h"

namespace tamarisk {

// Writes `value` widened to double exactly as printf's "%lf" would (six
// decimals, round half to even on the exact binary value, "-" kept for
// negative zero), without a terminator. Returns the number of bytes. `out`
// needs room for 64 bytes. printf itself takes most of the output stage's
// time on large vocabularies; this is an integer-only equivalent.
int FormatFixed6(char *out, real value);

}  // namespace tamarisk
