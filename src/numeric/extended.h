// The x87 80-bit extended real, computed in software exactly as the x87 unit
// computes it under the control word 0x133F: 64-bit significand, round to
// nearest with ties to even, every exception masked and answered with its
// default result. Nothing here uses the host's floating point, so every host
// and compiler gives the same bits.
//
// Encodings that no x87 operation produces are "unsupported": a non-zero
// exponent field with the leading significand bit clear (unnormals,
// pseudo-infinities, pseudo-NaNs). As on the x87 from the 80387 on, every
// operation treats them as invalid operands: arithmetic gives the default NaN,
// comparison is unordered, conversion to an integer gives the integer
// indefinite. A pseudo-denormal (exponent field 0, leading bit set) is read as
// the value it encodes, as the x87 reads it; results never take that form.
#pragma once

#include <bit>
#include <cstdint>

namespace telgen {

class Extended {
 public:
  static constexpr std::uint16_t kSignBit = 0x8000;
  static constexpr std::uint16_t kExponentMask = 0x7FFF;
  static constexpr std::int32_t kExponentBias = 16383;
  // The exponent field of infinities and NaNs.
  static constexpr std::uint16_t kSpecialExponent = 0x7FFF;
  static constexpr std::uint64_t kLeadingBit = 0x8000000000000000u;
  // Set in a quiet NaN, clear in a signalling one.
  static constexpr std::uint64_t kQuietBit = 0x4000000000000000u;

  // Positive zero.
  constexpr Extended() = default;

  static constexpr Extended FromBits(std::uint16_t signAndExponent, std::uint64_t significand) {
    return Extended(signAndExponent, significand);
  }
  static constexpr Extended Infinity(bool negative) {
    return Extended(static_cast<std::uint16_t>((negative ? kSignBit : 0) | kSpecialExponent),
                    kLeadingBit);
  }
  // The x87 default NaN ("real indefinite"): negative, quiet, no payload.
  static constexpr Extended DefaultNaN() {
    return Extended(kSignBit | kSpecialExponent, kLeadingBit | kQuietBit);
  }

  // Exact conversions from integers.
  static constexpr Extended FromInt16(std::int16_t value) { return FromInt64(value); }
  static constexpr Extended FromInt32(std::int32_t value) { return FromInt64(value); }
  static constexpr Extended FromInt64(std::int64_t value) {
    if (value == 0) return Extended();
    const bool isNegative = value < 0;
    std::uint64_t magnitude = static_cast<std::uint64_t>(value);
    if (isNegative) magnitude = 0 - magnitude;
    const int shift = std::countl_zero(magnitude);
    return Extended(
        static_cast<std::uint16_t>((isNegative ? kSignBit : 0) | (kExponentBias + 63 - shift)),
        magnitude << shift);
  }

  constexpr std::uint16_t signAndExponent() const { return signAndExponent_; }
  constexpr std::uint64_t significand() const { return significand_; }
  constexpr bool negative() const { return (signAndExponent_ & kSignBit) != 0; }
  // The biased exponent field, 0 to 0x7FFF.
  constexpr std::uint16_t exponentField() const {
    return static_cast<std::uint16_t>(signAndExponent_ & kExponentMask);
  }

 private:
  constexpr Extended(std::uint16_t signAndExponent, std::uint64_t significand)
      : significand_(significand), signAndExponent_(signAndExponent) {}

  std::uint64_t significand_ = 0;
  std::uint16_t signAndExponent_ = 0;
};

// The same value as an extended real (exact): how the generator's integers
// reach FormatNumber.
inline Extended IntegerToReal(std::int32_t value) {
  return Extended::FromInt32(value);
}

enum class ExtendedClass : std::uint8_t {
  Zero,
  Denormal,  // also the pseudo-denormals
  Normal,
  Infinity,
  QuietNaN,
  SignalingNaN,
  Unsupported,
};

constexpr ExtendedClass Classify(const Extended& value) {
  const std::uint16_t exponent = value.exponentField();
  const std::uint64_t significand = value.significand();
  if (exponent == 0) return significand == 0 ? ExtendedClass::Zero : ExtendedClass::Denormal;
  if ((significand & Extended::kLeadingBit) == 0) return ExtendedClass::Unsupported;
  if (exponent != Extended::kSpecialExponent) return ExtendedClass::Normal;
  if (significand == Extended::kLeadingBit) return ExtendedClass::Infinity;
  return (significand & Extended::kQuietBit) != 0 ? ExtendedClass::QuietNaN
                                                  : ExtendedClass::SignalingNaN;
}

constexpr bool IsNaN(ExtendedClass c) {
  return c == ExtendedClass::QuietNaN || c == ExtendedClass::SignalingNaN;
}
constexpr bool IsZero(const Extended& value) {
  return Classify(value) == ExtendedClass::Zero;
}

// The sign bit cleared, and no other bit touched (a NaN stays as it is but
// for its sign).
constexpr Extended Abs(const Extended& value) {
  return Extended::FromBits(value.exponentField(), value.significand());
}

Extended Add(const Extended& a, const Extended& b);
Extended Multiply(const Extended& a, const Extended& b);
Extended Divide(const Extended& a, const Extended& b);

// value × 2^power, rounded once.
Extended ScaleByPowerOfTwo(const Extended& value, std::int32_t power);

// The nearest integral value, ties to even; keeps the sign (-0.25 gives -0).
Extended RoundToIntegral(const Extended& value);

// The nearest 64-bit integer, ties to even. A value whose rounded result does
// not fit, an infinity, a NaN or an unsupported encoding gives the integer
// indefinite, the most negative 64-bit integer.
std::int64_t ToInt64(const Extended& value);

// Numeric comparison: the zeros are equal, a NaN or an unsupported encoding is
// unordered with everything, itself included.
enum class Ordering : std::uint8_t { Less, Equal, Greater, Unordered };

constexpr Ordering Compare(const Extended& a, const Extended& b) {
  const ExtendedClass ca = Classify(a);
  const ExtendedClass cb = Classify(b);
  auto unordered = [](ExtendedClass c) { return IsNaN(c) || c == ExtendedClass::Unsupported; };
  if (unordered(ca) || unordered(cb)) return Ordering::Unordered;
  const bool aNegative = a.negative() && ca != ExtendedClass::Zero;
  const bool bNegative = b.negative() && cb != ExtendedClass::Zero;
  if (aNegative != bNegative) return aNegative ? Ordering::Less : Ordering::Greater;
  // Exponent field 0 weighs like 1, which orders zeros, denormals,
  // pseudo-denormals and normals of one sign by (exponent, significand).
  const std::uint16_t ea = ca == ExtendedClass::Denormal ? 1 : a.exponentField();
  const std::uint16_t eb = cb == ExtendedClass::Denormal ? 1 : b.exponentField();
  if (ea == eb && a.significand() == b.significand()) return Ordering::Equal;
  const bool aLarger = ea != eb ? ea > eb : a.significand() > b.significand();
  return aLarger != aNegative ? Ordering::Greater : Ordering::Less;
}
constexpr bool IsLess(const Extended& a, const Extended& b) {
  return Compare(a, b) == Ordering::Less;
}

}  // namespace telgen
