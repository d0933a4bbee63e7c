// Runs the built telgen.exe in fresh directories on Windows (or under Wine)
// and checks what it leaves there.
#include <gtest/gtest.h>
#include <process.h>
#include <share.h>

#include <cstdio>
#include <filesystem>

#include "support/expected_files.h"
#include "support/files.h"

namespace telgen::testing {
namespace {

namespace fs = std::filesystem;

// Built on the first call and kept until the program ends, so the tests share one copy.
const ExpectedFiles& Expected() {
  static const ExpectedFiles files = MakeExpectedFiles();
  return files;
}

// The exit status of telgen.exe run in `directory`; -1 when it could not be
// started.
int RunTelgen(const fs::path& directory) {
  // The current directory belongs to the whole process, so it is put back before returning;
  // Windows also refuses to remove a directory while it is a process's current one.
  const fs::path home = fs::current_path();
  fs::current_path(directory);  // the child inherits it
  // _P_WAIT makes the call return the child's exit status, once it has ended.
  const auto status = _spawnl(_P_WAIT, TELGEN_EXECUTABLE, "telgen.exe", nullptr);
  fs::current_path(home);
  return static_cast<int>(status);
}

TEST(TelgenExe, WritesBothFilesExactlyAndExitsWithZero) {
  TemporaryDirectory dir;
  ASSERT_EQ(RunTelgen(dir.path()), 0);
  const auto first = ReadFile(dir / "telephone.txt");
  const auto second = ReadFile(dir / "telephon2.txt");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), kFileBytes);
  EXPECT_EQ(second->size(), kFileBytes);
  EXPECT_TRUE(*first == Expected().first);
  EXPECT_TRUE(*second == Expected().second);
  // The first record is 45 characters and a line end, 47 bytes, compared here with a literal and
  // not with Expected().
  EXPECT_EQ(first->substr(0, 47), "Name  1,function  1, 101,location,number 9717\r\n");
}

TEST(TelgenExe, ReplacesExistingFilesAndWritesTheSameBytesEveryRun) {
  TemporaryDirectory dir;
  WriteFile(dir / "telephone.txt", std::string(200000, 'x'));
  WriteFile(dir / "telephon2.txt", "short");
  // The first run replaces a longer and a shorter file, the second its own output.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(RunTelgen(dir.path()), 0);
    EXPECT_TRUE(ReadFile(dir / "telephone.txt") == Expected().first);
    EXPECT_TRUE(ReadFile(dir / "telephon2.txt") == Expected().second);
  }
}

TEST(TelgenExe, ADirectoryInTheFirstFilesPlaceLeavesTheSecondExact) {
  TemporaryDirectory dir;
  fs::create_directory(dir / "telephone.txt");
  EXPECT_EQ(RunTelgen(dir.path()), 70);  // access denied
  EXPECT_TRUE(fs::is_directory(dir / "telephone.txt"));
  EXPECT_TRUE(ReadFile(dir / "telephon2.txt") == Expected().second);
}

TEST(TelgenExe, AFileHeldOpenWithoutSharingIsLeftAlone) {
  TemporaryDirectory dir;
  WriteFile(dir / "telephone.txt", "held");
  // "rb+" needs an existing file, hence the write above; _SH_DENYRW refuses other openings for
  // reading or writing.
  std::FILE* holder = _fsopen((dir / "telephone.txt").string().c_str(), "rb+", _SH_DENYRW);
  ASSERT_NE(holder, nullptr);
  // Not an ASSERT, which on failure would return before the fclose and leave the file held.
  EXPECT_EQ(RunTelgen(dir.path()), 70);  // a sharing violation
  // Closed before the read below, since the denial applies to this process's own openings too.
  std::fclose(holder);
  EXPECT_EQ(ReadFile(dir / "telephone.txt"), "held");
  EXPECT_TRUE(ReadFile(dir / "telephon2.txt") == Expected().second);
}

}  // namespace
}  // namespace telgen::testing
