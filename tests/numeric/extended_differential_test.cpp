// Every Extended operation against the host's x87 unit, bit for bit.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <string>

#include "numeric/extended.h"
#include "numeric/samples.h"
#include "numeric/x87.h"

#if defined(TELGEN_HAVE_X87)

namespace telgen {
namespace {

constexpr int kPairs = 1'000'000;
constexpr int kReportedFailures = 10;

// The words of a failure message, streamed together.
template <typename... Parts>
std::string Text(const Parts&... parts) {
  std::ostringstream out;
  (out << ... << parts);
  return out.str();
}

std::string Hex(const Extended& v) {
  char text[32];
  std::snprintf(text, sizeof text, "%04X:%016" PRIX64, v.signAndExponent(), v.significand());
  return text;
}

class X87Differential : public ::testing::Test {
 protected:
  void SetUp() override { x87::UseNearest(); }

  // Counts a mismatch and describes the first few; `what` is called only then.
  template <typename Describe>
  void Check(bool same, Describe what) {
    if (same) return;
    if (++failures_ <= kReportedFailures) ADD_FAILURE() << what();
  }
  void TearDown() override { EXPECT_EQ(failures_, 0) << "mismatches in all"; }

  template <typename Software, typename Hardware>
  void RunBinary(const char* name, Software software, Hardware hardware, bool division,
                 bool addition) {
    samples::Source source(0x5EED0000u + static_cast<std::uint64_t>(name[0]));
    for (int i = 0; i < kPairs; ++i) {
      auto [a, b] = addition ? source.ForAddition() : source.ForProduct(division);
      // x − x, x ÷ x, and NaNs that differ only in their signs.
      if (source.Below(64) == 0) b = Negate(a);
      const Extended mine = software(a, b);
      const Extended host = hardware(a, b);
      // Structured bindings are captured by copy: not every compiler captures
      // them by reference.
      Check(SameBits(mine, host), [&, a = a, b = b] {
        return Text(name, "(", Hex(a), ", ", Hex(b), "): software ", Hex(mine), ", x87 ",
                    Hex(host));
      });
    }
  }

  int failures_ = 0;
};

TEST_F(X87Differential, Addition) {
  RunBinary("add", Add, x87::Add, false, true);
}

TEST_F(X87Differential, Subtraction) {
  RunBinary("subtract", Subtract, x87::Subtract, false, true);
}

TEST_F(X87Differential, Multiplication) {
  RunBinary("multiply", Multiply, x87::Multiply, false, false);
}

TEST_F(X87Differential, Division) {
  RunBinary("divide", Divide, x87::Divide, true, false);
}

TEST_F(X87Differential, ScalingByAPowerOfTwo) {
  samples::Source source(0x5CA1E);
  for (int i = 0; i < kPairs; ++i) {
    const Extended a = source.Any();
    const std::int32_t e = a.exponentField();
    std::int32_t power = 0;
    switch (source.Below(5)) {
      case 0:
        power = source.Between(-80, 80);
        break;
      case 1:  // into and across the denormal range
        power = 1 - e + source.Between(-70, 4);
        break;
      case 2:  // to the top and past it
        power = 0x7FFE - e + source.Between(-3, 3);
        break;
      case 3:
        power = source.Between(-40000, 40000);
        break;
      default:
        power = static_cast<std::int32_t>(source.Bits());
        break;
    }
    const Extended mine = ScaleByPowerOfTwo(a, power);
    const Extended host = x87::ScaleByPowerOfTwo(a, power);
    Check(SameBits(mine, host), [&] {
      return Text("scale(", Hex(a), ", ", power, "): software ", Hex(mine), ", x87 ", Hex(host));
    });
  }
}

TEST_F(X87Differential, RoundingToAnIntegralValue) {
  samples::Source source(0x12D);
  for (int i = 0; i < kPairs; ++i) {
    const Extended a = source.Below(4) == 0 ? source.Any() : source.NearIntegral();
    const Extended mine = RoundToIntegral(a);
    const Extended host = x87::RoundToIntegral(a);
    Check(SameBits(mine, host),
          [&] { return Text("round(", Hex(a), "): software ", Hex(mine), ", x87 ", Hex(host)); });
  }
}

TEST_F(X87Differential, ConversionToIntegers) {
  samples::Source source(0x1A7);
  for (int i = 0; i < kPairs; ++i) {
    Extended a = source.Below(4) == 0 ? source.Any() : source.NearIntegral();
    // Around the limits of 32 bits as often as around those of 64.
    if (source.Below(2) == 0 && a.exponentField() > 32 + 2) {
      a = Extended::FromBits(static_cast<std::uint16_t>(a.signAndExponent() - 32), a.significand());
    }
    const auto what = [&] { return Text("(", Hex(a), ")"); };
    Check(ToInt64(a) == x87::StoreInt64(a, x87::kNearest), [&] { return Text("ToInt64", what()); });
    Check(ToInt32(a) == x87::StoreInt32(a, x87::kNearest), [&] { return Text("ToInt32", what()); });
    Check(FloorToInt64(a) == x87::StoreInt64(a, x87::kDown),
          [&] { return Text("FloorToInt64", what()); });
    Check(FloorToInt32(a) == x87::StoreInt32(a, x87::kDown),
          [&] { return Text("FloorToInt32", what()); });
  }
}

TEST_F(X87Differential, ConversionFromIntegers) {
  samples::Source source(0xF11D);
  for (int i = 0; i < kPairs; ++i) {
    const auto value = static_cast<std::int64_t>(source.Bits() >> source.Below(64));
    const std::int64_t signedValue = source.Negative() ? -value : value;
    Check(SameBits(Extended::FromInt64(signedValue), x87::FromInt64(signedValue)),
          [&] { return Text("FromInt64(", signedValue, ")"); });
    const auto narrow = static_cast<std::int32_t>(signedValue);
    Check(SameBits(Extended::FromInt32(narrow), x87::FromInt64(narrow)),
          [&] { return Text("FromInt32(", narrow, ")"); });
    const auto shortValue = static_cast<std::int16_t>(signedValue);
    Check(SameBits(Extended::FromInt16(shortValue), x87::FromInt64(shortValue)),
          [&] { return Text("FromInt16(", shortValue, ")"); });
  }
  for (const std::int64_t edge : {INT64_MIN, INT64_MAX, std::int64_t{0}, std::int64_t{-1}}) {
    Check(SameBits(Extended::FromInt64(edge), x87::FromInt64(edge)),
          [&] { return Text("FromInt64(", edge, ")"); });
  }
}

TEST_F(X87Differential, Comparison) {
  samples::Source source(0xC0);
  for (int i = 0; i < kPairs; ++i) {
    auto [a, b] = source.ForAddition();
    if (source.Below(8) == 0) b = a;
    if (source.Below(16) == 0) b = Negate(a);
    Check(Compare(a, b) == x87::Compare(a, b),
          [a = a, b = b] { return Text("compare(", Hex(a), ", ", Hex(b), ")"); });
  }
}

}  // namespace
}  // namespace telgen

#endif
