// Every Extended operation against the host's x87 unit, bit for bit.
#include <gtest/gtest.h>

#include <cstdint>

#include "numeric/differential.h"
#include "numeric/extended_support.h"

#if defined(TELGEN_HAVE_X87)

namespace telgen::streams {
namespace {

// Run seeds its source from the stream, so a failing sample turns up again on the next run.
TEST_F(X87Differential, Addition) {
  Run(Stream::Add);
}

TEST_F(X87Differential, Subtraction) {
  Run(Stream::Subtract);
}

TEST_F(X87Differential, Multiplication) {
  Run(Stream::Multiply);
}

TEST_F(X87Differential, Division) {
  Run(Stream::Divide);
}

TEST_F(X87Differential, ScalingByAPowerOfTwo) {
  Run(Stream::ScaleByPowerOfTwo);
}

TEST_F(X87Differential, RoundingToAnIntegralValue) {
  Run(Stream::RoundToIntegral);
}

TEST_F(X87Differential, ConversionToIntegers) {
  Run(Stream::ToIntegers);
}

TEST_F(X87Differential, ConversionFromIntegers) {
  Run(Stream::FromIntegers);
  // These edges are checked whatever the stream draws. INT64_MIN matters most, as its magnitude
  // 2^63 does not fit in a signed 64-bit integer.
  for (const std::int64_t edge : {INT64_MIN, INT64_MAX, std::int64_t{0}, std::int64_t{-1}}) {
    EXPECT_PRED2(SameBits, Extended::FromInt64(edge), x87::FromInt64(edge)) << edge;
  }
}

TEST_F(X87Differential, Comparison) {
  Run(Stream::Compare);
}

}  // namespace
}  // namespace telgen::streams

#else

// Without the unit differential.h defines no fixture, so a plain TEST can use its name and report
// a skip.
TEST(X87Differential, NeedsTheHostsX87Unit) {
  GTEST_SKIP() << "this host has no x87 unit to compare with; the reference test holds the "
                  "software to the x87's committed results instead";
}

#endif
