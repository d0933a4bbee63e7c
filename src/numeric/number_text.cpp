#include "numeric/number_text.h"

#include <array>
#include <cstring>
#include <utility>

#include "numeric/digits.h"

namespace telgen {
namespace {

// Appends the decimal digits of a positive exponent, without leading zeros.
char* WriteExponent(char* out, std::int32_t exponent) {
  char reversed[10];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + exponent % 10);
    exponent /= 10;
  } while (exponent != 0);
  while (count > 0) *out++ = reversed[--count];
  return out;
}

char* Fill(char* out, char c, std::int32_t count) {
  std::memset(out, c, static_cast<std::size_t>(count));
  return out + count;
}

char* Copy(char* out, const char* from, std::int32_t count) {
  std::memcpy(out, from, static_cast<std::size_t>(count));
  return out + count;
}

// A whole number of at most `digitCount` digits needs no rounding and is never
// written with an exponent: its text is the sign and its digits, written
// straight from the integer.
struct WholeNumber {
  std::uint64_t magnitude;
  std::int32_t digits;  // 0: the value is not such a number
};

// "00" to "99", for two digits at a time.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The number of decimal digits of m > 0 of `bitWidth` bits: the decimal
// exponent of 2^bitWidth gives that count or one less.
std::int32_t DecimalDigits(std::uint64_t m, std::int32_t bitWidth) {
  const auto estimate = static_cast<std::size_t>(DecimalExponentEstimate(bitWidth));
  return static_cast<std::int32_t>(estimate + (m >= kIntegerPowersOfTen[estimate] ? 1 : 0));
}

WholeNumber AsWholeNumber(const Extended& value, int digitCount) {
  if (IsZero(value)) return {0, 1};
  const std::uint64_t magnitude = WholeMagnitude(value);
  if (magnitude == 0) return {0, 0};
  // A normal value's leading bit is at its binary exponent.
  const std::int32_t bitWidth = std::int32_t{value.exponentField()} - Extended::kExponentBias + 1;
  const std::int32_t digits = DecimalDigits(magnitude, bitWidth);
  // Past the digits the digit generation keeps, the general path rounds.
  if (digits > digitCount || digits > kScaledDigits) return {0, 0};
  return {magnitude, digits};
}

// Writes the digits of `rest` > 0 so that they end at `end`, from the last
// two up.
template <class Word>
void WriteDigitsBefore(char* end, Word rest) {
  char* p = end;
  while (rest >= 100) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[2 * static_cast<std::size_t>(rest % 100)], 2);
    rest /= 100;
  }
  if (rest >= 10) {
    std::memcpy(p - 2, &kDigitPairs[2 * static_cast<std::size_t>(rest)], 2);
  } else {
    p[-1] = static_cast<char>('0' + rest);
  }
}

// Writes the sign and the digits; returns the end. A magnitude that fits 32
// bits is divided in 32-bit words, whose division by 100 is a shorter
// multiplication than a 64-bit one.
char* WriteWholeNumber(char* out, bool negative, WholeNumber number) {
  out[0] = negative ? '-' : ' ';
  char* const end = out + 1 + number.digits;
  if (number.magnitude <= UINT32_MAX) {
    WriteDigitsBefore(end, static_cast<std::uint32_t>(number.magnitude));
  } else {
    WriteDigitsBefore(end, number.magnitude);
  }
  return end;
}

// The significant digits with the point where the exponent of the last one
// puts it: that many zeros behind them, or that many places behind the point,
// the digits led by zeros where they are fewer than the places.
char* WriteDecimalForm(char* out, const char* digits, std::int32_t significant,
                       std::int32_t lastExponent) {
  if (lastExponent >= 0) {
    out = Copy(out, digits, significant);
    return Fill(out, '0', lastExponent);
  }
  const std::int32_t places = -lastExponent;  // after the point
  if (significant > places) {
    out = Copy(out, digits, significant - places);
    *out++ = '.';
    return Copy(out, digits + (significant - places), places);
  }
  *out++ = '.';
  out = Fill(out, '0', places - significant);
  return Copy(out, digits, significant);
}

