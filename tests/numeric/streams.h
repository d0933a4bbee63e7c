// The sample streams of the numeric operations. Each stream draws its
// operands from a source of its own seed, in one order on every host (see
// samples.h), so that every host draws the same samples, and evaluates them
// with an arithmetic: the software one, or the host's x87 unit where there is
// one (x87.h). What the x87 unit gives for a stream is committed
// (reference.h); the software must give it on every host.
#pragma once

#include <array>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <ostream>
#include <string>

#include "numeric/digits.h"
#include "numeric/extended.h"
#include "numeric/extended_support.h"
#include "numeric/number_text.h"
#include "numeric/samples.h"

namespace telgen::streams {

enum class Stream : std::uint8_t {
  Add,
  Subtract,
  Multiply,
  Divide,
  ScaleByPowerOfTwo,
  RoundToIntegral,
  ToIntegers,
  FromIntegers,
  Compare,
  Digits,
  Text,
};

// In the order of Stream.
inline constexpr struct {
  const char* name;
  std::uint64_t seed;
} kStreamInfo[] = {
    {"add", 0x5EED0000u + 'a'},
    {"subtract", 0x5EED0000u + 's'},
    {"multiply", 0x5EED0000u + 'm'},
    {"divide", 0x5EED0000u + 'd'},
    {"scale", 0x5CA1E},
    {"round", 0x12D},
    {"to_integers", 0x1A7},
    {"from_integers", 0xF11D},
    {"compare", 0xC0},
    {"digits", 0xD161},
    {"text", 0xF0F0},
};
static_assert(std::size(kStreamInfo) == static_cast<std::size_t>(Stream::Text) + 1);

inline constexpr auto kStreams = [] {
  std::array<Stream, std::size(kStreamInfo)> streams{};
  for (std::size_t i = 0; i < streams.size(); ++i) streams[i] = static_cast<Stream>(i);
  return streams;
}();

inline const char* Name(Stream stream) {
  return kStreamInfo[static_cast<std::size_t>(stream)].name;
}
inline std::uint64_t Seed(Stream stream) {
  return kStreamInfo[static_cast<std::size_t>(stream)].seed;
}
inline void PrintTo(Stream stream, std::ostream* out) {
  *out << Name(stream);
}

struct Operands {
  Extended a;
  Extended b;
  std::int32_t count = 0;    // the power of two, or the digit count
  std::int64_t integer = 0;  // the integer converted
};

// What one sample gives: words of bits and, for digits and text, characters.
struct Outcome {
  std::array<std::uint64_t, 6> words{};
  std::string text;
  bool operator==(const Outcome&) const = default;
};

inline std::string Describe(const Outcome& outcome) {
  std::string text;
  for (const std::uint64_t word : outcome.words) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "%" PRIX64 " ", word);
    text += hex;
  }
  return text + "\"" + outcome.text + "\"";
}

inline void PrintTo(const Outcome& outcome, std::ostream* out) {
  *out << Describe(outcome);
}

// A value for the digits and the text: any, any exponent alike, short
// fractions around 1, and integers of 15 to 18 digits, where the guard digit
// matters.
inline Extended DrawNumber(Source& source) {
  switch (source.Below(4)) {
    case 0:
      return source.Any();
    case 1: {
      const bool negative = source.Negative();
      return source.Normal(negative, source.Between(1, 0x7FFE));
    }
    case 2: {
      const auto numerator = static_cast<std::int64_t>(source.Bits() >> source.Below(64));
      return Divide(Extended::FromInt64(numerator),
                    Extended::FromInt64(std::int64_t{1} << source.Below(20)));
    }
    default:
      return Extended::FromInt64(static_cast<std::int64_t>(source.Bits() % 1000000000000000000u));
  }
}

