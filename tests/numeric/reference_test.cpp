// The software arithmetic, digit generation and number text on this host
// against what the x87 unit gives for the same samples on x86-64.
#include "numeric/reference.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "numeric/streams.h"

namespace telgen::streams {
namespace {

class ReferenceTest : public ::testing::TestWithParam<Stream> {};

TEST_P(ReferenceTest, GivesWhatTheX87UnitGives) {
  const Stream stream = GetParam();
  const Reference& reference = ReferenceOf(stream);
  streams::Source source(Seed(stream));
  Digest digest;
  for (int i = 0; i < kStreamSamples; ++i) {
    const Operands o = Draw(stream, source);
    const Outcome mine = Evaluate<Software>(stream, o);
    digest.Add(mine);
    if (static_cast<std::size_t>(i) < kReferenceRows) {
      const Outcome& expected = reference.first[static_cast<std::size_t>(i)];
      EXPECT_EQ(mine, expected) << "sample " << i << ": " << Name(stream) << "("
                                << Describe(stream, o) << ") gives " << Describe(mine)
                                << ", the x87 " << Describe(expected);
    }
  }
  char text[64];
  std::snprintf(text, sizeof text, "%016" PRIX64 " against the x87's %016" PRIX64, digest.value(),
                reference.digest);
  EXPECT_EQ(digest.value(), reference.digest)
      << "the outcomes of the " << kStreamSamples << " samples differ: digest " << text;
}

INSTANTIATE_TEST_SUITE_P(Streams, ReferenceTest, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<Stream>& param) {
                           return std::string(Name(param.param));
                         });

}  // namespace
}  // namespace telgen::streams
