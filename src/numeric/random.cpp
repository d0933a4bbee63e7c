#include "numeric/random.h"

#include "runtime/runtime_data.h"

namespace telgen {

void NextRandom() {
  RandomState& state = Runtime().random;
  state.current = state.current * kRandomMultiplier + kRandomIncrement;
  state.halved = state.current >> 1;
}

Extended RandomFraction() {
  // Loaded as a signed integer: only the start value, never read, has bit 31.
  const auto halved = static_cast<std::int32_t>(Runtime().random.halved);
  return ScaleByPowerOfTwo(Extended::FromInt32(halved), -31);
}

std::int32_t RandomInRange(std::int32_t first, std::int32_t second) {
  const std::int32_t high = first > second ? first : second;
  const std::int32_t low = first > second ? second : first;
  const std::int64_t span = std::int64_t{high} - low + 1;
  NextRandom();
  // halved (31 bits) × span (at most 33 bits) and the added bound stay below
  // 2^63: both steps are exact.
  const Extended scaled = Multiply(RandomFraction(), Extended::FromInt64(span));
  const Extended shifted = Add(scaled, Extended::FromInt32(low));
  return static_cast<std::int32_t>(FloorToInt64(shifted));
}

}  // namespace telgen
