// The host's 80-bit unit as the oracle of the software arithmetic: values
// move between Extended and long double by their bytes, and each operation is
// the x87 instruction itself. Test code only.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>
#include <string>

#include "numeric/digits.h"
#include "numeric/extended.h"
#include "platform/processor.h"

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
// The rest of this header and RunAgainstX87 exist only where this is defined.
#define TELGEN_HAVE_X87 1

namespace telgen::x87 {

static_assert(sizeof(long double) >= 10);

// The low six bits mask the exceptions, so an invalid operand gives a default result and no trap.
// The two words differ only in the rounding field.
inline constexpr std::uint16_t kNearest = 0x133F;  // 64-bit precision, to nearest
inline constexpr std::uint16_t kDown = 0x173F;     // 64-bit precision, towards −∞

inline void UseNearest() {
  host::LoadFloatingPointControlWord(kNearest);
}

// Copies the bits and converts no value, so NaN payloads and unnormals arrive unchanged. The
// significand takes bytes 0 to 7, little-endian, then sign and exponent bytes 8 and 9; the rest is
// padding.
inline long double ToHost(const Extended& value) {
  unsigned char bytes[sizeof(long double)] = {};
  const std::uint64_t significand = value.significand();
  const std::uint16_t signAndExponent = value.signAndExponent();
  std::memcpy(bytes, &significand, 8);
  std::memcpy(bytes + 8, &signAndExponent, 2);
  long double host;
  std::memcpy(&host, bytes, sizeof host);
  return host;
}

inline Extended FromHost(long double host) {
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &host, sizeof host);
  std::uint64_t significand;
  std::uint16_t signAndExponent;
  std::memcpy(&significand, bytes, 8);
  std::memcpy(&signAndExponent, bytes + 8, 2);
  return Extended::FromBits(signAndExponent, significand);
}

// The operations, each kept out of the compiler's sight so that nothing is
// folded at compile time.
inline Extended Add(const Extended& a, const Extended& b) {
  volatile long double x = ToHost(a), y = ToHost(b);
  return FromHost(x + y);
}
inline Extended Subtract(const Extended& a, const Extended& b) {
  volatile long double x = ToHost(a), y = ToHost(b);
  return FromHost(x - y);
}
inline Extended Multiply(const Extended& a, const Extended& b) {
  volatile long double x = ToHost(a), y = ToHost(b);
  return FromHost(x * y);
}
inline Extended Divide(const Extended& a, const Extended& b) {
  volatile long double x = ToHost(a), y = ToHost(b);
  return FromHost(x / y);
}

inline Extended RoundToIntegral(const Extended& a) {
  long double x = ToHost(a);
  // frndint follows the rounding field of the control word in force: to nearest, 2.5 gives 2 and
  // 3.5 gives 4.
  __asm__ volatile("frndint" : "+t"(x));
  return FromHost(x);
}

inline Extended ScaleByPowerOfTwo(const Extended& a, std::int32_t power) {
  long double x = ToHost(a);
  const long double n = power;
  __asm__ volatile("fscale" : "+t"(x) : "u"(n));
  return FromHost(x);
}

inline Extended FromInt64(std::int64_t value) {
  volatile std::int64_t v = value;
  return FromHost(static_cast<long double>(v));
}

// Converts by fistp under the given rounding: 2.5 gives 2 with kNearest, -0.5 gives -1 with kDown.
// A NaN or a value outside 64 bits gives the unit's integer indefinite, the lowest int64.
inline std::int64_t StoreInt64(const Extended& a, std::uint16_t controlWord) {
  long double x = ToHost(a);
  std::int64_t result;
  host::LoadFloatingPointControlWord(controlWord);
  // The instruction pops its operand; the st clobber tells the compiler so, and without it the
  // register stack would be tracked wrongly.
  __asm__ volatile("fistpll %0" : "=m"(result) : "t"(x) : "st");
  // The word in force on entry is not put back: after a store the unit rounds to nearest.
  UseNearest();
  return result;
}

