#include "numeric/extended.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <optional>
#include <utility>

#include "numeric/wide_integer.h"

// Every operation has the same shape: unpack, settle the unsupported
// encodings, NaNs, infinities and zeros, bring denormals to a normalised
// significand with an exponent that may go below 1, one integer core, and one
// shared rounding step that packs the result.

namespace telgen {
namespace {

constexpr std::int32_t kBias = Extended::kExponentBias;
constexpr std::int32_t kSpecial = Extended::kSpecialExponent;
constexpr std::uint64_t kLeading = Extended::kLeadingBit;
constexpr std::uint64_t kQuiet = Extended::kQuietBit;
// The weight of the top bit of the word below the significand: half an ulp.
constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;
// A right shift of this many bits or more leaves only the jam bit of a
// 128-bit value: longer shifts are clamped to it, so that no count overflows.
constexpr std::int32_t kShiftPastAll = 128;

// A finite non-zero value as significand × 2^(exponent − bias − 63), with
// bit 63 of the significand set; denormals get exponents below 1.
struct Unpacked {
  bool negative;
  std::int32_t exponent;
  std::uint64_t significand;
};

Unpacked Normalise(const Extended& value) {
  std::int32_t exponent = value.exponentField();
  std::uint64_t significand = value.significand();
  if (exponent == 0) {
    // A denormal weighs its significand as exponent 1 does.
    const int shift = std::countl_zero(significand);
    significand <<= shift;
    exponent = 1 - shift;
  }
  return {value.negative(), exponent, significand};
}

constexpr std::uint16_t SignField(bool negative) {
  return negative ? Extended::kSignBit : 0;
}

Extended Zero(bool negative) {
  return Extended::FromBits(SignField(negative), 0);
}

Extended Quieted(const Extended& nan) {
  return Extended::FromBits(nan.signAndExponent(), nan.significand() | kQuiet);
}

// The NaN an operation on two operands returns when at least one is a NaN: a
// quiet operand before a signalling one, else the larger significand, else the
// positive one; always quieted.
Extended PropagateNaN(const Extended& a, const Extended& b) {
  const ExtendedClass ca = Classify(a);
  const ExtendedClass cb = Classify(b);
  if (!IsNaN(cb)) return Quieted(a);
  if (!IsNaN(ca)) return Quieted(b);
  if (ca != cb) return ca == ExtendedClass::QuietNaN ? a : b;
  if (a.significand() != b.significand()) {
    return Quieted(a.significand() > b.significand() ? a : b);
  }
  return Quieted(a.negative() ? b : a);
}

// The result of an operation on one operand that is not a number: the
// default NaN for an unsupported encoding, the NaN quieted; none for a number.
std::optional<Extended> NaNResult(const Extended& value, ExtendedClass c) {
  if (c == ExtendedClass::Unsupported) return Extended::DefaultNaN();
  if (IsNaN(c)) return Quieted(value);
  return std::nullopt;
}

// The same on two operands, either of which is not a number: the default NaN
// for an unsupported encoding, else the propagated NaN.
std::optional<Extended> NaNResult(const Extended& a, ExtendedClass ca, const Extended& b,
                                  ExtendedClass cb) {
  if (ca == ExtendedClass::Unsupported || cb == ExtendedClass::Unsupported) {
    return Extended::DefaultNaN();
  }
  if (IsNaN(ca) || IsNaN(cb)) return PropagateNaN(a, b);
  return std::nullopt;
}

// The shared last step. `significand` has bit 63 set unless the value is
// tiny; `exponent` is the biased exponent of bit 63 and may lie outside the
// field's range; `extra` holds the bits below the significand, its top bit
// weighing half an ulp, any lower non-zero bits folded into bit 0. Results
// below the normal range are rounded once on the denormal grid (gradual
// underflow); results beyond the largest finite value become infinities.
Extended RoundAndPack(bool negative, std::int32_t exponent, std::uint64_t significand,
                      std::uint64_t extra) {
  if (exponent >= kSpecial) return Extended::Infinity(negative);
  if (exponent <= 0) {
    const std::int64_t count = std::min<std::int64_t>(1 - std::int64_t{exponent}, kShiftPastAll);
    const auto shifted = wide::ShiftRightJam(significand, extra, static_cast<std::uint32_t>(count));
    significand = shifted.high;
    extra = shifted.low;
    exponent = 0;
  }
  if (extra > kHalf || (extra == kHalf && (significand & 1) != 0)) {
    ++significand;
    if (significand == 0) {
      significand = kLeading;
      if (++exponent >= kSpecial) return Extended::Infinity(negative);
    }
  }
  // A denormal that rounded up into the smallest normal binade.
  if (exponent == 0 && (significand & kLeading) != 0) exponent = 1;
  return Extended::FromBits(
      static_cast<std::uint16_t>(SignField(negative) | static_cast<std::uint16_t>(exponent)),
      significand);
}

// b's significand moved down to `exponent`, no lower than b's own: the bits
// shifted out of it land in the low word, any beyond that jammed into bit 0.
wide::Uint128 Aligned(const Unpacked& b, std::int32_t exponent) {
  if (exponent == b.exponent) return {b.significand, 0};
  return wide::ShiftRightJam(
      b.significand, 0, static_cast<std::uint32_t>(std::min(exponent - b.exponent, kShiftPastAll)));
}

Extended AddMagnitudes(bool negative, Unpacked a, Unpacked b) {
  if (a.exponent < b.exponent) std::swap(a, b);
  const wide::Uint128 aligned = Aligned(b, a.exponent);
  std::uint64_t high = aligned.high;
  std::uint64_t low = aligned.low;
  std::uint64_t sum = a.significand + high;
  std::int32_t exponent = a.exponent;
  if (sum < high) {
    // Carry out of bit 63: one more binade.
    low = (sum << 63) | (low >> 1) | (low & 1);
    sum = (sum >> 1) | kLeading;
    ++exponent;
  }
  return RoundAndPack(negative, exponent, sum, low);
}

// |a| − |b| with the sign of the larger, +0 for an exact cancellation.
Extended SubtractMagnitudes(Unpacked a, Unpacked b) {
  if (a.exponent < b.exponent || (a.exponent == b.exponent && a.significand < b.significand)) {
    std::swap(a, b);
  }
  if (a.exponent == b.exponent && a.significand == b.significand) return Zero(false);
  const wide::Uint128 aligned = Aligned(b, a.exponent);
  std::uint64_t high = aligned.high;
  std::uint64_t low = aligned.low;
  const std::uint64_t borrow = low != 0 ? 1 : 0;
  low = 0 - low;
  high = a.significand - high - borrow;
  std::int32_t exponent = a.exponent;
  if (high == 0) {
    high = low;
    low = 0;
    exponent -= 64;
  }
  const int shift = std::countl_zero(high);
  if (shift > 0) {
    high = (high << shift) | (low >> (64 - shift));
    low <<= shift;
    exponent -= shift;
  }
  return RoundAndPack(a.negative, exponent, high, low);
}

// Integer magnitude of a finite value rounded to nearest even; false when the
// value is not finite. Sets `overflow` when the magnitude reaches 2^64 or
// beyond.
struct IntegerPart {
  bool valid;
  bool overflow;
  std::uint64_t magnitude;
};

IntegerPart RoundedMagnitude(const Extended& value) {
  const ExtendedClass c = Classify(value);
  if (c == ExtendedClass::Zero) return {true, false, 0};
  if (c != ExtendedClass::Normal && c != ExtendedClass::Denormal) return {false, false, 0};
  const Unpacked u = Normalise(value);
  // Bits of the significand below the binary point.
  const std::int64_t fractionBits = std::int64_t{kBias} + 63 - u.exponent;
  if (fractionBits < 0) return {true, true, 0};
  std::uint64_t whole = 0;
  std::uint64_t fraction = 0;  // top bit weighs one half
  if (fractionBits == 0) {
    whole = u.significand;
  } else if (fractionBits < 64) {
    whole = u.significand >> fractionBits;
    fraction = u.significand << (64 - fractionBits);
  } else if (fractionBits == 64) {
    fraction = u.significand;
  } else {
    fraction = 1;  // below one half, not zero
  }
  const bool up = fraction > kHalf || (fraction == kHalf && (whole & 1) != 0);
  // Rounding up needs a fraction, which leaves `whole` below 2^63: the
  // wrap to 0 cannot happen (branch unreachable), and is kept as a guard.
  if (up && ++whole == 0) return {true, true, 0};  // GCOVR_EXCL_BR_LINE
  return {true, false, whole};
}

}  // namespace

Extended Add(const Extended& a, const Extended& b) {
  const ExtendedClass ca = Classify(a);
  const ExtendedClass cb = Classify(b);
  if (const std::optional<Extended> nan = NaNResult(a, ca, b, cb)) return *nan;
  if (ca == ExtendedClass::Infinity) {
    if (cb == ExtendedClass::Infinity && a.negative() != b.negative()) {
      return Extended::DefaultNaN();
    }
    return a;
  }
  if (cb == ExtendedClass::Infinity) return Extended::Infinity(b.negative());
  if (cb == ExtendedClass::Zero) {
    if (ca == ExtendedClass::Zero) return Zero(a.negative() && b.negative());
    const Unpacked ua = Normalise(a);
    return RoundAndPack(ua.negative, ua.exponent, ua.significand, 0);
  }
  const Unpacked ub = Normalise(b);
  if (ca == ExtendedClass::Zero) return RoundAndPack(ub.negative, ub.exponent, ub.significand, 0);
  const Unpacked ua = Normalise(a);
  if (a.negative() == b.negative()) return AddMagnitudes(a.negative(), ua, ub);
  return SubtractMagnitudes(ua, ub);
}

Extended Multiply(const Extended& a, const Extended& b) {
  const ExtendedClass ca = Classify(a);
  const ExtendedClass cb = Classify(b);
  if (const std::optional<Extended> nan = NaNResult(a, ca, b, cb)) return *nan;
  const bool negative = a.negative() != b.negative();
  if (ca == ExtendedClass::Infinity || cb == ExtendedClass::Infinity) {
    if (ca == ExtendedClass::Zero || cb == ExtendedClass::Zero) return Extended::DefaultNaN();
    return Extended::Infinity(negative);
  }
  if (ca == ExtendedClass::Zero || cb == ExtendedClass::Zero) return Zero(negative);
  const Unpacked ua = Normalise(a);
  const Unpacked ub = Normalise(b);
  // The product of two significands in [2^63, 2^64) lies in [2^126, 2^128).
  wide::Uint128 product = wide::Multiply(ua.significand, ub.significand);
  std::int32_t exponent = ua.exponent + ub.exponent - kBias + 1;
  if ((product.high & kLeading) == 0) {
    product.high = (product.high << 1) | (product.low >> 63);
    product.low <<= 1;
    --exponent;
  }
  return RoundAndPack(negative, exponent, product.high, product.low);
}

Extended Divide(const Extended& a, const Extended& b) {
  const ExtendedClass ca = Classify(a);
  const ExtendedClass cb = Classify(b);
  if (const std::optional<Extended> nan = NaNResult(a, ca, b, cb)) return *nan;
  const bool negative = a.negative() != b.negative();
  if (ca == ExtendedClass::Infinity) {
    if (cb == ExtendedClass::Infinity) return Extended::DefaultNaN();
    return Extended::Infinity(negative);
  }
  if (cb == ExtendedClass::Infinity) return Zero(negative);
  if (cb == ExtendedClass::Zero) {
    if (ca == ExtendedClass::Zero) return Extended::DefaultNaN();
    return Extended::Infinity(negative);
  }
  if (ca == ExtendedClass::Zero) return Zero(negative);
  const Unpacked ua = Normalise(a);
  const Unpacked ub = Normalise(b);
  // A 64-bit quotient with its leading bit set: the dividend's significand
  // is placed 63 or 64 bits up, so that the high word stays below the divisor.
  std::int32_t exponent = ua.exponent - ub.exponent + kBias;
  wide::Division division{};
  if (ua.significand >= ub.significand) {
    division = wide::Divide(ua.significand >> 1, ua.significand << 63, ub.significand);
  } else {
    division = wide::Divide(ua.significand, 0, ub.significand);
    --exponent;
  }
  // The remainder, against half the divisor, gives the rounding bits.
  const std::uint64_t r = division.remainder;
  std::uint64_t extra = 0;
  if (r != 0) {
    const std::uint64_t rest = ub.significand - r;
    // r == rest would need 2 * dividend = odd * divisor, and the dividend
    // (the significand times 2^63 or 2^64) holds more factors of two than a
    // 64-bit divisor: an exact half never happens (branch unreachable).
    extra = r > rest ? kHalf | 1 : r == rest ? kHalf : 1;  // GCOVR_EXCL_BR_LINE
  }
  return RoundAndPack(negative, exponent, division.quotient, extra);
}

Extended ScaleByPowerOfTwo(const Extended& value, std::int32_t power) {
  const ExtendedClass c = Classify(value);
  if (const std::optional<Extended> nan = NaNResult(value, c)) return *nan;
  if (c == ExtendedClass::Zero || c == ExtendedClass::Infinity) return value;
  const Unpacked u = Normalise(value);
  // Clamped well past both ends of the range, where the result no longer
  // changes, so that the sum cannot overflow.
  const std::int64_t exponent =
      std::clamp<std::int64_t>(std::int64_t{u.exponent} + power, -0x10000, 0x10000);
  return RoundAndPack(u.negative, static_cast<std::int32_t>(exponent), u.significand, 0);
}

Extended RoundToIntegral(const Extended& value) {
  const ExtendedClass c = Classify(value);
  if (const std::optional<Extended> nan = NaNResult(value, c)) return *nan;
  if (c == ExtendedClass::Zero || c == ExtendedClass::Infinity) return value;
  if (c == ExtendedClass::Denormal) return Zero(value.negative());
  const std::int32_t exponent = value.exponentField();
  if (exponent >= kBias + 63) return value;  // no fraction bits
  const std::uint64_t significand = value.significand();
  if (exponent < kBias - 1) return Zero(value.negative());  // below one half
  if (exponent == kBias - 1) {
    // From one half up to one: one half is a tie and goes to the even zero.
    if (significand == kLeading) return Zero(value.negative());
    return Extended::FromBits(static_cast<std::uint16_t>(SignField(value.negative()) | kBias),
                              kLeading);
  }
  const int fractionBits = kBias + 63 - exponent;  // 1 to 63
  const std::uint64_t unit = std::uint64_t{1} << fractionBits;
  const std::uint64_t half = unit >> 1;
  const std::uint64_t fraction = significand & (unit - 1);
  std::uint64_t whole = significand - fraction;
  if (fraction > half || (fraction == half && (whole & unit) != 0)) {
    whole += unit;
    if (whole == 0) {
      return Extended::FromBits(
          static_cast<std::uint16_t>(SignField(value.negative()) | (exponent + 1)), kLeading);
    }
  }
  return Extended::FromBits(value.signAndExponent(), whole);
}

std::int64_t ToInt64(const Extended& value) {
  constexpr std::int64_t kIndefinite = std::numeric_limits<std::int64_t>::min();
  const IntegerPart part = RoundedMagnitude(value);
  if (!part.valid || part.overflow) return kIndefinite;
  // 2^63 itself fits only as the most negative integer.
  const std::uint64_t limit = std::uint64_t{1} << 63;
  if (part.magnitude > limit - (value.negative() ? 0 : 1)) return kIndefinite;
  return static_cast<std::int64_t>(value.negative() ? 0 - part.magnitude : part.magnitude);
}

}  // namespace telgen
