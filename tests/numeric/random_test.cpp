/*
 * Pins the random generator to a fixed sequence and checks how it maps onto an integer range. A
 * step multiplies and increments a 32-bit state modulo 2^32 and stores a copy shifted right by
 * one; RandomFraction reads that copy over 2^31, and RandomInRange steps once and scales the
 * fraction to its bounds. The state is shared runtime data, so the fixture resets it before each
 * test. LandOn inverts the step to reach chosen states, and ExtendedDraw recomputes a draw from
 * the stored fraction.
 */
#include "numeric/random.h"

#include <gtest/gtest.h>

#include <limits>

#include "numeric/extended_support.h"
#include "runtime/program.h"
#include "runtime/runtime_data.h"
#include "support/expected_files.h"

namespace telgen {
namespace {

class Random : public ::testing::Test {
 protected:
  void SetUp() override { ResetRuntimeData(); }
  static RandomState& State() { return Runtime().random; }
  // Sets the state so that the next step lands on `current`.
  static void LandOn(std::uint32_t current) {
    // The inverse of the multiplier modulo 2^32.
    std::uint32_t inverse = kRandomMultiplier;
    // Newton's iteration, which needs an odd multiplier. An odd number is its own inverse modulo
    // 8, so the start has 3 correct bits, and each round doubles them: 6, 12, 24, then more than
    // the 32 needed.
    for (int i = 0; i < 5; ++i) inverse *= 2 - kRandomMultiplier * inverse;
    // Undoes the increment, then the multiplication, with unsigned wraparound. The halved copy
    // stays stale until the next step.
    State().current = (current - kRandomIncrement) * inverse;
  }
};

TEST_F(Random, StartsFromAllOnesAndDrawsTheFixedSequence) {
  EXPECT_EQ(State().current, 0xFFFFFFFFu);
  // The starting copy is not current >> 1; that relation holds only after the first step.
  EXPECT_EQ(State().halved, 0xFFFFFFFFu);
  const std::uint32_t currents[] = {0xF7F77BFC, 0x33A35BED, 0x84FEFFA2, 0x21DA862B, 0xDFCACAD8};
  const std::int32_t firstTen[] = {9717, 2815, 5675, 2190, 8867, 1221, 5280, 9562, 3869, 7924};
  for (int draw = 1; draw <= 5000; ++draw) {
    // The first step gives 0xF7F77BFC, halved 2080095742, a fraction of about 0.96862; times the
    // span 9000 that is 8717.6, and 1000 more gives 9717.
    const std::int32_t result = RandomInRange(9999, 1000);
    if (draw <= 5) {
      EXPECT_EQ(State().current, currents[draw - 1]) << "draw " << draw;
    }
    if (draw <= 10) {
      EXPECT_EQ(result, firstTen[draw - 1]) << "draw " << draw;
    }
    if (draw == 2500) {
      EXPECT_EQ(result, 3118);
    }
    if (draw == 2501) {
      EXPECT_EQ(result, 8187);
      EXPECT_EQ(State().current, 0xCC755118u);
    }
    if (draw == 5000) {
      EXPECT_EQ(result, 9931);
    }
    EXPECT_EQ(State().halved, State().current >> 1);
  }
  EXPECT_EQ(State().current, testing::kFinalState);
}

TEST_F(Random, TheFractionIsHalvedOver2To31AndDoesNotStep) {
  NextRandom();
  EXPECT_EQ(State().halved, 2080095742u);
  const Extended f = RandomFraction();
  EXPECT_PRED2(SameBits, f, ScaleByPowerOfTwo(Extended::FromInt32(2080095742), -31));
  EXPECT_EQ(FloorToInt32(ScaleByPowerOfTwo(f, 31)), 2080095742);
  EXPECT_EQ(State().current, 0xF7F77BFCu);
  // Changing only the halved copy shows that the fraction is read from it and not from the current
  // state.
  State().halved = 0;
  EXPECT_TRUE(IsZero(RandomFraction()));
}

TEST_F(Random, TheOrderOfTheBoundsDoesNotMatter) {
  for (int i = 0; i < 100; ++i) {
    const RandomState before = State();
    const std::int32_t forward = RandomInRange(1000, 9999);
    const RandomState after = State();
    // Rewinds the state so that the swapped bounds meet the same step.
    State() = before;
    EXPECT_EQ(RandomInRange(9999, 1000), forward);
    EXPECT_EQ(State().current, after.current);
  }
}

TEST_F(Random, EqualBoundsGiveTheBoundAndStillStep) {
  EXPECT_EQ(RandomInRange(42, 42), 42);
  EXPECT_EQ(State().current, 0xF7F77BFCu);
  // Needs a floor, not truncation: −7 plus a fraction is about −6.03, which truncation would turn
  // into −6.
  EXPECT_EQ(RandomInRange(-7, -7), -7);
}

struct Landing {
  std::uint32_t current;
  std::int32_t result;
};

TEST_F(Random, TheFractionTimesTheSpanIsExact) {
  // The span is 9000. 0x20000000 halves to 2^28, a fraction of 1/8, so the draw is 1125 + 1000 =
  // 2125. Halving drops the lowest bit, so neighbouring states share a result.
  const Landing cases[] = {
      {0, 1000},          {1, 1000},           // fraction 0: low
      {0xFFFFFFFF, 9999}, {0xFFFFFFFE, 9999},  // the largest fraction: high, not high + 1
      {0x20000000, 2125}, {0x20000001, 2125},  // a whole-number product
      {0x40000000, 3250}, {0x40000001, 3250},
  };
  for (const Landing& c : cases) {
    LandOn(c.current);
    EXPECT_EQ(RandomInRange(1000, 9999), c.result) << std::hex << c.current;
    EXPECT_EQ(State().current, c.current);
  }
}

TEST_F(Random, NegativeBoundsWorkTheSameWay) {
  EXPECT_EQ(RandomInRange(-10, 10), 10);
}

// The draw as the extended arithmetic computes it: fraction × span + low,
// then the largest integer not above it.
std::int64_t ExtendedDraw(std::int32_t low, std::int32_t high) {
  // Widened before the subtraction, since the full 32-bit range has a span of 2^32.
  const Extended span = Extended::FromInt64(std::int64_t{high} - low + 1);
  return FloorToInt64(Add(Multiply(RandomFraction(), span), Extended::FromInt32(low)));
}

TEST_F(Random, EveryDrawIsTheIntegerPartOfTheExtendedProduct) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const std::pair<std::int32_t, std::int32_t> ranges[] = {
      {1000, 9999},   {-10, 10},    {0, kMax - 1}, {kMin, -1},
      {-5, kMax - 6}, {kMin, kMax}, {-1, kMax},    {kMin + 1, kMax},
  };
  for (const auto& [low, high] : ranges) {
    for (int i = 0; i < 20000; ++i) {
      const std::int32_t result = RandomInRange(low, high);
      // ExtendedDraw does not step, so it must run after RandomInRange to see the same fraction.
      ASSERT_EQ(result, ExtendedDraw(low, high))
          << low << ".." << high << " halved " << State().halved;
      ASSERT_LE(low, result);
      ASSERT_LE(result, high);
    }
    // The ends of the fraction: 0 and the largest.
    for (const std::uint32_t current : {0u, 1u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x80000000u}) {
      LandOn(current);
      const std::int32_t result = RandomInRange(high, low);
      EXPECT_EQ(result, ExtendedDraw(low, high)) << low << ".." << high << " current " << current;
    }
  }
}

TEST_F(Random, RangesWiderThan2To31StayBetweenTheirBounds) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  LandOn(0xFFFFFFFF);  // the largest fraction, 1 − 2^−31, times a span of 2^32
  // The product is 2^32 − 2, so the draw stops one below the upper bound: 31 bits of fraction
  // reach only every second integer here.
  EXPECT_EQ(RandomInRange(kMin, kMax), kMax - 1);
  LandOn(0);
  EXPECT_EQ(RandomInRange(kMax, kMin), kMin);
  LandOn(0x80000000);  // one half
  EXPECT_EQ(RandomInRange(kMin, kMax), 0);
}

}  // namespace
}  // namespace telgen
