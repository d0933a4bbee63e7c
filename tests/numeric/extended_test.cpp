// The x87 behaviours the run time relies on, as fixed cases that hold on
// every host (the differential test covers the rest where an x87 exists).
#include "numeric/extended.h"

#include <gtest/gtest.h>

#include <limits>

#include "numeric/extended_support.h"
#include "numeric/wide_integer.h"

namespace telgen {
namespace {

// The format stores its leading 1 explicitly, so this significand alone stands for 1.0, and
// FromBits(kBias + n, kLead) is 2^n for exponents in the normal range.
constexpr std::uint64_t kLead = Extended::kLeadingBit;

Extended FromBits(std::uint16_t signAndExponent, std::uint64_t significand) {
  return Extended::FromBits(signAndExponent, significand);
}

const Extended kOne = FromBits(kBias, kLead);
const Extended kMinusZero = FromBits(0x8000, 0);
const Extended kInfinity = Extended::Infinity(false);
const Extended kNaN = Extended::DefaultNaN();
// The last place of the denormal grid, 2^-16382 × 2^-63 = 2^-16445.
const Extended kSmallestDenormal = FromBits(0, 1);
const Extended kLargest = FromBits(0x7FFE, ~std::uint64_t{0});
// Bit 62 tells the two NaNs apart: set in the quiet one, clear in the signalling one. Their low
// bits differ, so a result shows which operand it came from.
const Extended kQuiet = FromBits(0x7FFF, 0xC000000000000123u);
const Extended kSignaling = FromBits(0x7FFF, 0x8000000000000456u);

// A row for the loop below. Any function of this signature fits, so Subtract from the support
// header sits beside the library's own operations.
struct BinaryCase {
  const char* what;
  Extended (*operation)(const Extended&, const Extended&);
  Extended a;
  Extended b;
  Extended result;
};

// The last place of 1 is 2^-63. Adding 2^-60 is 8 of those places, hence kLead | 8; 2^-64 is half
// a place and falls back to the even significand; 3·2^-65 is three quarters and goes up by one. On
// the denormal grid, 2^-16382 × (1 − 2^-64) is 2^63 − 1/2 places, a tie that goes to the even
// 2^63, which is the smallest normal number.
const BinaryCase kBinaryCases[] = {
    // 64 significant bits, not 53: 1 + 2^-60 stays above 1.
    {"1 + 2^-60", Add, kOne, FromBits(kBias - 60, kLead), FromBits(kBias, kLead | 8)},
    {"1 + 2^-64 is a tie, to even", Add, kOne, FromBits(kBias - 64, kLead), kOne},
    {"1 + 3·2^-65 rounds up", Add, kOne, FromBits(kBias - 64, kLead | kLead >> 1),
     FromBits(kBias, kLead | 1)},
    {"x − x is +0", Subtract, Int(5), Int(5), Int(0)},
    {"−0 + −0 is −0", Add, kMinusZero, kMinusZero, kMinusZero},
    {"−0 − +0 is −0", Subtract, kMinusZero, Int(0), kMinusZero},
    {"+0 + −0 is +0", Add, Int(0), kMinusZero, Int(0)},
    {"∞ − ∞ is the default NaN", Subtract, kInfinity, kInfinity, kNaN},
    {"∞ + ∞", Add, kInfinity, kInfinity, kInfinity},
    {"largest + largest overflows", Add, kLargest, kLargest, kInfinity},
    {"denormals add exactly", Add, kSmallestDenormal, kSmallestDenormal, FromBits(0, 2)},
    {"the largest denormal grows into the normal range", Add, FromBits(0, ~kLead),
     kSmallestDenormal, FromBits(1, kLead)},
    {"1 ÷ 0 is +∞", Divide, kOne, Int(0), kInfinity},
    {"−1 ÷ 0 is −∞", Divide, Int(-1), Int(0), Extended::Infinity(true)},
    {"1 ÷ −0 is −∞", Divide, kOne, kMinusZero, Extended::Infinity(true)},
    {"0 ÷ 0 is the default NaN", Divide, Int(0), Int(0), kNaN},
    {"∞ ÷ ∞ is the default NaN", Divide, kInfinity, kInfinity, kNaN},
    {"2 ÷ 3", Divide, Int(2), Int(3), FromBits(kBias - 1, 0xAAAAAAAAAAAAAAABu)},
    {"0 × ∞ is the default NaN", Multiply, Int(0), kInfinity, kNaN},
    {"−0 × 5 is −0", Multiply, kMinusZero, Int(5), kMinusZero},
    {"largest × 2 overflows", Multiply, kLargest, Int(2), kInfinity},
    // Gradual underflow: one rounding on the denormal grid.
    {"smallest denormal ÷ 2 is a tie, to even zero", Divide, kSmallestDenormal, Int(2), Int(0)},
    {"3 × smallest denormal ÷ 2 is a tie, to even", Divide, FromBits(0, 3), Int(2), FromBits(0, 2)},
    {"2^-16382 × (1 − 2^-64) rounds on the denormal grid", Multiply, FromBits(1, kLead),
     FromBits(kBias - 1, ~std::uint64_t{0}), FromBits(1, kLead)},
    {"2^-16382 ÷ 3", Divide, FromBits(1, kLead), Int(3), FromBits(0, 0x2AAAAAAAAAAAAAABu)},
    // NaNs: quiet before signalling, then the larger significand, quieted.
    {"NaN + 1", Add, kQuiet, kOne, kQuiet},
    {"1 − NaN keeps the NaN's sign", Subtract, kOne, kQuiet, kQuiet},
    {"a signalling NaN is quieted", Multiply, kOne, kSignaling,
     FromBits(0x7FFF, 0xC000000000000456u)},
    {"quiet before signalling", Add, kSignaling, kQuiet, kQuiet},
    {"the larger significand", Divide, FromBits(0xFFFF, 0xC000000000000001u), kQuiet, kQuiet},
    {"equal significands: the positive one", Add, Negate(kQuiet), kQuiet, kQuiet},
    {"an unnormal operand is invalid", Add, FromBits(kBias, 1), kOne, kNaN},
    {"so is a pseudo-NaN, before any NaN", Multiply, FromBits(0x7FFF, 1), kQuiet, kNaN},
    {"a pseudo-denormal is read as its value", Add, FromBits(0, kLead | 1), Int(0),
     FromBits(1, kLead | 1)},
};

TEST(Extended, ArithmeticGivesTheX87Results) {
  for (const BinaryCase& c : kBinaryCases) {
    // Comparing bits and not values is what lets the table tell −0 from +0 and one NaN from
    // another.
    EXPECT_PRED2(SameBits, c.operation(c.a, c.b), c.result) << c.what;
  }
}

TEST(Extended, IntegersConvertExactly) {
  EXPECT_PRED2(SameBits, Extended::FromInt16(-32768), FromBits(0xC00E, kLead));
  // 2500 is 0x9C4, twelve bits, so the exponent field is 0x3FFF + 11 = 0x400A and the significand
  // is 0x9C4 shifted left by 52.
  EXPECT_PRED2(SameBits, Extended::FromInt32(2500), FromBits(0x400A, 0x9C40000000000000u));
  EXPECT_PRED2(SameBits, Int(std::numeric_limits<std::int64_t>::min()), FromBits(0xC03E, kLead));
  // 2^63 − 1 has 63 bits: shifted up by one to reach the leading bit, it ends in E, not F.
  EXPECT_PRED2(SameBits, Int(std::numeric_limits<std::int64_t>::max()),
               FromBits(0x403D, 0xFFFFFFFFFFFFFFFEu));
  // Zero has no leading bit to normalise by; both fields must be zero.
  EXPECT_PRED2(SameBits, Int(0), FromBits(0x0000, 0));
}

TEST(IntegerToReal, IsExactForEvery32BitInteger) {
  for (const std::int32_t v : {0, 1, -1, 9999, std::numeric_limits<std::int32_t>::max(),
                               std::numeric_limits<std::int32_t>::min()}) {
    EXPECT_PRED2(SameBits, IntegerToReal(v), Extended::FromInt64(v));
    // The most negative integer is also what ToInt32 returns for a value that does not fit, so for
    // that one the round trip proves little and the bit comparison above carries the check.
    EXPECT_EQ(ToInt32(IntegerToReal(v)), v);
  }
}

TEST(Extended, RoundsToIntegralValuesWithTiesToEven) {
  struct Case {
    Extended value;
    Extended result;
  };
  // The significand 0xA000000000000000 is 1.25, doubled by the exponent kBias + 1 to 2.5. A
  // negative value that rounds to zero keeps its sign. In 2^63 − 0.5 the last place is one half,
  // so the value is a tie between an odd and an even integer, and the carry out of the significand
  // has to raise the exponent.
  const Case cases[] = {
      {FromBits(kBias + 1, 0xA000000000000000u), Int(2)},  // 2.5
      {FromBits(kBias + 1, 0xE000000000000000u), Int(4)},  // 3.5
      {FromBits(0xBFFE, kLead), kMinusZero},               // −0.5
      {FromBits(0xBFFE, kLead | 1), Int(-1)},              // just beyond −0.5
      {FromBits(kBias - 2, ~std::uint64_t{0}), Int(0)},    // just below 0.5
      {FromBits(0x8000, 5), kMinusZero},                   // a negative denormal
      {FromBits(kBias + 62, ~std::uint64_t{0}),
       FromBits(kBias + 63, kLead)},  // 2^63 − 0.5 up to 2^63
      {kLargest, kLargest},
      {kSignaling, FromBits(0x7FFF, 0xC000000000000456u)},
  };
  for (const Case& c : cases) EXPECT_PRED2(SameBits, RoundToIntegral(c.value), c.result);
}

TEST(Extended, ConvertsToIntegersOrTheIndefinite) {
  constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
  const Extended twoPoint5 = FromBits(kBias + 1, 0xA000000000000000u);
  EXPECT_EQ(ToInt32(twoPoint5), 2);
  EXPECT_EQ(ToInt32(Negate(twoPoint5)), -2);
  EXPECT_EQ(FloorToInt32(twoPoint5), 2);
  // The nearest integer to −2.5 is −2, which lies above the value, so FloorToInt64 takes one more
  // off. For +2.5 the nearest is 2, already below, and no step is taken.
  EXPECT_EQ(FloorToInt32(Negate(twoPoint5)), -3);
  EXPECT_EQ(FloorToInt32(FromBits(0x8000, 1)), -1);  // a negative denormal floors to −1
  EXPECT_EQ(ToInt32(Int(2147483647)), 2147483647);
  EXPECT_EQ(ToInt32(Int(-2147483648LL)), kMin32);
  // 2^31 converts well to 64 bits; it is Narrowed that turns it into the indefinite.
  EXPECT_EQ(ToInt32(Int(2147483648LL)), kMin32);                        // out of range
  EXPECT_EQ(ToInt32(FromBits(kBias + 30, ~std::uint64_t{0})), kMin32);  // rounds up to 2^31
  // The value is 2^31 − 2^-33. Rounding to nearest gives 2^31, which is too large, but the floor
  // steps back to 2^31 − 1 before narrowing, so the same input fits here.
  EXPECT_EQ(FloorToInt32(FromBits(kBias + 30, ~std::uint64_t{0})), 2147483647);
  EXPECT_EQ(ToInt64(FromBits(kBias + 63, kLead)), kMin64);  // 2^63
  // The same result as for 2^63 above, this time as a true value: a caller cannot tell the two
  // apart from the integer alone.
  EXPECT_EQ(ToInt64(FromBits(0xC03E, kLead)), kMin64);      // −2^63 fits
  // With this exponent the last bit of the significand is worth one half. Ending in E the value is
  // a whole number, 2^63 − 1; ending in D, as in the next check, it lies halfway between two
  // integers and goes to the even one.
  EXPECT_EQ(ToInt64(FromBits(kBias + 62, ~std::uint64_t{0} - 1)), 0x7FFFFFFFFFFFFFFF);
  EXPECT_EQ(ToInt64(FromBits(kBias + 62, ~std::uint64_t{0} - 2)), 0x7FFFFFFFFFFFFFFE);  // a tie
  EXPECT_EQ(ToInt64(kInfinity), kMin64);
  EXPECT_EQ(ToInt64(kQuiet), kMin64);
  // Compare gives Unordered for an unnormal, so the floor's step down is skipped and the
  // indefinite comes from ToInt64.
  EXPECT_EQ(FloorToInt64(FromBits(kBias, 1)), kMin64);  // unnormal
  EXPECT_EQ(ToInt64(kMinusZero), 0);
}

TEST(Extended, ScalesByPowersOfTwoWithOneRounding) {
  // 3 × 2^-16446 is one and a half times the smallest denormal, halfway between 1 and 2 places, so
  // the even 2 wins.
  EXPECT_PRED2(SameBits, ScaleByPowerOfTwo(Int(3), -16446), FromBits(0, 2));  // 1.5 ulp: to even
  // The largest finite exponent is 16383, so 2^16384 is the first power of two to overflow.
  EXPECT_PRED2(SameBits, ScaleByPowerOfTwo(kOne, 16384), kInfinity);
  EXPECT_PRED2(SameBits, ScaleByPowerOfTwo(kSmallestDenormal, 16445), kOne);
  // This count cannot be negated in 32 bits, and it must still end in a plain underflow to zero.
  EXPECT_PRED2(SameBits, ScaleByPowerOfTwo(kOne, std::numeric_limits<std::int32_t>::min()), Int(0));
  EXPECT_PRED2(SameBits, ScaleByPowerOfTwo(kMinusZero, 100), kMinusZero);
}

TEST(Extended, ComparesNumerically) {
  EXPECT_EQ(Compare(Int(0), kMinusZero), Ordering::Equal);
  EXPECT_EQ(Compare(Int(-2), Int(-1)), Ordering::Less);
  EXPECT_EQ(Compare(kSmallestDenormal, kMinusZero), Ordering::Greater);
  // Exponent field 0 is read with the scale of field 1, so these two encodings have one value
  // although SameBits would tell them apart.
  EXPECT_EQ(Compare(FromBits(0, kLead | 1), FromBits(1, kLead | 1)),
            Ordering::Equal);  // pseudo-denormal
  EXPECT_EQ(Compare(Extended::Infinity(true), Negate(kLargest)), Ordering::Less);
  // A NaN is unordered even against itself, so Compare cannot serve as a test for the same
  // encoding.
  EXPECT_EQ(Compare(kQuiet, kQuiet), Ordering::Unordered);
  EXPECT_EQ(Compare(FromBits(kBias, 1), kOne), Ordering::Unordered);
  EXPECT_EQ(Compare(kMinusZero, Int(0)), Ordering::Equal);
  // Unordered must not count as less, or a NaN would pass for a small number.
  EXPECT_FALSE(IsLess(kNaN, kOne));
}

// Unlike Compare: one encoding, bit for bit.
TEST(Extended, SameBitsTellsEncodingsApart) {
  EXPECT_TRUE(SameBits(kNaN, kNaN));
  EXPECT_FALSE(SameBits(kMinusZero, Int(0)));
  EXPECT_FALSE(SameBits(Int(2), Int(3)));  // one exponent, two significands
}

TEST(Extended, ClassifiesByExponentFieldAndLeadingBits) {
  EXPECT_EQ(Classify(kMinusZero), ExtendedClass::Zero);
  EXPECT_EQ(Classify(kSmallestDenormal), ExtendedClass::Denormal);
  // The leading bit is set here, yet exponent field 0 alone makes it a denormal.
  EXPECT_EQ(Classify(FromBits(0, kLead)), ExtendedClass::Denormal);
  EXPECT_EQ(Classify(kOne), ExtendedClass::Normal);
  EXPECT_EQ(Classify(Extended::Infinity(true)), ExtendedClass::Infinity);
  EXPECT_EQ(Classify(kNaN), ExtendedClass::QuietNaN);
  EXPECT_EQ(Classify(kSignaling), ExtendedClass::SignalingNaN);
  // With a clear leading bit the highest exponent field is neither infinity nor NaN, and the next
  // check finds the same for a normal exponent.
  EXPECT_EQ(Classify(FromBits(0x7FFF, 0)), ExtendedClass::Unsupported);
  EXPECT_EQ(Classify(FromBits(kBias, 0x7FFFFFFFFFFFFFFFu)), ExtendedClass::Unsupported);
}

TEST(WideInteger, ThePortableProductAndQuotientAgreeWithExactArithmetic) {
  // A fixed, nonzero start gives the same operands on each run; the xor and shift steps below
  // would never leave zero.
  std::uint64_t x = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 100000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const std::uint64_t a = x;
    // The shift runs through 0 to 63, so b ranges from full width down to a single bit.
    const std::uint64_t b = (x * 0xD1B54A32D192ED03u) >> (i % 64);
    const wide::Uint128 p = wide::MultiplyPortable(a, b);
    const wide::Uint128 q = wide::Multiply(a, b);
    ASSERT_EQ(p.high, q.high);
    ASSERT_EQ(p.low, q.low);
    // (high:low) = divisor × quotient + remainder, remainder below divisor.
    const std::uint64_t divisor = b | kLead;
    // The reduction keeps the high word below the divisor; otherwise the quotient of (high:b)
    // would not fit in 64 bits. The divisor has its top bit set by kLead, so it is never zero.
    const std::uint64_t high = a % divisor;
    const wide::Division d = wide::Divide(high, b, divisor);
    ASSERT_LT(d.remainder, divisor);
    const wide::Uint128 back = wide::Multiply(d.quotient, divisor);
    // This sum may wrap around. It has done so exactly when it comes out below back.low, and the
    // last check then adds the lost carry to the high word.
    const std::uint64_t low = back.low + d.remainder;
    ASSERT_EQ(low, b);
    ASSERT_EQ(back.high + (low < back.low ? 1u : 0u), high);
  }
}

// Each shift, of either word or both, against one bit at a time: the bits
// that stay, and in bit 0 whether any bit that went was set. Bits in the low
// word alone must leave their trace however far they go.
TEST(WideInteger, EveryShiftKeepsWhetherABitWasLost) {
  const auto bitByBit = [](std::uint64_t high, std::uint64_t low, std::uint32_t count) {
    std::uint64_t lost = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      lost |= low & 1;
      low = (low >> 1) | (high << 63);
      high >>= 1;
    }
    return wide::Uint128{high, low | lost};
  };
  const wide::Uint128 values[] = {
      {0, 1},
      {0, kLead},
      {1, 0},
      {kLead, 0},
      {kLead, 1},
      {~std::uint64_t{0}, ~std::uint64_t{0}},
      {0x123456789ABCDEF0u, 0x0FEDCBA987654321u},
  };
  for (const wide::Uint128 value : values) {
    for (std::uint32_t count = 1; count <= 200; ++count) {
      const wide::Uint128 expected = bitByBit(value.high, value.low, count);
      const wide::Uint128 shifted = wide::ShiftRightJam(value.high, value.low, count);
      ASSERT_EQ(shifted.high, expected.high)
          << std::hex << value.high << ':' << value.low << std::dec << " >> " << count;
      ASSERT_EQ(shifted.low, expected.low)
          << std::hex << value.high << ':' << value.low << std::dec << " >> " << count;
    }
  }
}

// Every bit shifted out, however far, leaves its trace in bit 0; nothing
// leaves none.
TEST(WideInteger, AShiftPastBothWordsKeepsOnlyWhetherABitWasSet) {
  // 128 is the first count that moves every bit out of both words, and 200 lies well past it. C++
  // leaves a shift by the full width of a type or more undefined, so such counts cannot be left to
  // a plain shift.
  for (const std::uint32_t count : {128u, 200u}) {
    // The input 2 has bit 0 clear, so a 1 in the result can only be the trace of the lost bit.
    const wide::Uint128 some = wide::ShiftRightJam(0, 2, count);
    EXPECT_EQ(some.high, 0u);
    EXPECT_EQ(some.low, 1u);
    const wide::Uint128 none = wide::ShiftRightJam(0, 0, count);
    EXPECT_EQ(none.high, 0u);
    EXPECT_EQ(none.low, 0u);
  }
}

}  // namespace
}  // namespace telgen
