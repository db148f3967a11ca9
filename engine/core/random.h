#pragma once
// The shared random generator. Its sequence depends only on the seed (Mersenne Twister with our
// own range mapping, so results do not change between standard libraries).
#include <cstdint>
#include <random>

namespace engine {

class Random {
 public:
  static void InitState(std::uint32_t seed);
  // Uniform integer in [minInclusive, maxExclusive); returns minInclusive when the range is empty.
  static int Range(int minInclusive, int maxExclusive);
  // Uniform float in [minInclusive, maxInclusive].
  static float Range(float minInclusive, float maxInclusive);
  // Uniform float in [0, 1].
  static float value();

 private:
  static std::mt19937& Generator();
};

}  // namespace engine