inline std::int32_t StoreInt32(const Extended& a, std::uint16_t controlWord) {
  long double x = ToHost(a);
  std::int32_t result;
  host::LoadFloatingPointControlWord(controlWord);
  __asm__ volatile("fistpl %0" : "=m"(result) : "t"(x) : "st");
  UseNearest();
  return result;
}

inline Ordering Compare(const Extended& a, const Extended& b) {
  volatile long double x = ToHost(a), y = ToHost(b);
  // A NaN fails all three tests and so falls through to Unordered.
  if (x < y) return Ordering::Less;
  if (x > y) return Ordering::Greater;
  if (x == y) return Ordering::Equal;
  return Ordering::Unordered;
}

// The digits of GenerateDigits computed over the x87 unit, digit by digit
// with plain division by ten.
inline long double RoundHost(long double x) {
  __asm__ volatile("frndint" : "+t"(x));
  return x;
}

// Gives v times 10^n. Long double ends below 10^4933, and the smallest normal value asks for n =
// 4949, so a factor of 10^4096 is taken off first.
inline long double ScaleHost(long double v, int n) {
  const long double big = ToHost(kPowerOfTenTable.large[9]);
  while (n > 4096) {
    v *= big;
    n -= 4096;
  }
  while (n < -4096) {
    v /= big;
    n += 4096;
  }
  if (n == 0) return v;
  const int m = n < 0 ? -n : n;
  // The remainder by 8 picks a small power and the bits of m / 8 the large ones: m = 29 gives
  // 10^5, then 10^8 and 10^16 for the bits of 3.
  long double p = static_cast<long double>(kIntegerPowersOfTen[static_cast<std::size_t>(m % 8)]);
  for (int i = 0; i < 10; ++i) {
    if (((m / 8) >> i) & 1) p *= ToHost(kPowerOfTenTable.large[i]);
  }
  return n > 0 ? v * p : v / p;
}

// Scales a normal value to an integer of 18 digits, then rounds those in decimal to `count`
// digits. The result reads as 0.digits times 10^pointPosition, so 1 has position 1.
inline DigitResult Digits(const Extended& value, int count, std::string& digits) {
  const int e = value.exponentField();
  const std::uint64_t s = value.significand();
  const bool normal = e != 0 && e != 0x7FFF && (s >> 63) != 0;
  if (e == 0x7FFF && s == Extended::kLeadingBit) {
    digits.assign(static_cast<std::size_t>(count), '9');
    return {999, value.negative()};
  }
  if (!normal) {
    digits.assign(static_cast<std::size_t>(count), '0');
    return {1, value.negative()};
  }
  const long double magnitude = ToHost(Abs(value));
  // 19728 / 65536 is just under log10 2, and the significand is ignored, so k can be one off
  // either way; the two tests below correct it.
  int k = ((e - 16383) * 19728) >> 16;
  long double y = RoundHost(ScaleHost(magnitude, 17 - k));
  if (y < 1e17L) {
    --k;
    y = RoundHost(ScaleHost(magnitude, 17 - k));
  }
  // Ten has k = 0 and y = 10^18, which becomes 10^17 with k = 1. Coming last, this also catches a
  // rescaled y that rounds up to 10^18.
  if (y >= 1e18L) {
    y /= 10;
    ++k;
  }
  auto big = static_cast<std::uint64_t>(StoreInt64(FromHost(y), kNearest));
  std::string all;
  while (big != 0) {
    all.insert(all.begin(), static_cast<char>('0' + big % 10));
    big /= 10;
  }
  if (all.size() != 18) {  // no 18 digits to round: a fault of this oracle
    digits = "(" + all + ": not 18 digits)";
    return {k + 1, value.negative()};
  }
  const auto n = static_cast<std::size_t>(count);
  if (n >= all.size()) {
    digits = all + std::string(n - all.size(), '0');
    return {k + 1, value.negative()};
  }
  digits = all.substr(0, n);
  const char guard = all[n];
  // Only the guard digit decides, not those after it: to two digits 125... stays 12, and 135...
  // becomes 14.
  if (guard > '5' || (guard == '5' && (digits[n - 1] - '0') % 2 == 1)) {
    std::size_t i = n;
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    // All digits were nines and are now zeros: 999 rounded up becomes 100, one place higher.
    if (i == 0) {
      digits[0] = '1';
      ++k;
    } else {
      ++digits[i - 1];
    }
  }
  return {k + 1, value.negative()};
}

