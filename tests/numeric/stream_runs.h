// Whole sample streams evaluated, the loops that are most of the reference
// and differential tests' run: built apart from the test cases, without
// GoogleTest and optimised (cmake/test-build.cmake, telgen_add_harness), and
// the cases check what they give.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "numeric/reference.h"
#include "numeric/streams.h"
#include "numeric/x87.h"

namespace telgen::streams {

// The kStreamSamples samples of a stream in the software arithmetic: the
// digest of their outcomes, and the first few operands and outcomes in full.
struct SoftwareRun {
  std::uint64_t digest = 0;
  std::array<Operands, kReferenceRows> operands;
  std::array<Outcome, kReferenceRows> first;
};
SoftwareRun RunSoftware(Stream stream);

#if defined(TELGEN_HAVE_X87)

// A sample that the software and the x87 unit do not agree on.
struct Mismatch {
  Operands operands;
  Outcome software;
  Outcome host;
};

// The kStreamSamples samples of a stream in both arithmetics, in the x87's
// present rounding: every sample they differ on, the first `kept` of them in
// full, and the digest and first outcomes of the x87's, as reference.h has
// them.
struct X87Run {
  int mismatches = 0;
  std::vector<Mismatch> kept;
  std::uint64_t digest = 0;
  std::array<Outcome, kReferenceRows> first;
};
X87Run RunAgainstX87(Stream stream, int kept);

#endif

}  // namespace telgen::streams
