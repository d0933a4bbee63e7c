// The benchmark's floor program must write what telgen writes, or comparing
// the two would measure different work.
#include <gtest/gtest.h>

#include "support/emulator.h"
#include "support/process.h"

namespace telgen::testing {
namespace {

TEST(Floor, WritesTheSameBytesAsTelgen) {
  TemporaryDirectory mine;
  TemporaryDirectory floor;
  ASSERT_EQ(RunIn(mine.path(), ProgramCommand(TELGEN_EXECUTABLE)), 0);
  ASSERT_EQ(RunIn(floor.path(), ProgramCommand(FLOOR_EXECUTABLE)), 0);
  for (const char* name : {"telephone.txt", "telephon2.txt"}) {
    const auto expected = ReadBytes(mine / name);
    ASSERT_TRUE(expected.has_value()) << name;
    EXPECT_TRUE(ReadBytes(floor / name) == expected) << name;
  }
}

}  // namespace
}  // namespace telgen::testing