// The 15-digit text of `value` over those digits.
inline std::string Text(const Extended& value) {
  constexpr int precision = 15;
  std::string digits;
  const int point = Digits(value, precision, digits).pointPosition;
  std::string text(1, value.negative() ? '-' : ' ');
  const std::size_t last = digits.find_last_not_of('0');
  const std::string kept = last == std::string::npos ? "0" : digits.substr(0, last + 1);
  const int significant = static_cast<int>(kept.size());
  // The power of ten of the last kept digit: 1.5 keeps 15 with point 1, so -1; 1500 has point 4,
  // so 2.
  const int lastExponent = last == std::string::npos ? 0 : point - significant;
  auto exponentForm = [&](char sign, int exponent) {
    text += kept[0];
    if (significant > 1) {
      text += '.';
      text.append(kept, 1);
    }
    text += 'E';
    text += sign;
    text += std::to_string(exponent);
  };
  if (lastExponent >= 0) {
    // Plain form holds up to 15 digits: 10^14 is written out, 10^15 becomes 1E+15.
    if (significant + lastExponent <= precision) {
      text += kept;
      text.append(static_cast<std::size_t>(lastExponent), '0');
    } else {
      exponentForm('+', significant + lastExponent - 1);
    }
  } else {
    const int places = -lastExponent;
    if (places > precision) {
      exponentForm('-', places - significant + 1);
    } else if (significant > places) {
      text.append(kept, 0, static_cast<std::size_t>(significant - places));
      text += '.';
      text.append(kept, static_cast<std::size_t>(significant - places));
    } else {
      // No zero stands before the point: 0.05 has two places and one digit, giving .05.
      text += '.';
      text.append(static_cast<std::size_t>(places - significant), '0');
      text += kept;
    }
  }
  return text;
}

// The operations above under the names of the sample streams (streams.h).
struct Arithmetic {
  // The x87:: is needed: a plain Add here would name this member and call itself.
  static Extended Add(const Extended& a, const Extended& b) { return x87::Add(a, b); }
  static Extended Subtract(const Extended& a, const Extended& b) { return x87::Subtract(a, b); }
  static Extended Multiply(const Extended& a, const Extended& b) { return x87::Multiply(a, b); }
  static Extended Divide(const Extended& a, const Extended& b) { return x87::Divide(a, b); }
  static Extended ScaleByPowerOfTwo(const Extended& a, std::int32_t power) {
    return x87::ScaleByPowerOfTwo(a, power);
  }
  static Extended RoundToIntegral(const Extended& a) { return x87::RoundToIntegral(a); }
  static std::int64_t ToInt64(const Extended& a) { return StoreInt64(a, kNearest); }
  static std::int32_t ToInt32(const Extended& a) { return StoreInt32(a, kNearest); }
  static std::int64_t FloorToInt64(const Extended& a) { return StoreInt64(a, kDown); }
  static std::int32_t FloorToInt32(const Extended& a) { return StoreInt32(a, kDown); }
  static Extended FromInt64(std::int64_t v) { return x87::FromInt64(v); }
  static Extended FromInt32(std::int32_t v) { return x87::FromInt64(v); }
  static Extended FromInt16(std::int16_t v) { return x87::FromInt64(v); }
  static Ordering Compare(const Extended& a, const Extended& b) { return x87::Compare(a, b); }
  static DigitResult Digits(const Extended& a, int count, std::string& digits) {
    return x87::Digits(a, count, digits);
  }
  static std::string Text(const Extended& a) { return x87::Text(a); }
};

}  // namespace telgen::x87

#endif
