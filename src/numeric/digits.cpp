#include "numeric/digits.h"

#include <array>
#include <bit>
#include <cstring>

namespace telgen {
namespace {

// 10^17, the least scaled integer, and ten.
constexpr Extended kLowestScaled =
    Extended::FromInt64(static_cast<std::int64_t>(kIntegerPowersOfTen[kScaledDigits - 1]));
constexpr Extended kTen = Extended::FromInt64(10);
constexpr std::int16_t kBigStep = 4096;

// 10^0 to 10^18, exact: every power of kIntegerPowersOfTen that a 64-bit
// signed integer holds. Every power up to 10^27 that the table builds is
// exact, so for these counts the built power is this value and the products
// can be skipped. A larger count starts from the power of its low three bits.
constexpr std::uint32_t kExactCount = 18;
constexpr auto kExactPowers = [] {
  std::array<Extended, kExactCount + 1> powers{};
  for (std::size_t i = 0; i < powers.size(); ++i) {
    powers[i] = Extended::FromInt64(static_cast<std::int64_t>(kIntegerPowersOfTen[i]));
  }
  return powers;
}();

// The eight decimal digits of x < 10^8 as ASCII bytes, the most significant
// in the lowest byte: split into halves of four, then pairs, then digits, all
// lanes at once, each division by a multiplication that is exact in range.
constexpr std::uint64_t EightDigits(std::uint32_t x) {
  std::uint64_t v = (x / 10000) | (std::uint64_t{x % 10000} << 32);
  std::uint64_t q = ((v * 10486) >> 20) & 0x0000007F0000007Fu;  // ÷ 100 for below 10^4
  v = q | ((v - q * 100) << 16);
  q = ((v * 103) >> 10) & 0x000F000F000F000Fu;  // ÷ 10 for below 100
  v = q | ((v - q * 10) << 8);
  return v + 0x3030303030303030u;
}

// The eight digit bytes of a group in address order on any host: the group
// holds its first digit in its lowest byte, which a big-endian host stores
// last.
void StoreGroup(char* out, std::uint64_t group) {
  static_assert(std::endian::native == std::endian::little ||
                std::endian::native == std::endian::big);
  if constexpr (std::endian::native == std::endian::big) {
    group = (group >> 32) | (group << 32);
    group = ((group & 0xFFFF0000FFFF0000u) >> 16) | ((group & 0x0000FFFF0000FFFFu) << 16);
    group = ((group & 0xFF00FF00FF00FF00u) >> 8) | ((group & 0x00FF00FF00FF00FFu) << 8);
  }
  std::memcpy(out, &group, 8);
}

// Writes the first `count` (1 to 18) digits of `scaled`, 10^17 <= scaled <
// 10^18: two leading digits, then two groups of eight, rather than eighteen
// divisions.
void WriteLeadingDigits(std::uint64_t scaled, int count, char* out) {
  const auto top = static_cast<std::uint32_t>(scaled / 10000000000000000);  // 10 to 99
  const std::uint64_t rest = scaled % 10000000000000000;
  const std::uint64_t groups[2] = {EightDigits(static_cast<std::uint32_t>(rest / 100000000)),
                                   EightDigits(static_cast<std::uint32_t>(rest % 100000000))};
  out[0] = static_cast<char>('0' + top / 10);
  // GenerateDigits asks for at least two, its kept digit and the guard (branch
  // unreachable from it); one digit stays allowed.
  if (count == 1) return;  // GCOVR_EXCL_BR_LINE
  out[1] = static_cast<char>('0' + top % 10);
  int written = 2;
  for (const std::uint64_t group : groups) {
    const int left = count - written;
    if (left >= 8) {
      StoreGroup(out + written, group);
      written += 8;
    } else {
      for (int i = 0; i < left; ++i) out[written + i] = static_cast<char>(group >> (8 * i));
      return;
    }
  }
}

DigitResult FixedDigits(char digit, int digitCount, char* buffer, std::int32_t pointPosition,
                        bool negative) {
  for (int i = 0; i < digitCount; ++i) buffer[i] = digit;
  buffer[digitCount > 0 ? digitCount : 0] = '\0';
  return {pointPosition, negative};
}

Extended RoundedScale(const Extended& magnitude, std::int32_t decimalExponent) {
  return RoundToIntegral(
      ScaleByPowerOfTen(magnitude, static_cast<std::int16_t>(kScaledDigits - 1 - decimalExponent)));
}

// The magnitude as an integer of kScaledDigits (18) digits times
// 10^(decimalExponent − 17), correcting the estimate of that exponent: scaled
// by 10^(17 − decimalExponent) and rounded, scaled again from the magnitude
// when the estimate came out one too high (far below 1), divided by ten once
// when it came out one too low.
std::uint64_t ScaledInteger(const Extended& magnitude, std::int32_t& decimalExponent) {
  Extended y = RoundedScale(magnitude, decimalExponent);
  if (IsLess(y, kLowestScaled)) {
    --decimalExponent;
    y = RoundedScale(magnitude, decimalExponent);
  }
  if (!IsLess(y, kPowerOfTenTable.bound)) {
    y = Divide(y, kTen);
    ++decimalExponent;
  }
  return static_cast<std::uint64_t>(ToInt64(y));
}

// The same for a whole number below 10^18, every number the generator
// formats, in integer arithmetic. Each extended step is exact there: the
// estimate is never too high for a binary exponent >= 0, the product is an
// integer below 10^19 < 2^64, and when it reaches 10^18 it ends in a zero, so
// the division by ten is exact too. False for any other value.
bool WholeScaledInteger(const Extended& value, std::int32_t& decimalExponent,
                        std::uint64_t& scaled) {
  const std::uint64_t whole = WholeMagnitude(value);
  if (whole == 0 || whole >= kIntegerPowersOfTen[kScaledDigits]) return false;
  scaled =
      whole * kIntegerPowersOfTen[static_cast<std::size_t>(kScaledDigits - 1 - decimalExponent)];
  if (scaled >= kIntegerPowersOfTen[kScaledDigits]) {
    scaled /= 10;
    ++decimalExponent;
  }
  return true;
}

}  // namespace

Extended ScaleByPowerOfTen(const Extended& value, std::int16_t count) {
  const Extended& bigStep = kPowerOfTenTable.large[9];
  Extended v = value;
  std::int32_t remaining = count;
  while (remaining > kBigStep) {
    v = Multiply(v, bigStep);
    remaining -= kBigStep;
  }
  while (remaining < -kBigStep) {
    v = Divide(v, bigStep);
    remaining += kBigStep;
  }
  if (remaining == 0) return v;
  const auto exponent = static_cast<std::uint32_t>(remaining < 0 ? -remaining : remaining);
  Extended power;
  if (exponent <= kExactCount) {
    power = kExactPowers[exponent];
  } else {
    power = kExactPowers[exponent & 7];
    for (std::uint32_t bits = exponent >> 3, i = 0; bits != 0; bits >>= 1, ++i) {
      if ((bits & 1) != 0) power = Multiply(power, kPowerOfTenTable.large[i]);
    }
  }
  return remaining > 0 ? Multiply(v, power) : Divide(v, power);
}

DigitResult GenerateDigits(const Extended& value, int digitCount, char* buffer) {
  const bool negative = value.negative();
  switch (Classify(value)) {
    case ExtendedClass::Infinity:
      return FixedDigits('9', digitCount, buffer, 999, negative);
    case ExtendedClass::Normal:
      break;
    default:  // zero, denormals, NaNs, unsupported encodings
      return FixedDigits('0', digitCount, buffer, 1, negative);
  }
  // The decimal exponent of the leading digit, estimated from the binary
  // exponent and corrected with the 18-digit scaled integer:
  // 2500 has the binary exponent 11, the estimate 3, the scaled integer
  // 250000000000000000 (2500 × 10^(17 − 3)) and the point after 3 + 1 digits.
  const std::int32_t binaryExponent = std::int32_t{value.exponentField()} - Extended::kExponentBias;
  std::int32_t decimalExponent = DecimalExponentEstimate(binaryExponent);
  std::uint64_t scaled = 0;
  if (!WholeScaledInteger(value, decimalExponent, scaled)) {
    scaled = ScaledInteger(Abs(value), decimalExponent);
  }
  if (digitCount < 1) return FixedDigits('0', 0, buffer, decimalExponent + 1, negative);
  // The kept digits and the guard go straight into the buffer; the guard
  // takes the place of the zero byte. Past the 18 digits of the scaled
  // integer only zeros follow.
  const int written = digitCount < kScaledDigits ? digitCount + 1 : kScaledDigits;
  WriteLeadingDigits(scaled, written, buffer);
  for (int i = written; i < digitCount; ++i) buffer[i] = '0';
  const char guard = digitCount < kScaledDigits ? buffer[digitCount] : '0';
  buffer[digitCount] = '\0';

  // Round on the guard digit alone: a 5 is a tie whatever follows it.
  const bool lastOdd = ((buffer[digitCount - 1] - '0') & 1) != 0;
  if (guard > '5' || (guard == '5' && lastOdd)) {
    int i = digitCount - 1;
    while (i >= 0 && buffer[i] == '9') buffer[i--] = '0';
    if (i < 0) {
      buffer[0] = '1';
      ++decimalExponent;
    } else {
      ++buffer[i];
    }
  }
  return {decimalExponent + 1, negative};
}

}  // namespace telgen