inline Operands Draw(Stream stream, Source& source) {
  Operands o;
  switch (stream) {
    case Stream::Add:
    case Stream::Subtract:
    case Stream::Multiply:
    case Stream::Divide: {
      const bool addition = stream == Stream::Add || stream == Stream::Subtract;
      const auto pair =
          addition ? source.ForAddition() : source.ForProduct(stream == Stream::Divide);
      o.a = pair.first;
      o.b = pair.second;
      // x − x, x ÷ x, and NaNs that differ only in their signs.
      if (source.Below(64) == 0) o.b = Negate(o.a);
      break;
    }
    case Stream::ScaleByPowerOfTwo: {
      o.a = source.Any();
      const std::int32_t e = o.a.exponentField();
      switch (source.Below(5)) {
        case 0:
          o.count = source.Between(-80, 80);
          break;
        case 1:  // into and across the denormal range
          o.count = 1 - e + source.Between(-70, 4);
          break;
        case 2:  // to the top and past it
          o.count = 0x7FFE - e + source.Between(-3, 3);
          break;
        case 3:
          o.count = source.Between(-40000, 40000);
          break;
        default:
          o.count = static_cast<std::int32_t>(source.Bits());
          break;
      }
      break;
    }
    case Stream::RoundToIntegral:
      o.a = source.Below(4) == 0 ? source.Any() : source.NearIntegral();
      break;
    case Stream::ToIntegers:
      o.a = source.Below(4) == 0 ? source.Any() : source.NearIntegral();
      // Around the limits of 32 bits as often as around those of 64.
      if (source.Below(2) == 0 && o.a.exponentField() > 32 + 2) {
        o.a = Extended::FromBits(static_cast<std::uint16_t>(o.a.signAndExponent() - 32),
                                 o.a.significand());
      }
      break;
    case Stream::FromIntegers: {
      const std::uint64_t magnitude = source.Bits() >> source.Below(64);
      o.integer = static_cast<std::int64_t>(source.Negative() ? 0 - magnitude : magnitude);
      break;
    }
    case Stream::Compare: {
      const auto pair = source.ForAddition();
      o.a = pair.first;
      o.b = pair.second;
      if (source.Below(8) == 0) o.b = o.a;
      if (source.Below(16) == 0) o.b = Negate(o.a);
      break;
    }
    case Stream::Digits:
      o.a = DrawNumber(source);
      o.count = source.Between(1, 20);
      break;
    case Stream::Text:
      o.a = DrawNumber(source);
      break;
  }
  return o;
}

// The operands as a failure message shows them.
inline std::string Describe(Stream stream, const Operands& o) {
  switch (stream) {
    case Stream::ScaleByPowerOfTwo:
    case Stream::Digits:
      return BitsText(o.a) + ", " + std::to_string(o.count);
    case Stream::FromIntegers:
      return std::to_string(o.integer);
    case Stream::RoundToIntegral:
    case Stream::ToIntegers:
    case Stream::Text:
      return BitsText(o.a);
    default:
      return BitsText(o.a) + ", " + BitsText(o.b);
  }
}

inline void Put(Outcome& out, std::size_t at, const Extended& v) {
  out.words[at] = v.signAndExponent();
  out.words[at + 1] = v.significand();
}

