#include "output/format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tamarisk {

int FormatFixed6(char *out, real value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  const bool minus = (bits >> 31) != 0;
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  const uint32_t fraction = bits & 0x7FFFFF;
  // value = mantissa * 2^exponent
  uint64_t mantissa;
  int exponent;
  if (biased == 0xFF) return snprintf(out, 64, "%lf", static_cast<double>(value));
  if (biased == 0) {
    mantissa = fraction;
    exponent = -149;
  } else {
    mantissa = fraction | 0x800000;
    exponent = biased - 150;
  }
  // Large magnitudes are rare in trained vectors; leave them to printf.
  // Below 2^43 the scaled value fits in 64 bits.
  if (exponent > 19) return snprintf(out, 64, "%lf", static_cast<double>(value));
  uint64_t scaled;  // |value| * 10^6, rounded to an integer
  if (exponent >= 0) {
    scaled = (mantissa << exponent) * 1000000u;
  } else {
    const int shift = -exponent;
    const uint64_t exact = mantissa * 1000000u;  // below 2^44
    if (shift >= 63) {
      scaled = 0;  // below half of the last digit
    } else {
      scaled = exact >> shift;
      const uint64_t rest = exact - (scaled << shift);
      const uint64_t half = 1ULL << (shift - 1);
      if (rest > half || (rest == half && (scaled & 1) != 0)) scaled++;
    }
  }
  int length = 0;
  if (minus) out[length++] = '-';
  uint64_t whole = scaled / 1000000u;
  uint32_t part = static_cast<uint32_t>(scaled % 1000000u);
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  while (count > 0) out[length++] = digits[--count];
  out[length++] = '.';
  for (int i = 5; i >= 0; i--) {
    out[length + i] = static_cast<char>('0' + part % 10);
    part /= 10;
  }
  length += 6;
  return length;
}

}  // namespace tamarisk
