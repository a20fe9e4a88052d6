// The project's random generators: fixed recurrences, so that a seed gives
// the same draws on every platform and standard library (the standard
// distributions and std::shuffle are not fixed by the standard).
#pragma once

#include <cstdint>

namespace tamarisk {

// The trainer's generator: a 64-bit linear congruential recurrence. Its
// sequence is part of what makes a run repeat byte for byte.
struct TrainerRandom {
  uint64_t state;
  explicit TrainerRandom(uint64_t seed) : state(seed) {}
  uint64_t Next() {
    state = state * 25214903917ULL + 11;
    return state;
  }
  // Uniform enough for choosing among far fewer than 2^32 items.
  uint64_t Below(uint64_t n) { return (Next() >> 16) % n; }
};

// One step of the trainer's recurrence, for code that keeps the state in a
// plain integer of its own.
inline uint64_t NextTrainerRandom(uint64_t state) { return state * 25214903917ULL + 11; }

// splitmix64: small, fast and well mixed from any seed, 0 included.
struct SplitMix64 {
  uint64_t state;
  explicit SplitMix64(uint64_t seed) : state(seed) {}
  uint64_t Next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // A draw from [0, n); the modulo bias is below 2^-32 for n < 2^32.
  uint64_t Below(uint64_t n) { return Next() % n; }
  // A draw from [0, 1) with 53 random bits.
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
};

}  // namespace tamarisk
