// FormatNumber against the same conversion written over the host's x87 unit,
// so that a fault anywhere in the software arithmetic shows in the text.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "numeric/digits.h"
#include "numeric/number_text.h"
#include "numeric/samples.h"
#include "numeric/x87.h"

#if defined(TELGEN_HAVE_X87)

namespace telgen {
namespace {

constexpr int kConversions = 1'000'000;

long double Host(const Extended& v) {
  return x87::ToHost(v);
}

long double RoundHost(long double x) {
  __asm__ volatile("frndint" : "+t"(x));
  return x;
}

long double ScaleHost(long double v, int n) {
  const long double big = Host(kPowerOfTenTable.large[9]);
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
  long double p = kPowerOfTenTable.small[m % 8];
  for (int i = 0; i < 10; ++i) {
    if (((m / 8) >> i) & 1) p *= Host(kPowerOfTenTable.large[i]);
  }
  return n > 0 ? v * p : v / p;
}

// The 15-digit text of `value`, digit by digit with plain division by ten.
std::string HostFormat(const Extended& value) {
  constexpr int n = 15;
  std::string digits(n, '0');
  int point = 1;
  const int e = value.exponentField();
  const std::uint64_t s = value.significand();
  const bool normal = e != 0 && e != 0x7FFF && (s >> 63) != 0;
  if (e == 0x7FFF && s == Extended::kLeadingBit) {
    digits.assign(n, '9');
    point = 999;
  } else if (normal) {
    const long double magnitude = Host(Abs(value));
    int k = ((e - 16383) * 19728) >> 16;
    long double y = RoundHost(ScaleHost(magnitude, 17 - k));
    if (y < 1e17L) {
      --k;
      y = RoundHost(ScaleHost(magnitude, 17 - k));
    }
    if (y >= 1e18L) {
      y /= 10;
      ++k;
    }
    std::uint64_t big =
        static_cast<std::uint64_t>(x87::StoreInt64(x87::FromHost(y), x87::kNearest));
    std::string all;
    while (big != 0) {
      all.insert(all.begin(), static_cast<char>('0' + big % 10));
      big /= 10;
    }
    EXPECT_EQ(all.size(), 18u);
    digits = all.substr(0, n);
    const char guard = all[n];
    if (guard > '5' || (guard == '5' && (digits[n - 1] - '0') % 2 == 1)) {
      std::size_t i = n;
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i == 0) {
        digits[0] = '1';
        ++k;
      } else {
        ++digits[i - 1];
      }
    }
    point = k + 1;
  }

  std::string text(1, value.negative() ? '-' : ' ');
  const std::size_t last = digits.find_last_not_of('0');
  const std::string kept = last == std::string::npos ? "0" : digits.substr(0, last + 1);
  const int j = static_cast<int>(kept.size());
  const int lastPower = last == std::string::npos ? 0 : point - j;
  auto exponentForm = [&](char sign, int exponent) {
    text += kept[0];
    if (j > 1) {
      text += '.';
      text.append(kept, 1);
    }
    text += 'E';
    text += sign;
    text += std::to_string(exponent);
  };
  if (lastPower >= 0) {
    if (j + lastPower <= n) {
      text += kept;
      text.append(static_cast<std::size_t>(lastPower), '0');
    } else {
      exponentForm('+', j + lastPower - 1);
    }
  } else {
    const int f = -lastPower;
    if (f > n) {
      exponentForm('-', f - j + 1);
    } else if (j > f) {
      text.append(kept, 0, static_cast<std::size_t>(j - f));
      text += '.';
      text.append(kept, static_cast<std::size_t>(j - f));
    } else {
      text += '.';
      text.append(static_cast<std::size_t>(f - j), '0');
      text += kept;
    }
  }
  return text;
}

TEST(FormatNumberDifferential, MatchesTheConversionOverTheX87Unit) {
  x87::UseNearest();
  samples::Source source(0xF0F0);
  int failures = 0;
  for (int i = 0; i < kConversions; ++i) {
    Extended value;
    switch (source.Below(4)) {
      case 0:
        value = source.Any();
        break;
      case 1:  // every exponent alike
        value = source.Normal(source.Negative(), source.Between(1, 0x7FFE));
        break;
      case 2:  // whole numbers and short decimals around 1
        value = Divide(
            Extended::FromInt64(static_cast<std::int64_t>(source.Bits() >> source.Below(64))),
            Extended::FromInt64(std::int64_t{1} << source.Below(20)));
        break;
      default:  // 15 to 18 digit integers, where the rounding digit matters
        value =
            Extended::FromInt64(static_cast<std::int64_t>(source.Bits() % 1000000000000000000u));
        break;
    }
    ErrorSlot slot;
    TextResult mine = FormatNumber(value, slot);
    ASSERT_FALSE(mine.failed);
    const std::string expected = HostFormat(value);
    if (mine.text.view() != expected && ++failures <= 10) {
      ADD_FAILURE() << std::hex << value.signAndExponent() << ":" << value.significand()
                    << " gives \"" << mine.text.view() << "\", the x87 version \"" << expected
                    << "\"";
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace telgen

#endif
