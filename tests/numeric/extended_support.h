// An Extended in the tests and the fuzz target: compared and printed by its
// bits, and the x87 operations that the run time has no use for, built from
// those it has, so that the tests can hold them against the x87 unit.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>

#include "numeric/extended.h"

namespace telgen {

inline constexpr std::uint16_t kBias = Extended::kExponentBias;

// An integer as an Extended, exactly.
inline Extended Int(std::int64_t v) {
  return Extended::FromInt64(v);
}

// The same encoding, bit for bit (unlike Compare: -0 and +0 differ, a NaN
// matches itself).
constexpr bool SameBits(const Extended& a, const Extended& b) {
  return a.signAndExponent() == b.signAndExponent() && a.significand() == b.significand();
}

// The sign-and-exponent word and the significand in hexadecimal, 2500 as
// 400A:9C40000000000000.
inline std::string BitsText(const Extended& value) {
  char text[24];
  std::snprintf(text, sizeof text, "%04X:%016" PRIX64, value.signAndExponent(),
                value.significand());
  return text;
}

// GoogleTest's printer.
inline void PrintTo(const Extended& value, std::ostream* out) {
  *out << BitsText(value);
}

// The sign bit flipped, and no other bit touched (a NaN stays as it is but
// for its sign).
constexpr Extended Negate(const Extended& value) {
  return Extended::FromBits(value.signAndExponent() ^ Extended::kSignBit, value.significand());
}

// a − b as the x87 subtracts: a + (−b) for numbers. A NaN or unsupported
// operand gives what the addition of a and b gives, since the x87 passes a
// NaN on with its own sign.
inline Extended Subtract(const Extended& a, const Extended& b) {
  auto isNumber = [](const Extended& v) {
    const ExtendedClass c = Classify(v);
    return !IsNaN(c) && c != ExtendedClass::Unsupported;
  };
  return isNumber(a) && isNumber(b) ? Add(a, Negate(b)) : Add(a, b);
}

// A 64-bit conversion's result as the x87 stores it in 32 bits: the integer
// indefinite, the most negative 32-bit integer, when it does not fit.
constexpr std::int32_t Narrowed(std::int64_t value) {
  constexpr std::int32_t kIndefinite = std::numeric_limits<std::int32_t>::min();
  if (value < kIndefinite || value > std::numeric_limits<std::int32_t>::max()) return kIndefinite;
  return static_cast<std::int32_t>(value);
}

// The nearest 32-bit integer, ties to even, or the integer indefinite.
inline std::int32_t ToInt32(const Extended& value) {
  return Narrowed(ToInt64(value));
}

// The largest integer not above the value, or the integer indefinite: the
// nearest integral value, less one where that lies above the value. The step
// down is exact, as a value with a fraction lies below 2^63 in magnitude.
inline std::int64_t FloorToInt64(const Extended& value) {
  Extended integral = RoundToIntegral(value);
  if (Compare(integral, value) == Ordering::Greater) {
    integral = Add(integral, Extended::FromInt32(-1));
  }
  return ToInt64(integral);
}
inline std::int32_t FloorToInt32(const Extended& value) {
  return Narrowed(FloorToInt64(value));
}

}  // namespace telgen
