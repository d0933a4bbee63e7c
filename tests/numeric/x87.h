// The host's 80-bit unit as the oracle of the software arithmetic: values
// move between Extended and long double by their bytes, and each operation is
// the x87 instruction itself. Test code only.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "numeric/extended.h"
#include "platform/processor.h"

#if LDBL_MANT_DIG == 64 && (defined(__x86_64__) || defined(__i386__))
#define TELGEN_HAVE_X87 1

namespace telgen::x87 {

static_assert(sizeof(long double) >= 10);

inline constexpr std::uint16_t kNearest = 0x133F;  // 64-bit precision, to nearest
inline constexpr std::uint16_t kDown = 0x173F;     // 64-bit precision, towards −∞

inline void UseNearest() {
  win32::LoadFloatingPointControlWord(kNearest);
}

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

inline std::int64_t StoreInt64(const Extended& a, std::uint16_t controlWord) {
  long double x = ToHost(a);
  std::int64_t result;
  win32::LoadFloatingPointControlWord(controlWord);
  __asm__ volatile("fistpll %0" : "=m"(result) : "t"(x) : "st");
  UseNearest();
  return result;
}

inline std::int32_t StoreInt32(const Extended& a, std::uint16_t controlWord) {
  long double x = ToHost(a);
  std::int32_t result;
  win32::LoadFloatingPointControlWord(controlWord);
  __asm__ volatile("fistpl %0" : "=m"(result) : "t"(x) : "st");
  UseNearest();
  return result;
}

inline Ordering Compare(const Extended& a, const Extended& b) {
  volatile long double x = ToHost(a), y = ToHost(b);
  if (x < y) return Ordering::Less;
  if (x > y) return Ordering::Greater;
  if (x == y) return Ordering::Equal;
  return Ordering::Unordered;
}

}  // namespace telgen::x87

#endif
