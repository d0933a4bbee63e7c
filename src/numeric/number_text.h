// The decimal text of a number: a sign character (a blank, or "-" when the
// sign bit is set), then the value rounded to 15 significant digits with its
// trailing zeros dropped, as a whole number, a decimal fraction or in
// exponent notation.
#pragma once

#include <cstdint>

#include "numeric/extended.h"
#include "runtime/errors.h"
#include "runtime/text.h"

namespace telgen {

inline constexpr int kNumberDigitCount = 15;
// The longest text is the sign, the digits, a point, "E", an exponent sign and
// four exponent digits; the work area holds it for up to 24 digits.
inline constexpr int kWorkAreaSize = 32;
inline constexpr int kMaxDigitCount = kWorkAreaSize - 8;

// The magnitude is the significant digits, read as a whole number, times
// 10^lastDigitExponent.
struct TrimmedDigits {
  std::int32_t significantDigits;  // how many: 1 to digitCount
  std::int32_t lastDigitExponent;  // the power of ten of the last of them
};

// Fills `buffer` with the sign byte, `digitCount` digits and a zero byte (it
// must hold digitCount + 2 bytes, digitCount from 1 to kMaxDigitCount), and
// counts the digits that remain without trailing zeros. All '0' digits count
// as the single digit '0' with exponent 0.
TrimmedDigits TrimDigits(const Extended& value, int digitCount, char* buffer);

// Writes the text of `value` with `digitCount` significant digits (taken
// into 1 to kMaxDigitCount) into the work area and returns its length.
std::int32_t LayOutNumber(const Extended& value, int digitCount, char (&workArea)[kWorkAreaSize]);

// A new text of exactly the number's length, never empty: a statement's
// conversion. When it cannot be allocated, records run-time error 7 in `slot`
// and gives the empty text.
TextValue FormatNumber(const Extended& value, ErrorSlot& slot);

}  // namespace telgen
