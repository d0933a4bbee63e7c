// The differential tests' fixture: a sample stream evaluated in software and
// over the x87 unit, sample by sample (stream_runs.h), and the x87's outcomes
// held against the committed reference that hosts without the unit are
// checked by.
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "numeric/reference.h"
#include "numeric/stream_runs.h"
#include "numeric/streams.h"
#include "numeric/x87.h"

#if defined(TELGEN_HAVE_X87)

namespace telgen::streams {

inline constexpr int kReportedFailures = 10;

// The reference entry of a stream as reference.h spells it.
inline std::string ReferenceEntry(Stream stream, std::uint64_t digest,
                                  const std::array<Outcome, kReferenceRows>& first) {
  char text[64];
  std::snprintf(text, sizeof text, "    {0x%016" PRIX64 "u,\n     {{\n", digest);
  std::string entry = text;
  for (const Outcome& row : first) {
    entry += "         {{";
    for (std::size_t i = 0; i < row.words.size(); ++i) {
      std::snprintf(text, sizeof text, "%s0x%" PRIX64 "u", i == 0 ? "" : ", ", row.words[i]);
      entry += text;
    }
    entry += "}, \"" + row.text + "\"},\n";
  }
  return entry + "     }}},  // " + Name(stream) + "\n";
}

class X87Differential : public ::testing::Test {
 protected:
  void SetUp() override { x87::UseNearest(); }

  // Every sample alike in both arithmetics; the x87's outcomes as the
  // reference has them.
  void Run(Stream stream) {
    const X87Run run = RunAgainstX87(stream, kReportedFailures);
    for (const Mismatch& m : run.kept) {
      ADD_FAILURE() << Name(stream) << "(" << Describe(stream, m.operands) << "): software "
                    << Describe(m.software) << ", x87 " << Describe(m.host);
    }
    EXPECT_EQ(run.mismatches, 0) << "mismatches in all";
    const Reference& reference = ReferenceOf(stream);
    EXPECT_TRUE(reference.digest == run.digest && reference.first == run.first)
        << "the committed reference of " << Name(stream)
        << " is not what the x87 unit gives; its entry in reference.h should read\n"
        << ReferenceEntry(stream, run.digest, run.first);
  }
};

}  // namespace telgen::streams

#endif
