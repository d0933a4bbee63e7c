#include "numeric/number_text.h"

#include <cstring>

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

}  // namespace

TrimmedDigits TrimDigits(const Extended& value, int digitCount, char* buffer) {
  const DigitResult result = GenerateDigits(value, digitCount, buffer + 1);
  buffer[0] = result.negative ? '-' : ' ';
  const char* digits = buffer + 1;
  int zeros = 0;
  while (zeros < digitCount && digits[digitCount - 1 - zeros] == '0') ++zeros;
  if (zeros == digitCount) return {1, 0};
  const std::int32_t count = digitCount - zeros;
  return {count, result.pointPosition - count};
}

std::int32_t LayOutNumber(const Extended& value, int digitCount, char (&workArea)[kWorkAreaSize]) {
  const int n = digitCount < 1 ? 1 : digitCount > kMaxDigitCount ? kMaxDigitCount : digitCount;
  char buffer[kMaxDigitCount + 2];
  const TrimmedDigits trimmed = TrimDigits(value, n, buffer);
  const char* digits = buffer + 1;
  const std::int32_t j = trimmed.count;
  const std::int32_t e = trimmed.exponent;

  char* out = workArea;
  *out++ = buffer[0];
  char exponentSign = 0;
  std::int32_t exponent = 0;
  if (e == 0) {
    out = Copy(out, digits, j);
  } else if (e > 0) {
    if (j + e <= n) {
      out = Copy(out, digits, j);
      out = Fill(out, '0', e);
    } else {
      exponentSign = '+';
      exponent = j + e - 1;
    }
  } else {
    const std::int32_t f = -e;
    if (f > n) {
      exponentSign = '-';
      exponent = f - j + 1;
    } else if (j > f) {
      out = Copy(out, digits, j - f);
      *out++ = '.';
      out = Copy(out, digits + (j - f), f);
    } else {
      *out++ = '.';
      out = Fill(out, '0', f - j);
      out = Copy(out, digits, j);
    }
  }
  if (exponentSign != 0) {
    *out++ = digits[0];
    if (j > 1) {
      *out++ = '.';
      out = Copy(out, digits + 1, j - 1);
    }
    *out++ = 'E';
    *out++ = exponentSign;
    out = WriteExponent(out, exponent);
  }
  return static_cast<std::int32_t>(out - workArea);
}

TextResult FormatNumber(const Extended& value, ErrorSlot& slot) {
  char workArea[kWorkAreaSize];
  const std::int32_t length = LayOutNumber(value, kNumberDigitCount, workArea);
  TextResult result = AllocateText(length);
  if (result.failed) {
    RecordError(slot, err::MemoryExhausted);
    return result;
  }
  std::memcpy(result.text.data(), workArea, static_cast<std::size_t>(length));
  return result;
}

}  // namespace telgen
