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
  const auto span = static_cast<std::uint64_t>(std::int64_t{high} - low + 1);
  NextRandom();
  // In extended arithmetic fraction × span + low is exact: halved has 31
  // bits, the span at most 33, and the sum stays below 2^63. Its integer part
  // is therefore low + ⌊halved × span / 2^31⌋, taken here in 64-bit integers
  // (the tests hold the two against each other).
  const std::uint64_t scaled = (std::uint64_t{Runtime().random.halved} * span) >> 31;
  return static_cast<std::int32_t>(low + static_cast<std::int64_t>(scaled));
}

}  // namespace telgen
