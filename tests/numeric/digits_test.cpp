#include "numeric/digits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "numeric/big_integer.h"
#include "numeric/extended_support.h"

namespace telgen {
namespace {

using testing::BigInteger;
using testing::NearestExtended;
using testing::NearestPowerOfTen;
using testing::Ratio;

TEST(PowerOfTenTable, EveryEntryIsTheExtendedValueNearestToItsPower) {
  for (std::size_t i = 0; i < kIntegerPowersOfTen.size(); ++i) {
    EXPECT_EQ(BigInteger(kIntegerPowersOfTen[i]).BitLength(),
              BigInteger::Power(10, static_cast<std::uint32_t>(i)).BitLength());
    EXPECT_EQ(Compare(BigInteger(kIntegerPowersOfTen[i]),
                      BigInteger::Power(10, static_cast<std::uint32_t>(i))),
              0);
  }
  for (int i = 0; i < 10; ++i) {
    const std::int32_t power = 8 << i;
    EXPECT_PRED2(SameBits, kPowerOfTenTable.large[i], NearestPowerOfTen(power)) << "10^" << power;
  }
  EXPECT_PRED2(SameBits, kPowerOfTenTable.bound, NearestPowerOfTen(18));
  EXPECT_PRED2(SameBits, kPowerOfTenTable.bound, Extended::FromInt64(1000000000000000000));
}

// Up to 10^27 the built power is exact, so one scaling of 1 is one rounding
// of the exact power or of its reciprocal.
TEST(ScaleByPowerOfTen, ScalesBySmallPowersWithOneRounding) {
  // 10^27 = 5^27 × 2^27, and 5^27 is about 7.45 × 10^18, which fits the 64-bit significand. 5^28
  // no longer fits, so widening this range would allow a second rounding and the bits could
  // differ.
  for (std::int16_t n = -27; n <= 27; ++n) {
    EXPECT_PRED2(SameBits, ScaleByPowerOfTen(Extended::FromInt32(1), n), NearestPowerOfTen(n))
        << "10^" << n;
  }
  // A count of zero must hand the value back unchanged.
  EXPECT_PRED2(SameBits, ScaleByPowerOfTen(Extended::FromInt32(2500), 0),
               Extended::FromInt32(2500));
}

// 10^4949 is itself above the largest finite value, about 1.19 × 10^4932, so the scaling cannot be
// one multiplication by a finished power, although the result is an ordinary number. Several
// roundings may add up on the way, hence a bracket here and not exact bits.
TEST(ScaleByPowerOfTen, TakesTheBigStepForCountsBeyond4096) {
  const Extended tiny = Extended::FromBits(1, Extended::kLeadingBit);  // 2^−16382
  const Extended up = ScaleByPowerOfTen(tiny, 4949);
  // 3.36 × 10^−4932 × 10^4949 = 3.36 × 10^17.
  EXPECT_TRUE(IsLess(Extended::FromInt64(336000000000000000), up));
  EXPECT_TRUE(IsLess(up, Extended::FromInt64(337000000000000000)));
  const Extended largest = Extended::FromBits(0x7FFE, ~std::uint64_t{0});
  const Extended down = ScaleByPowerOfTen(largest, -4914);
  // 1.19 × 10^4932 × 10^−4914 = 1.19 × 10^18.
  EXPECT_TRUE(IsLess(Extended::FromInt64(1189000000000000000), down));
  EXPECT_TRUE(IsLess(down, Extended::FromInt64(1190000000000000000)));
  // Counts no caller passes still come out as the overflow or underflow they are.
  EXPECT_EQ(Classify(ScaleByPowerOfTen(Extended::FromInt32(1), 32767)), ExtendedClass::Infinity);
  // -32768 is the edge to watch when the sign of the count is dropped: its magnitude, 32768, does
  // not fit in a signed 16-bit integer.
  EXPECT_TRUE(IsZero(ScaleByPowerOfTen(Extended::FromInt32(1), -32768)));
}

// One input with its expected 15 digits. The value reads as 0.digits × 10^pointPosition: 2500 is
// 0.25 × 10^4, so its position is 4, and 0.05 is 0.5 × 10^-1, so its position is -1.
struct DigitCase {
  const char* name;
  Extended value;
  const char* digits;
  std::int32_t pointPosition;
  bool negative;
};

// Rounding looks only at the sixteenth digit. 1234567890123445 drops a 5 after an even 4 and
// stays, while ...455 drops a 5 after an odd 5 and goes up to 6. 1999999999999999 / 2 is
// 999999999999999.5, whose carry turns every 9 to 0 and moves the point from 15 to 16. Zeros,
// NaNs, denormals and unnormals share the digits of zero with position 1 but keep their sign bit;
// infinities give all nines with position 999.
const DigitCase kDigitCases[] = {
    {"0", Int(0), "000000000000000", 1, false},
    {"1", Int(1), "100000000000000", 1, false},
    {"10 (divided by 10 after scaling)", Int(10), "100000000000000", 2, false},
    {"2500", Int(2500), "250000000000000", 4, false},
    {"9999", Int(9999), "999900000000000", 4, false},
    {"-1", Int(-1), "100000000000000", 1, true},
    {"0.1", Ratio(1, 10), "100000000000000", 0, false},
    {"0.05", Ratio(1, 20), "500000000000000", -1, false},
    {"2/3 (guard 6 rounds up)", Ratio(2, 3), "666666666666667", 0, false},
    {"123456789012345678", Int(123456789012345678), "123456789012346", 18, false},
    {"tie, last digit even", Int(1234567890123445), "123456789012344", 16, false},
    {"tie, last digit odd", Int(1234567890123455), "123456789012346", 16, false},
    {"a 5 guard is a tie whatever follows", Int(12345678901234451), "123456789012344", 17, false},
    {"carry through every digit", Ratio(1999999999999999, 2), "100000000000000", 16, false},
    {"10^300", NearestPowerOfTen(300), "100000000000000", 301, false},
    {"infinity", Extended::Infinity(false), "999999999999999", 999, false},
    {"minus infinity", Extended::Infinity(true), "999999999999999", 999, true},
    {"NaN", Extended::FromBits(0x7FFF, 0xC000000000000001u), "000000000000000", 1, false},
    {"NaN, sign bit set", Extended::DefaultNaN(), "000000000000000", 1, true},
    {"signalling NaN", Extended::FromBits(0x7FFF, 0x8000000000000001u), "000000000000000", 1,
     false},
    {"negative zero", Extended::FromBits(0x8000, 0), "000000000000000", 1, true},
    {"smallest denormal", Extended::FromBits(0, 1), "000000000000000", 1, false},
    {"largest denormal", Extended::FromBits(0, ~std::uint64_t{0} >> 1), "000000000000000", 1,
     false},
    {"unnormal", Extended::FromBits(kBias, 0x4000000000000000u), "000000000000000", 1, false},
    {"largest finite", Extended::FromBits(0x7FFE, ~std::uint64_t{0}), "118973149535723", 4933,
     false},
    {"smallest normal", Extended::FromBits(1, Extended::kLeadingBit), "336210314311209", -4931,
     false},
    // Where the decimal exponent estimate comes out one too high; the digits
    // are those of the exact binary value, rounded.
    {"2^-681", Extended::FromBits(kBias - 681, Extended::kLeadingBit), "996719495109757", -205,
     false},
    {"just above 2^-681", Extended::FromBits(kBias - 681, Extended::kLeadingBit + 12345),
     "996719495109758", -205, false},
    {"2^-11577", Extended::FromBits(kBias - 11577, Extended::kLeadingBit), "945671276428188", -3485,
     false},
    {"just above 2^-16374", Extended::FromBits(kBias - 16374, Extended::kLeadingBit + 12345),
     "860698404636697", -4929, false},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DigitCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const DigitCase& c, std::ostream* out) {
  *out << c.name;
}

class GenerateDigitsTable : public ::testing::TestWithParam<DigitCase> {};

TEST_P(GenerateDigitsTable, GivesTheRoundedDigitsPointAndSign) {
  const DigitCase& c = GetParam();
  // Fifteen digits and the closing zero byte fill this exactly.
  char buffer[16];
  // The fill leaves no stray zero byte, so the one that ends the string must come from the call.
  std::memset(buffer, 'x', sizeof buffer);
  const DigitResult result = GenerateDigits(c.value, 15, buffer);
  EXPECT_STREQ(buffer, c.digits) << c.name;
  EXPECT_EQ(result.pointPosition, c.pointPosition) << c.name;
  EXPECT_EQ(result.negative, c.negative) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Values, GenerateDigitsTable, ::testing::ValuesIn(kDigitCases),
                         [](const ::testing::TestParamInfo<DigitCase>& param) {
                           // GoogleTest takes only letters, digits and underscores in a parameter
                           // name, which rules out the case names. The index moves when a case is
                           // inserted before others, so messages carry c.name as well.
                           return "case" + std::to_string(param.index);
                         });

TEST(GenerateDigits, KeepsAnyCountOfDigitsAndNoMore) {
  char buffer[24];
  std::memset(buffer, 'x', sizeof buffer);
  // 2/3 has 18 digits of N: 666666666666666666 (the last rounded from ...6.67).
  EXPECT_EQ(GenerateDigits(Ratio(2, 3), 1, buffer).pointPosition, 0);
  EXPECT_STREQ(buffer, "7");
  // One digit and the zero byte take up two bytes; the third must keep its fill.
  EXPECT_EQ(buffer[2], 'x');
  GenerateDigits(Ratio(2, 3), 17, buffer);
  EXPECT_STREQ(buffer, "66666666666666667");
  // Past the 18 digits of the scaled integer only zeros follow.
  GenerateDigits(Int(123456789), 20, buffer);
  EXPECT_STREQ(buffer, "12345678900000000000");
  EXPECT_EQ(buffer[21], 'x');
  // 9.5 with one digit: the carry runs past the first digit.
  EXPECT_EQ(GenerateDigits(Ratio(19, 2), 1, buffer).pointPosition, 2);
  // The digits 9 and 5 are a tie with an odd last digit, so 9 becomes 10: the kept digit is 1 and
  // the point moves from 1 to 2.
  EXPECT_STREQ(buffer, "1");
  // No digits: only the zero byte.
  std::memset(buffer, 'x', sizeof buffer);
  // The position still describes the value itself, 0.25 × 10^4, when no digit is kept.
  EXPECT_EQ(GenerateDigits(Int(2500), 0, buffer).pointPosition, 4);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(buffer[1], 'x');
}

// The estimate against the exact decimal exponent, floor(e · log10 2), for
// every binary exponent an extended real has (-16383 to 16384): exact or one
// low above zero, exact or one high below. 10^d <= 2^k < 10^(d+1) is found by
// exact integers, and for 2^-k, which is no power of ten, the exponent is
// -(d + 1).
TEST(DecimalExponentEstimate, IsExactOrOneOffTowardZeroForEveryExponent) {
  BigInteger power(1);   // 2^k
  BigInteger above(10);  // 10^(d+1)
  std::int32_t d = 0;
  for (std::int32_t k = 0; k <= 16384; ++k) {
    while (Compare(above, power) <= 0) {
      above.MultiplyBy(10);
      ++d;
    }
    const std::int32_t positive = DecimalExponentEstimate(k);
    ASSERT_TRUE(positive == d || positive == d - 1)
        << "2^" << k << ": " << positive << ", not " << d;
    if (k > 0 && k <= 16383) {
      const std::int32_t negative = DecimalExponentEstimate(-k);
      ASSERT_TRUE(negative == -(d + 1) || negative == -d)
          << "2^-" << k << ": " << negative << ", not " << -(d + 1);
    }
    power.ShiftLeft(1);
  }
  EXPECT_EQ(d, 4932);  // 2^16384 is about 1.19 · 10^4932
}

}  // namespace
}  // namespace telgen
