/*
 * Draws integers and floats from one generator shared by the whole process, so each draw advances
 * the sequence for all callers and reseeding restarts it for them all.
 */
#include "engine/core/random.h"

namespace engine {

std::mt19937& Random::Generator() {
  static std::mt19937 generator(5489u);
  return generator;
}

void Random::InitState(std::uint32_t seed) { Generator().seed(seed); }

int Random::Range(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  const std::uint64_t span = static_cast<std::uint64_t>(static_cast<std::int64_t>(maxExclusive) - minInclusive);
  // Rejection keeps every value equally likely.
  const std::uint64_t limit = (std::uint64_t{1} << 32) - ((std::uint64_t{1} << 32) % span);
  // With a span of 10, 2^32 % 10 is 6, so limit is 4294967290 and the top 6 draws are redrawn.
  std::uint64_t draw;
  do {
    draw = Generator()();
  } while (draw >= limit);
  return static_cast<int>(minInclusive + static_cast<std::int64_t>(draw % span));
}

float Random::value() {
  // 24 random bits over 2^24 - 1 reaches both ends of [0, 1].
  return static_cast<float>(Generator()() >> 8) / static_cast<float>((1u << 24) - 1);
}

float Random::Range(float minInclusive, float maxInclusive) {
  return minInclusive + (maxInclusive - minInclusive) * value();
}

}  // namespace engine
