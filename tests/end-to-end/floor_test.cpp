// The benchmark's floor and limit programs must write what telgen writes, or
// comparing them would measure different work.
#include <gtest/gtest.h>

#include "support/emulator.h"
#include "support/process.h"
#include "support/program.h"

namespace telgen::testing {
namespace {

class ReferenceProgram : public ::testing::TestWithParam<const char*> {};

TEST_P(ReferenceProgram, WritesTheSameBytesAsTelgen) {
  TemporaryDirectory mine;
  TemporaryDirectory theirs;
  ASSERT_EQ(RunIn(mine.path(), ProgramCommand(TELGEN_EXECUTABLE)), 0);
  ASSERT_EQ(RunIn(theirs.path(), ProgramCommand(GetParam())), 0);
  for (const char* name : kFileNames) {
    const auto expected = ReadBytes(mine / name);
    ASSERT_TRUE(expected.has_value()) << name;
    EXPECT_TRUE(ReadBytes(theirs / name) == expected) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Bench, ReferenceProgram,
                         ::testing::Values(FLOOR_EXECUTABLE, LIMIT_EXECUTABLE));

}  // namespace
}  // namespace telgen::testing
