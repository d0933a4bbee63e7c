// Digit generation and FormatNumber against the same conversion written over
// the host's x87 unit, so that a fault anywhere in the software arithmetic
// shows in the digits or the text.
#include <gtest/gtest.h>

#include "numeric/differential.h"

#if defined(TELGEN_HAVE_X87)

namespace telgen::streams {
namespace {

TEST_F(X87Differential, DigitGeneration) {
  Run(Stream::Digits);
}

TEST_F(X87Differential, NumberText) {
  Run(Stream::Text);
}

}  // namespace
}  // namespace telgen::streams

#else

TEST(X87Differential, NeedsTheHostsX87UnitForDigitsAndText) {
  GTEST_SKIP() << "this host has no x87 unit to compare with; the reference test holds the "
                  "digits and texts to the x87's committed results instead";
}

#endif
