#include "numeric/number_text.h"

#include <gtest/gtest.h>

#include <string>

#include "numeric/big_integer.h"
#include "numeric/extended_support.h"
#include "support/program.h"
#include "testing/fault_injector.h"

namespace telgen {
namespace {

using telgen::testing::FaultInjector;
using telgen::testing::Service;
using testing::BigInteger;
using testing::NearestExtended;
using testing::NearestPowerOfTen;
using testing::Ratio;

// mantissa × 10^exponent, nearest.
Extended Decimal(std::uint64_t mantissa, std::int32_t exponent) {
  BigInteger numerator(mantissa);
  if (exponent >= 0) {
    for (std::int32_t i = 0; i < exponent; ++i) numerator.MultiplyBy(10);
    return NearestExtended(numerator);
  }
  // A negative exponent becomes a denominator, so the value is rounded only once: Decimal(123456,
  // -3) stays the exact ratio 123456 / 1000 until NearestExtended.
  return NearestExtended(numerator, BigInteger::Power(10, static_cast<std::uint32_t>(-exponent)));
}

struct TextCase {
  Extended value;
  const char* text;
};

const TextCase kTextCases[] = {
    {Int(0), " 0"},
    {Int(1), " 1"},
    {Int(9), " 9"},
    {Int(10), " 10"},
    {Int(101), " 101"},
    {Int(2500), " 2500"},
    {Int(9999), " 9999"},
    {Int(-1), "-1"},
    {Ratio(1, 2), " .5"},
    {Ratio(1, 10), " .1"},
    {Ratio(1, 3), " .333333333333333"},
    {Ratio(2, 3), " .666666666666667"},
    {Decimal(123456, -3), " 123.456"},
    {Negate(Ratio(3, 4)), "-.75"},
    {Decimal(1, 14), " 100000000000000"},
    {Int(999999999999999), " 999999999999999"},
    {Ratio(1999999999999999, 2), " 1E+15"},
    {Decimal(1, 15), " 1E+15"},
    {Decimal(1, 16), " 1E+16"},
    {Decimal(1, 17), " 1E+17"},
    {Decimal(1, 18), " 1E+18"},
    {Int(123456789012345678), " 1.23456789012346E+17"},
    {Int(1234567890123445), " 1.23456789012344E+15"},
    {Int(1234567890123455), " 1.23456789012346E+15"},
    {Int(12345678901234451), " 1.23456789012344E+16"},
    {Extended::FromBits(0x403E, Extended::kLeadingBit), " 9.22337203685478E+18"},  // 2^63
    {Decimal(1, -5), " .00001"},
    {Decimal(1, -15), " .000000000000001"},
    {Decimal(1, -16), " 1E-16"},
    {Decimal(15, -16), " 1.5E-15"},
    {Decimal(123456789012345, -16), " 1.23456789012345E-2"},
    {Decimal(1, -20), " 1E-20"},
    {NearestPowerOfTen(300), " 1E+300"},
    {Extended::FromBits(0x7FFE, ~std::uint64_t{0}), " 1.18973149535723E+4932"},
    {Extended::FromBits(1, Extended::kLeadingBit), " 3.36210314311209E-4932"},
    {Extended::FromBits(0, 1), " 0"},
    {Extended::Infinity(false), " 9.99999999999999E+998"},
    {Extended::Infinity(true), "-9.99999999999999E+998"},
    {Extended::FromBits(0x7FFF, 0xC000000000000000u), " 0"},
    {Extended::DefaultNaN(), "-0"},
    {Extended::FromBits(0x8000, 0), "-0"},
    // Unnormals, invalid as operands, whose bits would read as 1 and -512.
    {Extended::FromBits(0x4000, 0x4000000000000000u), " 0"},
    {Extended::FromBits(0xC009, 0x4000000000000000u), "-0"},
    // Beyond the table: a fraction that needs every fixed digit, and
    // exponents of every length.
    {Decimal(123456789012345, -15), " .123456789012345"},
    {Decimal(123456789012345, -14), " 1.23456789012345"},
    {Decimal(25, -101), " 2.5E-100"},
    {Decimal(7, 1000), " 7E+1000"},
    {Decimal(1, -150), " 1E-150"},
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would print as raw
// bytes. The quotes make the leading blank visible.
void PrintTo(const TextCase& c, std::ostream* out) {
  *out << '"' << c.text << '"';
}

class FormatNumberTable : public ::testing::TestWithParam<TextCase> {};

TEST_P(FormatNumberTable, WritesTheTextOfExactlyItsLength) {
  const TextCase& c = GetParam();
  FaultInjector injector;
  ErrorSlot slot;
  const TextValue text = FormatNumber(c.value, slot);
  EXPECT_EQ(text.view(), c.text);
  EXPECT_EQ(slot.word, 0u);
  EXPECT_EQ(injector.Calls(Service::SysAllocStringByteLen), 1u);

  char workArea[kWorkAreaSize];
  const std::int32_t length = LayOutNumber(c.value, kNumberDigitCount, workArea);
  EXPECT_EQ(std::string(workArea, static_cast<std::size_t>(length)), c.text);
}

INSTANTIATE_TEST_SUITE_P(Values, FormatNumberTable, ::testing::ValuesIn(kTextCases),
                         [](const ::testing::TestParamInfo<TextCase>& param) {
                           // Test names may hold only letters, digits and underscores, so the
                           // texts, with their blanks, points and signs, cannot serve.
                           return "case" + std::to_string(param.index);
                         });

TEST(FormatNumber, EveryGeneratorNumberIsABlankAndItsDigits) {
  ErrorSlot slot;
  for (std::int32_t i = 1; i <= 9999; ++i) {
    const TextValue text = FormatNumber(Extended::FromInt32(i), slot);
    std::string expected(1, ' ');
    expected += std::to_string(i);
    ASSERT_EQ(text.view(), expected);
  }
  EXPECT_EQ(slot.word, 0u);
}

// Whole numbers are written from the integer; around every power of ten the
// digit count must come out exact, and a number of more digits than the count
// takes the rounded exponent form.
TEST(FormatNumber, WholeNumbersAroundEveryPowerOfTenAreTheirDigits) {
  ErrorSlot slot;
  std::int64_t power = 1;
  for (int digits = 1; digits <= kNumberDigitCount; ++digits, power *= 10) {
    for (const std::int64_t v : {power - 1, power, power + 1, -power, -(power + 1)}) {
      if (v == 0) continue;
      SCOPED_TRACE(v);
      const std::string digitsOf = std::to_string(v < 0 ? -v : v);
      EXPECT_EQ(FormatNumber(Int(v), slot).view(), (v < 0 ? "-" : " ") + digitsOf);
    }
  }
  EXPECT_EQ(slot.word, 0u);

  char workArea[kWorkAreaSize];
  auto text = [&](std::int64_t v, int n) {
    return std::string(workArea, static_cast<std::size_t>(LayOutNumber(Int(v), n, workArea)));
  };
  EXPECT_EQ(text(99, 2), " 99");
  EXPECT_EQ(text(100, 2), " 1E+2");
  EXPECT_EQ(text(999999999999999999, 18), " 999999999999999999");
  EXPECT_EQ(text(999999999999999999, 17), " 1E+18");
  EXPECT_EQ(text(1000000000000000000, kMaxDigitCount), " 1000000000000000000");
}

// Whole numbers are written straight into their text and the others laid
// out first: either way a failed allocation records 7 and leaves no text.
TEST(FormatNumber, AFailedAllocationRecordsSevenAndGivesNoText) {
  const Extended kinds[] = {Int(2500),
                            Int(-7),
                            Ratio(1, 3),
                            Int(123456789012345678),
                            Decimal(1, -20),
                            Extended::Infinity(false),
                            Extended::Infinity(true),
                            Extended::DefaultNaN()};
  for (const Extended& value : kinds) {
    FaultInjector injector;
    ErrorSlot unharmed;
    const TextValue expected = FormatNumber(value, unharmed);
    ASSERT_EQ(unharmed.word, 0u);
    ASSERT_FALSE(expected.empty());
    SCOPED_TRACE(std::string(expected.view()));
    injector.Add(
        {Service::SysAllocStringByteLen, injector.Calls(Service::SysAllocStringByteLen) + 1});
    ErrorSlot slot;
    EXPECT_TRUE(FormatNumber(value, slot).empty());
    EXPECT_EQ(slot.word, testing::Recorded(err::MemoryExhausted));
    EXPECT_EQ(injector.LiveTexts(), 1) << "only the unharmed text is alive";

    // The next conversion allocates again and leaves the slot as it was.
    const TextValue next = FormatNumber(value, slot);
    EXPECT_EQ(next.view(), expected.view());
    EXPECT_EQ(slot.word, testing::Recorded(err::MemoryExhausted));
  }
}

TEST(TrimDigits, CountsSignificantDigitsAndThePowerOfTheLast) {
  // Room for the sign, 15 digits and the terminator that EXPECT_STREQ needs.
  char buffer[kNumberDigitCount + 2];
  TrimmedDigits t = TrimDigits(Int(2500), kNumberDigitCount, buffer);
  // 2500 is 25 × 10^2, so two digits count and the last stands at 10^2. The buffer keeps the
  // trailing zeros; only the count tells where the number ends.
  EXPECT_EQ(t.significantDigits, 2);
  EXPECT_EQ(t.lastDigitExponent, 2);
  EXPECT_EQ(buffer[0], ' ');
  EXPECT_STREQ(buffer + 1, "250000000000000");

  t = TrimDigits(Negate(Decimal(123456, -3)), kNumberDigitCount, buffer);
  EXPECT_EQ(t.significantDigits, 6);
  EXPECT_EQ(t.lastDigitExponent, -3);
  EXPECT_EQ(buffer[0], '-');

  t = TrimDigits(Extended::FromBits(0x8000, 0), kNumberDigitCount, buffer);
  // A zero has no significant digit but still counts as one, so that a 0 can be written, and it
  // keeps its sign.
  EXPECT_EQ(t.significantDigits, 1);
  EXPECT_EQ(t.lastDigitExponent, 0);
  EXPECT_EQ(buffer[0], '-');
}

TEST(LayOutNumber, OtherDigitCountsMoveTheSwitchToExponentNotation) {
  char workArea[kWorkAreaSize];
  auto text = [&](const Extended& v, int n) {
    return std::string(workArea, static_cast<std::size_t>(LayOutNumber(v, n, workArea)));
  };
  EXPECT_EQ(text(Int(2500), 4), " 2500");
  EXPECT_EQ(text(Int(25000), 4), " 2.5E+4");
  // 9999 to three digits is 1.00E+4, whose zeros are trimmed.
  EXPECT_EQ(text(Int(9999), 3), " 1E+4");
  EXPECT_EQ(text(Ratio(2, 3), 1), " .7");
  // With a count of one, .7 fits in one decimal place but .01 needs two and takes an exponent.
  EXPECT_EQ(text(Decimal(1, -2), 1), " 1E-2");
  // At the largest count every digit of the scaled integer shows.
  EXPECT_EQ(text(Extended::FromBits(0x7FFE, ~std::uint64_t{0}), kMaxDigitCount),
            " 1.18973149535723176E+4932");
  // A count above kMaxDigitCount must act as kMaxDigitCount.
  EXPECT_EQ(text(Ratio(1, 3), 1000), text(Ratio(1, 3), kMaxDigitCount));
  EXPECT_EQ(text(Ratio(2, 3), 0), text(Ratio(2, 3), 1));  // a count below 1 counts as 1
}

}  // namespace
}  // namespace telgen
