// The Win32 floor must write what telgen.exe writes, or timing the two would
// measure different work.
#include <gtest/gtest.h>
#include <process.h>

#include <filesystem>

#include "support/files.h"

namespace telgen::testing {
namespace {

namespace fs = std::filesystem;

int RunIn(const fs::path& directory, const char* program) {
  const fs::path home = fs::current_path();
  fs::current_path(directory);  // the child inherits it
  const auto status = _spawnl(_P_WAIT, program, program, nullptr);
  fs::current_path(home);
  return static_cast<int>(status);
}

TEST(WindowsFloor, WritesTheSameBytesAsTelgen) {
  TemporaryDirectory mine;
  TemporaryDirectory floor;
  ASSERT_EQ(RunIn(mine.path(), TELGEN_EXECUTABLE), 0);
  ASSERT_EQ(RunIn(floor.path(), FLOOR_EXECUTABLE), 0);
  for (const char* name : {"telephone.txt", "telephon2.txt"}) {
    const auto expected = ReadFile(mine.path() / name);
    ASSERT_TRUE(expected.has_value()) << name;
    EXPECT_TRUE(ReadFile(floor.path() / name) == expected) << name;
  }
}

}  // namespace
}  // namespace telgen::testing
