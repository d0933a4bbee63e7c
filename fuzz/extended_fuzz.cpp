// Arbitrary 80-bit encodings through every Extended operation, checked bit for
// bit against the host's x87 unit, and through FormatNumber, checked against
// the rules every number text keeps.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "numeric/extended.h"
#include "numeric/extended_support.h"
#include "numeric/number_text.h"
#include "numeric/x87.h"
#include "runtime/errors.h"

#ifndef TELGEN_HAVE_X87
#error "the fuzz target needs the host's x87 unit as its oracle"
#endif

namespace telgen {
namespace {

// Ten bytes make one value: eight of significand, then two of sign and exponent, in the host's
// byte order. They are copied with memcpy because the input's offsets 1 and 11 need not be
// aligned; the caller makes sure that ten bytes are there.
Extended Take(const std::uint8_t* bytes) {
  std::uint64_t significand;
  std::uint16_t signAndExponent;
  std::memcpy(&significand, bytes, 8);
  std::memcpy(&signAndExponent, bytes + 8, 2);
  return Extended::FromBits(signAndExponent, significand);
}

// Aborts rather than asserts, so that the checks also run in builds with NDEBUG and the fuzzer
// sees a mismatch as a crash.
void Expect(bool condition) {
  if (!condition) std::abort();
}

bool Digit(char c) {
  return c >= '0' && c <= '9';
}

// Length 2 to 23, the sign first, digits with at most one point, an exponent
// only as "E+" or "E-" and one to four digits, and no '0' ending the digits
// after a point.
void CheckText(const Extended& value, std::string_view text) {
  Expect(text.size() >= 2 && text.size() <= 23);
  Expect(text[0] == (value.negative() ? '-' : ' '));
  const std::size_t e = text.find('E');
  // The count leaves out the sign and the 'E': in " 1.5E+20" `e` is 4, and the three characters
  // "1.5" remain. Without an 'E', npos takes everything after the sign.
  const std::string_view mantissa = text.substr(1, e == std::string_view::npos ? e : e - 1);
  Expect(!mantissa.empty());
  const std::size_t point = mantissa.find('.');
  for (std::size_t i = 0; i < mantissa.size(); ++i) Expect(i == point || Digit(mantissa[i]));
  if (point != std::string_view::npos) {
    Expect(point + 1 < mantissa.size());
    Expect(mantissa.find('.', point + 1) == std::string_view::npos);
    Expect(mantissa.back() != '0');
  }
  if (e != std::string_view::npos) {
    const std::string_view exponent = text.substr(e + 1);
    Expect(exponent.size() >= 2 && exponent.size() <= 5);
    Expect(exponent[0] == '+' || exponent[0] == '-');
    Expect(exponent[1] != '0');
    for (char c : exponent.substr(1)) Expect(Digit(c));
    // Beside an exponent the mantissa has to start with 1 to 9; without one, ".5" passes.
    Expect(Digit(mantissa[0]) && mantissa[0] != '0');
  }
}

}  // namespace
}  // namespace telgen

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace telgen;
  // One byte picks the operation and two values of ten bytes follow: 1 + 10 + 10 = 21. Bytes
  // beyond these are ignored.
  if (size < 21) return 0;
  x87::UseNearest();
  const Extended a = Take(data + 1);
  const Extended b = Take(data + 11);
  switch (data[0] % 8) {
    case 0:
      Expect(SameBits(Add(a, b), x87::Add(a, b)));
      break;
    case 1:
      Expect(SameBits(Subtract(a, b), x87::Subtract(a, b)));
      break;
    case 2:
      Expect(SameBits(Multiply(a, b), x87::Multiply(a, b)));
      break;
    case 3:
      Expect(SameBits(Divide(a, b), x87::Divide(a, b)));
      break;
    case 4:
      Expect(SameBits(RoundToIntegral(a), x87::RoundToIntegral(a)));
      break;
    case 5: {
      // The 16 bits are read as signed, so the power runs from -32768 to 32767: 0xFFFF gives -1.
      const auto power = static_cast<std::int32_t>(static_cast<std::int16_t>(b.signAndExponent()));
      Expect(SameBits(ScaleByPowerOfTwo(a, power), x87::ScaleByPowerOfTwo(a, power)));
      break;
    }
    case 6:
      Expect(ToInt64(a) == x87::StoreInt64(a, x87::kNearest));
      Expect(ToInt32(a) == x87::StoreInt32(a, x87::kNearest));
      Expect(FloorToInt64(a) == x87::StoreInt64(a, x87::kDown));
      Expect(Compare(a, b) == x87::Compare(a, b));
      break;
    default: {
      ErrorSlot slot;
      const TextValue text = FormatNumber(a, slot);
      // Infinities and NaNs come here too; each has to give a text and leave the slot's word zero.
      Expect(!text.empty() && slot.word == 0);
      CheckText(a, text.view());
      break;
    }
  }
  return 0;
}
