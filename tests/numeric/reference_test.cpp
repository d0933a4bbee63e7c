// The software arithmetic, digit generation and number text on this host
// against what the x87 unit gives for the same samples on x86-64.
#include "numeric/reference.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "numeric/stream_runs.h"
#include "numeric/streams.h"

namespace telgen::streams {
namespace {

class ReferenceTest : public ::testing::TestWithParam<Stream> {};

TEST_P(ReferenceTest, GivesWhatTheX87UnitGives) {
  const Stream stream = GetParam();
  const Reference& reference = ReferenceOf(stream);
  const SoftwareRun run = RunSoftware(stream);
  for (std::size_t i = 0; i < kReferenceRows; ++i) {
    const Outcome& mine = run.first[i];
    const Outcome& expected = reference.first[i];
    EXPECT_EQ(mine, expected) << "sample " << i << ": " << Name(stream) << "("
                              << Describe(stream, run.operands[i]) << ") gives " << Describe(mine)
                              << ", the x87 " << Describe(expected);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%016" PRIX64 " against the x87's %016" PRIX64, run.digest,
                reference.digest);
  EXPECT_EQ(run.digest, reference.digest)
      << "the outcomes of the " << kStreamSamples << " samples differ: digest " << text;
}

INSTANTIATE_TEST_SUITE_P(Streams, ReferenceTest, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<Stream>& param) {
                           // Stream names consist of letters and underscores, which GoogleTest
                           // accepts in test names.
                           return std::string(Name(param.param));
                         });

}  // namespace
}  // namespace telgen::streams