// The first digit, the point and the others where there are others, then "E",
// the exponent's sign and its digits.
char* WriteExponentForm(char* out, const char* digits, std::int32_t significant, char sign,
                        std::int32_t exponent) {
  *out++ = digits[0];
  if (significant > 1) {
    *out++ = '.';
    out = Copy(out, digits + 1, significant - 1);
  }
  *out++ = 'E';
  *out++ = sign;
  return WriteExponent(out, exponent);
}

}  // namespace

TrimmedDigits TrimDigits(const Extended& value, int digitCount, char* buffer) {
  const DigitResult result = GenerateDigits(value, digitCount, buffer + 1);
  buffer[0] = result.negative ? '-' : ' ';
  const char* digits = buffer + 1;
  int zeros = 0;
  while (zeros < digitCount && digits[digitCount - 1 - zeros] == '0') ++zeros;
  if (zeros == digitCount) return {1, 0};
  const std::int32_t significant = digitCount - zeros;
  return {significant, result.pointPosition - significant};
}

std::int32_t LayOutNumber(const Extended& value, int digitCount, char (&workArea)[kWorkAreaSize]) {
  const int precision = digitCount < 1                ? 1
                        : digitCount > kMaxDigitCount ? kMaxDigitCount
                                                      : digitCount;
  if (const WholeNumber whole = AsWholeNumber(value, precision); whole.digits != 0) {
    return static_cast<std::int32_t>(WriteWholeNumber(workArea, value.negative(), whole) -
                                     workArea);
  }
  char buffer[kMaxDigitCount + 2];
  const TrimmedDigits trimmed = TrimDigits(value, precision, buffer);
  const char* digits = buffer + 1;
  const std::int32_t significant = trimmed.significantDigits;
  const std::int32_t lastExponent = trimmed.lastDigitExponent;

  // 123.456 is the significant digits 123456 with the last at 10^-3: six
  // digits, three of them after the point. The exponent form is taken once
  // the digits and the zeros behind them, or the places after the point,
  // would be more than the precision: 10^15 is the digit 1 at 10^15, 16
  // digits with its zeros, and comes out as 1E+15.
  char* out = workArea;
  *out++ = buffer[0];
  if (lastExponent > 0 && significant + lastExponent > precision) {
    out = WriteExponentForm(out, digits, significant, '+', significant + lastExponent - 1);
  } else if (lastExponent < 0 && -lastExponent > precision) {
    out = WriteExponentForm(out, digits, significant, '-', -lastExponent - significant + 1);
  } else {
    out = WriteDecimalForm(out, digits, significant, lastExponent);
  }
  return static_cast<std::int32_t>(out - workArea);
}

namespace {

// Any number but a whole one, laid out apart from the whole numbers' path,
// which the record loop takes inline.
[[gnu::noinline]] std::int32_t LayOutOtherNumber(const Extended& value,
                                                 char (&workArea)[kWorkAreaSize]) {
  return LayOutNumber(value, kNumberDigitCount, workArea);
}

}  // namespace

TextValue FormatNumber(const Extended& value, ErrorSlot& slot) {
  const WholeNumber whole = AsWholeNumber(value, kNumberDigitCount);
  if (whole.digits == 0) {
    // Laid out in the work area, then copied.
    char workArea[kWorkAreaSize];
    const std::int32_t length = LayOutOtherNumber(value, workArea);
    Result<TextValue> made = AllocateText(length);
    if (!made.failed()) std::memcpy(made.value.data(), workArea, static_cast<std::size_t>(length));
    RecordError(slot, made.outcome);
    return std::move(made.value);
  }
  // A whole number is written straight into its text.
  Result<TextValue> made = AllocateText(whole.digits + 1);
  if (!made.failed()) WriteWholeNumber(made.value.data(), value.negative(), whole);
  RecordError(slot, made.outcome);
  return std::move(made.value);
}

}  // namespace telgen
