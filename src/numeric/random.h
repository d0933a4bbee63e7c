// The run time's pseudo-random integers: a 32-bit linear congruential
// generator over the process-wide RandomState, mapped to a range by a
// fraction of it. Not for use from two threads at once.
#pragma once

#include <cstdint>

#include "numeric/extended.h"

namespace telgen {

inline constexpr std::uint32_t kRandomMultiplier = 134775813;  // 0x08088405
inline constexpr std::uint32_t kRandomIncrement = 1;

// One step: current = current × 134775813 + 1 (mod 2^32), halved = current / 2.
void NextRandom();

// halved × 2^−31, from 0 to 1 − 2^−31 after any step. Does not step. The run
// time's fraction of a draw; RandomInRange takes it in integers, so this
// program never calls it.
Extended RandomFraction();

// Steps once and returns low + ⌊RandomFraction() × (high − low + 1)⌋ for the
// bounds in either order, a value from low to high. The span is taken in 64
// bits, so that ranges of more than 2^31 − 1 values stay from low to high too.
std::int32_t RandomInRange(std::int32_t first, std::int32_t second);

}  // namespace telgen
