// Random extended operands for the differential tests, drawn to reach every
// class, both ends of the exponent range, ties and cancellation. Every host
// draws the same values: no two draws share one function call, whose
// arguments the compiler may evaluate in any order.
#pragma once

#include <cstdint>
#include <random>
#include <utility>

#include "numeric/extended.h"

namespace telgen::streams {

class Source {
 public:
  explicit Source(std::uint64_t seed) : random_(seed) {}

  std::uint64_t Bits() { return random_(); }
  std::uint32_t Below(std::uint32_t bound) { return static_cast<std::uint32_t>(random_() % bound); }
  std::int32_t Between(std::int32_t low, std::int32_t high) {
    return low + static_cast<std::int32_t>(Below(static_cast<std::uint32_t>(high - low + 1)));
  }
  bool Negative() { return (random_() & 1) != 0; }

  // A significand with bit 63 set, in one of several shapes.
  std::uint64_t Significand() {
    constexpr std::uint64_t kLeading = Extended::kLeadingBit;
    switch (Below(6)) {
      case 0:
      case 1:
        return Bits() | kLeading;
      case 2: {  // few significant bits: exact results and ties
        const std::uint32_t width = 1 + Below(64);
        return (Bits() | kLeading) & ~(width == 64 ? 0 : ~std::uint64_t{0} >> width);
      }
      case 3: {  // a few scattered bits
        std::uint64_t s = kLeading;
        for (std::uint32_t n = Below(4); n > 0; --n) s |= std::uint64_t{1} << Below(64);
        return s;
      }
      case 4: {  // runs of ones at the bottom
        const std::uint32_t width = Below(64);
        return kLeading | (width == 0 ? 0 : ~std::uint64_t{0} >> (64 - width));
      }
      default: {
        constexpr std::uint64_t kEdges[] = {kLeading, ~std::uint64_t{0}, kLeading | 1,
                                            ~std::uint64_t{0} - 1, kLeading | (kLeading >> 1)};
        return kEdges[Below(5)];
      }
    }
  }

  // A biased exponent of a normal value: anywhere, near either end, or near 1.
  std::int32_t NormalExponent() {
    switch (Below(4)) {
      case 0:
        return Between(1, 0x7FFE);
      case 1:
        return Between(1, 80);
      case 2:
        return Between(0x7FFE - 80, 0x7FFE);
      default:
        return Between(Extended::kExponentBias - 80, Extended::kExponentBias + 80);
    }
  }

  Extended Normal(bool negative, std::int32_t exponent) {
    return Make(negative, exponent, Significand());
  }
  Extended Normal() {
    const bool negative = Negative();
    return Normal(negative, NormalExponent());
  }

  Extended Denormal() {
    std::uint64_t s = Significand() >> (1 + Below(63));
    if (s == 0) s = 1;
    return Make(Negative(), 0, s);
  }

  Extended NaN(bool quiet) {
    std::uint64_t payload = Below(4) == 0 ? Bits() >> Below(64) : Bits();
    payload &= Extended::kQuietBit - 1;
    if (!quiet && payload == 0) payload = 1;
    return Make(Negative(), 0x7FFF,
                Extended::kLeadingBit | (quiet ? Extended::kQuietBit : 0) | payload);
  }

  // Unnormals, pseudo-infinities, pseudo-NaNs and pseudo-denormals.
  Extended Unusual() {
    const std::uint64_t s = Bits();
    switch (Below(3)) {
      case 0: {
        const bool negative = Negative();
        return Make(negative, Between(1, 0x7FFE), s & ~Extended::kLeadingBit);
      }
      case 1:
        return Make(Negative(), 0x7FFF, s & ~Extended::kLeadingBit);
      default:
        return Make(Negative(), 0, s | Extended::kLeadingBit);
    }
  }

  // Any value, mostly finite and non-zero.
  Extended Any() {
    const std::uint32_t pick = Below(100);
    if (pick < 66) return Normal();
    if (pick < 78) return Denormal();
    if (pick < 83) return Make(Negative(), 0, 0);
    if (pick < 88) return Extended::Infinity(Negative());
    if (pick < 92) return NaN(true);
    if (pick < 96) return NaN(false);
    if (pick < 97) return Extended::DefaultNaN();
    return Unusual();
  }

  // A finite value whose exponent lies `offset` binades from `base`, kept in
  // the normal range or taken as a denormal below it.
  Extended Near(const Extended& base, std::int32_t offset) {
    const std::int32_t exponent = std::int32_t{base.exponentField()} + offset;
    if (exponent >= 1 && exponent <= 0x7FFE) return Normal(Negative(), exponent);
    if (exponent < 1 && exponent > -63) {
      const bool negative = Negative();
      return Make(negative, 0, Significand() >> (1 - exponent));
    }
    return Any();
  }

  // Pairs for addition and subtraction: independent values, close exponents
  // (cancellation), a tiny second value (ties and sticky bits).
  std::pair<Extended, Extended> ForAddition() {
    const Extended a = Any();
    switch (Below(4)) {
      case 0:
        return {a, Any()};
      case 1: {  // nearly equal magnitudes
        const std::uint64_t delta = Bits() >> (32 + Below(32));
        const std::uint64_t s = a.significand() ^ delta;
        return {a, Make(Negative(), a.exponentField(), s)};
      }
      case 2:
        return {a, Near(a, Between(-3, 3))};
      default:
        return {a, Near(a, -Between(0, 140))};
    }
  }

  // Pairs for multiplication and division: products and quotients landing
  // near the denormal range and near overflow as well as anywhere.
  std::pair<Extended, Extended> ForProduct(bool division) {
    const Extended a = Any();
    if (Below(2) == 0 || a.exponentField() == 0 || a.exponentField() == 0x7FFF) return {a, Any()};
    const std::int32_t ea = a.exponentField();
    const std::int32_t bias = Extended::kExponentBias;
    // Biased exponent of the result: around 0 or around the top.
    const std::int32_t target = Below(2) == 0 ? Between(-70, 4) : Between(0x7FFE - 3, 0x7FFE + 2);
    std::int32_t eb = division ? ea - target + bias : target - ea + bias;
    if (eb < 1 || eb > 0x7FFE) eb = NormalExponent();
    return {a, Normal(Negative(), eb)};
  }

  // A value whose fraction is exactly one half, or near it, around 2^0 to 2^65.
  Extended NearIntegral() {
    const std::int32_t exponent = Extended::kExponentBias + Between(-2, 65);
    std::uint64_t s = Significand();
    const std::int32_t fractionBits = Extended::kExponentBias + 63 - exponent;
    if (fractionBits >= 1 && fractionBits <= 63 && Below(2) == 0) {
      const std::uint64_t half = std::uint64_t{1} << (fractionBits - 1);
      s = (s & ~(half | (half - 1))) | half;
      if (Below(3) == 0) s += Below(2) == 0 ? 1 : ~std::uint64_t{0};
      s |= Extended::kLeadingBit;
    }
    return Make(Negative(), exponent, s);
  }

 private:
  static Extended Make(bool negative, std::int32_t exponent, std::uint64_t significand) {
    return Extended::FromBits(
        static_cast<std::uint16_t>((negative ? Extended::kSignBit : 0) | exponent), significand);
  }

  std::mt19937_64 random_;
};

}  // namespace telgen::streams
