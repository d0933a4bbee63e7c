// 128-bit integer steps of the extended arithmetic, in portable 64-bit code
// (the compiler's 128-bit type serves only where it exists, for speed).
#pragma once

#include <bit>
#include <cstdint>

namespace telgen::wide {

struct Uint128 {
  std::uint64_t high;
  std::uint64_t low;
};

constexpr Uint128 MultiplyPortable(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t aLow = a & 0xFFFFFFFFu;
  const std::uint64_t aHigh = a >> 32;
  const std::uint64_t bLow = b & 0xFFFFFFFFu;
  const std::uint64_t bHigh = b >> 32;
  const std::uint64_t lowLow = aLow * bLow;
  const std::uint64_t lowHigh = aLow * bHigh;
  const std::uint64_t highLow = aHigh * bLow;
  const std::uint64_t highHigh = aHigh * bHigh;
  // The middle column cannot overflow: each term is below 2^32.
  const std::uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFFu) + (highLow & 0xFFFFFFFFu);
  return {highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32),
          (middle << 32) | (lowLow & 0xFFFFFFFFu)};
}

constexpr Uint128 Multiply(std::uint64_t a, std::uint64_t b) {
#if defined(__SIZEOF_INT128__)
  __extension__ using Native = unsigned __int128;
  const Native product = static_cast<Native>(a) * b;
  return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#else
  return MultiplyPortable(a, b);
#endif
}

struct Division {
  std::uint64_t quotient;
  std::uint64_t remainder;
};

// (high:low) / divisor for a normalised divisor (bit 63 set) and high below
// it, so that the quotient fits 64 bits: two steps of schoolbook division in
// 32-bit digits, each digit estimated from the divisor's top half and
// corrected at most twice.
constexpr Division Divide(std::uint64_t high, std::uint64_t low, std::uint64_t divisor) {
  constexpr std::uint64_t kBase = std::uint64_t{1} << 32;
  const std::uint64_t divisorHigh = divisor >> 32;
  const std::uint64_t divisorLow = divisor & 0xFFFFFFFFu;

  // One quotient digit of (top:next) / divisor, where top < divisor; returns
  // the digit and leaves the partial remainder in `top`.
  auto digit = [&](std::uint64_t& top, std::uint64_t next) {
    std::uint64_t estimate = top / divisorHigh;
    std::uint64_t rest = top - estimate * divisorHigh;
    while (estimate >= kBase || estimate * divisorLow > ((rest << 32) | next)) {
      --estimate;
      rest += divisorHigh;
      if (rest >= kBase) break;
    }
    // Arithmetic modulo 2^64 is enough: the true partial remainder is below
    // the divisor.
    top = ((top << 32) | next) - estimate * divisor;
    return estimate;
  };

  std::uint64_t partial = high;
  const std::uint64_t q1 = digit(partial, low >> 32);
  const std::uint64_t q0 = digit(partial, low & 0xFFFFFFFFu);
  return {(q1 << 32) | q0, partial};
}

// Shifts (high:low) right by `count` (at least 1), folding every bit shifted
// out into bit 0 of the low word, so that a non-zero remainder stays visible
// to rounding.
constexpr Uint128 ShiftRightJam(std::uint64_t high, std::uint64_t low, std::uint32_t count) {
  if (count < 64) {
    const std::uint64_t lost = low << (64 - count);
    return {high >> count, (high << (64 - count)) | (low >> count) | (lost != 0 ? 1u : 0u)};
  }
  if (count == 64) return {0, high | (low != 0 ? 1u : 0u)};
  if (count < 128) {
    const std::uint64_t lost = (high << (128 - count)) | low;
    return {0, (high >> (count - 64)) | (lost != 0 ? 1u : 0u)};
  }
  return {0, (high | low) != 0 ? 1u : 0u};
}

}  // namespace telgen::wide
