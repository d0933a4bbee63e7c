// The differential tests' harness: a sample stream evaluated in software and
// over the x87 unit, sample by sample, and the x87's outcomes held against
// the committed reference that hosts without the unit are checked by.
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "numeric/reference.h"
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

  // Every sample alike in both arithmetics; the x87's first outcomes as the
  // reference has them.
  void Run(Stream stream) {
    streams::Source source(Seed(stream));
    Digest digest;
    std::array<Outcome, kReferenceRows> first;
    int failures = 0;
    for (int i = 0; i < kStreamSamples; ++i) {
      const Operands o = Draw(stream, source);
      const Outcome mine = Evaluate<Software>(stream, o);
      const Outcome host = Evaluate<x87::Arithmetic>(stream, o);
      if (mine != host && ++failures <= kReportedFailures) {
        ADD_FAILURE() << Name(stream) << "(" << Describe(stream, o) << "): software "
                      << Describe(mine) << ", x87 " << Describe(host);
      }
      digest.Add(host);
      if (static_cast<std::size_t>(i) < kReferenceRows) first[static_cast<std::size_t>(i)] = host;
    }
    EXPECT_EQ(failures, 0) << "mismatches in all";
    const Reference& reference = ReferenceOf(stream);
    EXPECT_TRUE(reference.digest == digest.value() && reference.first == first)
        << "the committed reference of " << Name(stream)
        << " is not what the x87 unit gives; its entry in reference.h should read\n"
        << ReferenceEntry(stream, digest.value(), first);
  }
};

}  // namespace telgen::streams

#endif
