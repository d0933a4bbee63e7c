// The Win32 floor must write what telgen.exe writes, or timing the two would
// measure different work.
#include <gtest/gtest.h>
#include <process.h>

#include <filesystem>

#include "support/files.h"
#include "support/program.h"

namespace telgen::testing {
namespace {

namespace fs = std::filesystem;

int RunIn(const fs::path& directory, const char* program) {
  const CurrentDirectory here(directory);  // the child inherits it
  return static_cast<int>(_spawnl(_P_WAIT, program, program, nullptr));
}

TEST(WindowsFloor, WritesTheSameBytesAsTelgen) {
  TemporaryDirectory mine;
  TemporaryDirectory floor;
  ASSERT_EQ(RunIn(mine.path(), TELGEN_EXECUTABLE), 0);
  ASSERT_EQ(RunIn(floor.path(), FLOOR_EXECUTABLE), 0);
  for (const char* name : kFileNames) {
    const auto expected = ReadBytes(mine.path() / name);
    ASSERT_TRUE(expected.has_value()) << name;
    EXPECT_TRUE(ReadBytes(floor.path() / name) == expected) << name;
  }
}

}  // namespace
}  // namespace telgen::testing
