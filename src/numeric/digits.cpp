#include "numeric/digits.h"

#include <cstring>

namespace telgen {
namespace {

constexpr int kDigitsOfN = 18;
constexpr std::int64_t kLowestN = 100000000000000000;  // 10^17
constexpr std::int16_t kBigStep = 4096;

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Nine decimal digits of a value below 10^9, most significant first.
void WriteNineDigits(std::uint32_t value, char* out) {
  out[0] = static_cast<char>('0' + value / 100000000);
  value %= 100000000;
  const std::uint32_t pairs[4] = {value / 1000000, value / 10000 % 100, value / 100 % 100,
                                  value % 100};
  for (int i = 0; i < 4; ++i) std::memcpy(out + 1 + 2 * i, kPairs + 2 * pairs[i], 2);
}

// The 18 digits of n (10^17 <= n < 10^18), in two nine-digit halves.
void WriteDigitsOfN(std::uint64_t n, char* out) {
  WriteNineDigits(static_cast<std::uint32_t>(n / 1000000000), out);
  WriteNineDigits(static_cast<std::uint32_t>(n % 1000000000), out + 9);
}

DigitResult FixedDigits(char digit, int digitCount, char* buffer, std::int32_t pointPosition,
                        bool negative) {
  for (int i = 0; i < digitCount; ++i) buffer[i] = digit;
  buffer[digitCount > 0 ? digitCount : 0] = '\0';
  return {pointPosition, negative};
}

// The magnitude scaled to an integer of 18 digits, ten to the power of `k`.
Extended ScaledInteger(const Extended& magnitude, std::int32_t k) {
  return RoundToIntegral(ScaleByPowerOfTen(magnitude, static_cast<std::int16_t>(17 - k)));
}

}  // namespace

Extended ScaleByPowerOfTen(const Extended& value, std::int16_t count) {
  const Extended& bigStep = kPowerOfTenTable.large[9];
  Extended v = value;
  std::int32_t n = count;
  while (n > kBigStep) {
    v = Multiply(v, bigStep);
    n -= kBigStep;
  }
  while (n < -kBigStep) {
    v = Divide(v, bigStep);
    n += kBigStep;
  }
  if (n == 0) return v;
  const std::uint32_t m = static_cast<std::uint32_t>(n < 0 ? -n : n);
  Extended power = Extended::FromInt32(kPowerOfTenTable.small[m & 7]);
  for (std::uint32_t bits = m >> 3, i = 0; bits != 0; bits >>= 1, ++i) {
    if ((bits & 1) != 0) power = Multiply(power, kPowerOfTenTable.large[i]);
  }
  return n > 0 ? Multiply(v, power) : Divide(v, power);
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
  const Extended magnitude = Abs(value);

  // floor(e2 · log10 2), or one less, from the high half of e2 · 0x4D10.
  const std::int32_t e2 = std::int32_t{value.exponentField()} - Extended::kExponentBias;
  std::int32_t k = (e2 * 0x4D10) >> 16;
  Extended y = ScaledInteger(magnitude, k);
  if (IsLess(y, Extended::FromInt64(kLowestN))) {
    // Far below 1 the estimate can be one too high; scale again from the
    // magnitude so that the digits are those of the true value.
    --k;
    y = ScaledInteger(magnitude, k);
  }
  if (!IsLess(y, kPowerOfTenTable.bound)) {
    y = Divide(y, Extended::FromInt32(10));
    ++k;
  }
  char digits[kDigitsOfN];
  WriteDigitsOfN(static_cast<std::uint64_t>(ToInt64(y)), digits);

  if (digitCount < 1) return FixedDigits('0', 0, buffer, k + 1, negative);
  const int kept = digitCount < kDigitsOfN ? digitCount : kDigitsOfN;
  std::memcpy(buffer, digits, static_cast<std::size_t>(kept));
  for (int i = kept; i < digitCount; ++i) buffer[i] = '0';
  buffer[digitCount] = '\0';

  // Round on the guard digit alone: a 5 is a tie whatever follows it.
  const char guard = digitCount < kDigitsOfN ? digits[digitCount] : '0';
  const bool lastOdd = ((buffer[digitCount - 1] - '0') & 1) != 0;
  if (guard > '5' || (guard == '5' && lastOdd)) {
    int i = digitCount - 1;
    while (i >= 0 && buffer[i] == '9') buffer[i--] = '0';
    if (i < 0) {
      buffer[0] = '1';
      ++k;
    } else {
      ++buffer[i];
    }
  }
  return {k + 1, negative};
}

}  // namespace telgen
