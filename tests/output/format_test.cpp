/*
 * Checks that FormatFixed6 gives the same characters as printf's "%lf" for a float widened to
 * double. Each test feeds one value to both Fast and Printf and compares the resulting strings,
 * first on a hand-picked list, then on seeded random values and small multiples of 2^-21.
 */
#include "output/format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

using tamarisk::FormatFixed6;

namespace {

std::string Fast(float v) {
  char out[64];
  int n = FormatFixed6(out, v);
  // The string is cut to the returned count, so a wrong length shows up as a mismatch.
  return std::string(out, n);
}

std::string Printf(float v) {
  char out[128];
  snprintf(out, sizeof out, "%lf", static_cast<double>(v));
  return out;
}

float FromBits(uint32_t bits) {
  float v;
  memcpy(&v, &bits, sizeof v);
  return v;
}

}  // namespace

TEST(FormatFixed6, MatchesPrintfOnSpecialValues) {
  const float cases[] = {0.0f,       -0.0f,      0.5f,        -0.25f,      1.0f,        0.0000005f, -0.0000005f,
                         0.0000015f, 0.0000025f, 1e-7f,       -1e-7f,      123456.789f, 0.1f,       -0.1f,
                         1e12f,      -3e11f,     1.5e-45f,    -1.5e-45f,   9.9999995f,  0.9999999f,
                         std::numeric_limits<float>::max(),   std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), std::nanf("")};
  // Comparing text rather than floats lets NaN match itself and keeps "-0.000000" apart from
  // "0.000000".
  for (float v : cases) EXPECT_EQ(Fast(v), Printf(v)) << "bits of " << Printf(v);
}

TEST(FormatFixed6, MatchesPrintfOnRandomBitPatterns) {
  // Every exponent, and values around the rounding half-way points that
  // trained vectors actually hold.
  std::mt19937 gen(12345);
  for (int i = 0; i < 300000; i++) {
    float v = FromBits(static_cast<uint32_t>(gen()));
    ASSERT_EQ(Fast(v), Printf(v)) << i;
  }
  std::uniform_real_distribution<float> small(-1.0f, 1.0f);
  for (int i = 0; i < 300000; i++) {
    float v = small(gen);
    ASSERT_EQ(Fast(v), Printf(v)) << i;
  }
  // Exact half-way cases: k + 0.5 units of the last printed digit.
  for (int k = 0; k < 2000; k++) {
    // The numerator is at most 3999, so the cast to float is exact.
    float v = static_cast<float>(std::ldexp(2 * k + 1, -21));
    ASSERT_EQ(Fast(v), Printf(v)) << k;
    ASSERT_EQ(Fast(-v), Printf(-v)) << k;
  }
}
