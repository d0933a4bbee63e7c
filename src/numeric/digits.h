// Decimal digits of an extended real: a fixed number of rounded significant
// digits, the position of the decimal point and the sign.
#pragma once

#include <array>
#include <cstdint>

#include "numeric/extended.h"

namespace telgen {

// 10^0 to 10^19, every power of ten a 64-bit unsigned integer holds.
inline constexpr auto kIntegerPowersOfTen = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();

// The magnitude of a whole number from 1 to below 2^64, read straight from
// its bits; 0 for any other value: zero, a fraction, a larger number, and
// every class but the normal one.
constexpr std::uint64_t WholeMagnitude(const Extended& value) {
  if (Classify(value) != ExtendedClass::Normal) return 0;
  const std::int32_t binaryExponent = std::int32_t{value.exponentField()} - Extended::kExponentBias;
  if (binaryExponent < 0 || binaryExponent > 63) return 0;
  const std::uint64_t significand = value.significand();
  if ((significand << binaryExponent << 1) != 0) return 0;  // a fraction
  return significand >> (63 - binaryExponent);
}

// The digits of the integer every value is scaled to before its digits are
// written: the digit generation keeps this many and writes zeros past them.
inline constexpr int kScaledDigits = 18;

// floor(binaryExponent · log10 2), the decimal exponent of 2^binaryExponent,
// from 1233 / 4096, a little below log10 2: over the exponents of the extended
// reals it is exact or one low for a positive exponent, exact or one high for
// a negative one.
constexpr std::int32_t DecimalExponentEstimate(std::int32_t binaryExponent) {
  return (binaryExponent * 1233) >> 12;
}

// Powers of ten for the scaling beyond the integers of kIntegerPowersOfTen,
// each the extended value nearest to the exact power: 10^(8·2^i) for i = 0 to
// 9, and 10^18, the bound of the scaled integer.
struct PowerOfTenTable {
  Extended large[10];
  Extended bound;
};

inline constexpr PowerOfTenTable kPowerOfTenTable = {
    {
        Extended::FromBits(0x4019, 0xBEBC200000000000u),  // 10^8
        Extended::FromBits(0x4034, 0x8E1BC9BF04000000u),  // 10^16
        Extended::FromBits(0x4069, 0x9DC5ADA82B70B59Eu),  // 10^32
        Extended::FromBits(0x40D3, 0xC2781F49FFCFA6D5u),  // 10^64
        Extended::FromBits(0x41A8, 0x93BA47C980E98CE0u),  // 10^128
        Extended::FromBits(0x4351, 0xAA7EEBFB9DF9DE8Eu),  // 10^256
        Extended::FromBits(0x46A3, 0xE319A0AEA60E91C7u),  // 10^512
        Extended::FromBits(0x4D48, 0xC976758681750C17u),  // 10^1024
        Extended::FromBits(0x5A92, 0x9E8B3B5DC53D5DE5u),  // 10^2048
        Extended::FromBits(0x7525, 0xC46052028A20979Bu),  // 10^4096
    },
    Extended::FromBits(0x403A, 0xDE0B6B3A76400000u),  // 10^18
};

// value × 10^count: the power is built from the table (one rounding per
// product) and applied with one multiplication or division. Counts beyond
// ±4096 first take steps of 10^4096, once for every count digit generation
// passes.
Extended ScaleByPowerOfTen(const Extended& value, std::int16_t count);

struct DigitResult {
  // Digits before the decimal point when the rounded value is written out:
  // the value is 0.d1d2…dn × 10^pointPosition.
  std::int32_t pointPosition;
  bool negative;  // the sign bit
};

// Writes `digitCount` digits '0' to '9' and a zero byte into `buffer`: the
// value rounded to that many significant digits (ties to even on the first
// dropped digit). Zero, denormals, NaNs and unsupported encodings give '0'
// digits with point 1, infinities '9' digits with point 999; the sign is the
// sign bit in every case. Counts above 17 are padded with '0' digits; a count
// below 1 writes only the zero byte.
DigitResult GenerateDigits(const Extended& value, int digitCount, char* buffer);

}  // namespace telgen
