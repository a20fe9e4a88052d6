#include "output/format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace tamarisk {

int FormatFixed6(char *out, real value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 31) != 0;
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
  if (exponent > 40) return snprintf(out, 64, "%lf", static_cast<double>(value));
  using u128 = unsigned __int128;
  u128 scaled;  // |value| * 10^6, rounded to an integer
  if (exponent >= 0) {
    scaled = (static_cast<u128>(mantissa) << exponent) * 1000000u;
  } else {
    const int shift = -exponent;
    const u128 exact = static_cast<u128>(mantissa) * 1000000u;  // below 2^44
    if (shift >= 64) {
      scaled = 0;  // below half of the last digit
    } else {
      scaled = exact >> shift;
      const u128 rest = exact - (scaled << shift);
      const u128 half = static_cast<u128>(1) << (shift - 1);
      if (rest > half || (rest == half && (scaled & 1) != 0)) scaled++;
    }
  }
  char digits[48];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + static_cast<int>(scaled % 10));
    scaled /= 10;
  } while (scaled != 0);
  while (count < 7) digits[count++] = '0';
  int length = 0;
  if (negative) out[length++] = '-';
  for (int i = count - 1; i >= 6; i--) out[length++] = digits[i];
  out[length++] = '.';
  for (int i = 5; i >= 0; i--) out[length++] = digits[i];
  return length;
}

}  // namespace tamarisk
