// An Extended in the tests and the fuzz target: compared and printed by its
// bits.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <ostream>

#include "numeric/extended.h"

namespace telgen {

// The same encoding, bit for bit (unlike Compare: -0 and +0 differ, a NaN
// matches itself).
constexpr bool SameBits(const Extended& a, const Extended& b) {
  return a.signAndExponent() == b.signAndExponent() && a.significand() == b.significand();
}

// GoogleTest's printer: the sign-and-exponent word and the significand in
// hexadecimal, 2500 as 400A:9C40000000000000.
inline void PrintTo(const Extended& value, std::ostream* out) {
  char text[24];
  std::snprintf(text, sizeof text, "%04X:%016" PRIX64, value.signAndExponent(),
                value.significand());
  *out << text;
}

}  // namespace telgen