// Evaluates a sample with the arithmetic A, which offers the operations of
// extended.h, Digits (the digits of GenerateDigits, the point and the sign)
// and Text (FormatNumber's text).
template <typename A>
Outcome Evaluate(Stream stream, const Operands& o) {
  Outcome out;
  switch (stream) {
    case Stream::Add:
      Put(out, 0, A::Add(o.a, o.b));
      break;
    case Stream::Subtract:
      Put(out, 0, A::Subtract(o.a, o.b));
      break;
    case Stream::Multiply:
      Put(out, 0, A::Multiply(o.a, o.b));
      break;
    case Stream::Divide:
      Put(out, 0, A::Divide(o.a, o.b));
      break;
    case Stream::ScaleByPowerOfTwo:
      Put(out, 0, A::ScaleByPowerOfTwo(o.a, o.count));
      break;
    case Stream::RoundToIntegral:
      Put(out, 0, A::RoundToIntegral(o.a));
      break;
    case Stream::ToIntegers:
      out.words = {static_cast<std::uint64_t>(A::ToInt64(o.a)),
                   static_cast<std::uint64_t>(A::ToInt32(o.a)),
                   static_cast<std::uint64_t>(A::FloorToInt64(o.a)),
                   static_cast<std::uint64_t>(A::FloorToInt32(o.a))};
      break;
    case Stream::FromIntegers:
      Put(out, 0, A::FromInt64(o.integer));
      Put(out, 2, A::FromInt32(static_cast<std::int32_t>(o.integer)));
      Put(out, 4, A::FromInt16(static_cast<std::int16_t>(o.integer)));
      break;
    case Stream::Compare:
      out.words[0] = static_cast<std::uint64_t>(A::Compare(o.a, o.b));
      break;
    case Stream::Digits: {
      const DigitResult result = A::Digits(o.a, o.count, out.text);
      out.words[0] = static_cast<std::uint64_t>(result.pointPosition);
      out.words[1] = result.negative ? 1 : 0;
      break;
    }
    case Stream::Text:
      out.text = A::Text(o.a);
      break;
  }
  return out;
}

// The software arithmetic under test.
struct Software {
  static Extended Add(const Extended& a, const Extended& b) { return telgen::Add(a, b); }
  static Extended Subtract(const Extended& a, const Extended& b) { return telgen::Subtract(a, b); }
  static Extended Multiply(const Extended& a, const Extended& b) { return telgen::Multiply(a, b); }
  static Extended Divide(const Extended& a, const Extended& b) { return telgen::Divide(a, b); }
  static Extended ScaleByPowerOfTwo(const Extended& a, std::int32_t power) {
    return telgen::ScaleByPowerOfTwo(a, power);
  }
  static Extended RoundToIntegral(const Extended& a) { return telgen::RoundToIntegral(a); }
  static std::int64_t ToInt64(const Extended& a) { return telgen::ToInt64(a); }
  static std::int32_t ToInt32(const Extended& a) { return telgen::ToInt32(a); }
  static std::int64_t FloorToInt64(const Extended& a) { return telgen::FloorToInt64(a); }
  static std::int32_t FloorToInt32(const Extended& a) { return telgen::FloorToInt32(a); }
  static Extended FromInt64(std::int64_t v) { return Extended::FromInt64(v); }
  static Extended FromInt32(std::int32_t v) { return Extended::FromInt32(v); }
  static Extended FromInt16(std::int16_t v) { return Extended::FromInt16(v); }
  static Ordering Compare(const Extended& a, const Extended& b) { return telgen::Compare(a, b); }
  static DigitResult Digits(const Extended& a, int count, std::string& digits) {
    char buffer[32];
    const DigitResult result = GenerateDigits(a, count, buffer);
    digits = buffer;
    return result;
  }
  static std::string Text(const Extended& a) {
    ErrorSlot slot;
    const TextValue text = FormatNumber(a, slot);
    return slot.word != 0 ? "(no text)" : std::string(text.view());
  }
};

// FNV-1a over a stream's outcomes, each word least significant byte first,
// so that every host folds the same bytes.
class Digest {
 public:
  void Add(const Outcome& outcome) {
    for (const std::uint64_t word : outcome.words) {
      for (int i = 0; i < 8; ++i) Byte(static_cast<unsigned char>(word >> (8 * i)));
    }
    Byte(static_cast<unsigned char>(outcome.text.size()));
    for (const char c : outcome.text) Byte(static_cast<unsigned char>(c));
  }
  std::uint64_t value() const { return hash_; }

 private:
  void Byte(unsigned char byte) {
    hash_ ^= byte;
    hash_ *= 0x100000001B3u;
  }
  std::uint64_t hash_ = 0xCBF29CE484222325u;
};

}  // namespace telgen::streams
