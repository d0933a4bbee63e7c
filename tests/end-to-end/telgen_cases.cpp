// The end-to-end cases of every platform: telgen run in fresh directories by
// the platform's runner, and what it leaves there.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "end-to-end/runner.h"
#include "support/expected_files.h"
#include "support/files.h"
#include "support/program.h"

namespace telgen::testing {
namespace {

namespace fs = std::filesystem;

// Splits a file at each CRLF and drops the line ends. Bytes after the last CRLF are not returned
// as a line but fail the check: "a\r\nb" gives one line and leaves start at 3 against a size of 4.
// An empty file gives no lines and passes.
std::vector<std::string> Lines(const std::string& file) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = file.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(file.substr(start, end - start));
  }
  EXPECT_EQ(start, file.size()) << "bytes after the last line end";
  return lines;
}

TEST(Telgen, WritesBothFilesExactly) {
  TemporaryDirectory dir;
  ASSERT_EQ(RunTelgen(dir.path()), 0);
  const auto first = ReadBytes(dir / kFirstName);
  const auto second = ReadBytes(dir / kSecondName);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), kFileBytes);
  EXPECT_EQ(second->size(), kFileBytes);
  EXPECT_TRUE(*first == Expected().first);
  EXPECT_TRUE(*second == Expected().second);

  const std::vector<std::string> lines = Lines(*first);
  const std::vector<std::string> lines2 = Lines(*second);
  ASSERT_EQ(lines.size(), 2500u);
  ASSERT_EQ(lines2.size(), 2500u);
  EXPECT_EQ(lines[0], "Name  1,function  1, 101,location,number 9717");
  EXPECT_EQ(lines[1], "Name  2,function  2, 102,location,number 2815");
  EXPECT_EQ(lines[2], "Name  3,function  3, 103,location,number 5675");
  EXPECT_EQ(lines[2499], "Name  2500,function  2500, 2600,location,number 3118");
  EXPECT_EQ(lines2[0], "Name  1,function  1, 101,location,number 8187");
  EXPECT_EQ(lines2[1], "Name  2,function  2, 102,location,number 7920");
  EXPECT_EQ(lines2[2], "Name  3,function  3, 103,location,number 2779");
  EXPECT_EQ(lines2[2499], "Name  2500,function  2500, 2600,location,number 9931");
  // Line lengths with their line end, where the digit counts change.
  for (const auto& [line, bytes] :
       {std::pair{9, 47u}, {10, 49u}, {899, 51u}, {900, 52u}, {1000, 54u}}) {
    EXPECT_EQ(lines[static_cast<std::size_t>(line - 1)].size() + 2, bytes) << line;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(lines[i].substr(0, lines[i].rfind(' ')), lines2[i].substr(0, lines2[i].rfind(' ')));
  }
}

TEST(Telgen, ReplacesExistingFilesAndWritesTheSameBytesEveryRun) {
  TemporaryDirectory dir;
  WriteBytes(dir / kFirstName, std::string(200000, 'x'));
  WriteBytes(dir / kSecondName, "short");
  ASSERT_EQ(RunTelgen(dir.path()), 0);
  EXPECT_TRUE(ReadBytes(dir / kFirstName) == Expected().first);
  EXPECT_TRUE(ReadBytes(dir / kSecondName) == Expected().second);
  ASSERT_EQ(RunTelgen(dir.path()), 0);
  EXPECT_TRUE(ReadBytes(dir / kFirstName) == Expected().first);
  EXPECT_TRUE(ReadBytes(dir / kSecondName) == Expected().second);
}

// When the first file cannot be written, the run still writes the second one
// exactly and ends with the number of the first failure.
TEST(Telgen, AFirstFileThatCannotBeWrittenLeavesTheSecondExact) {
  std::vector<FirstFileCase> cases = {
      {"a directory", [](const fs::path& d) { fs::create_directory(d / kFirstName); }, 70,
       std::nullopt, true},
  };
  for (FirstFileCase& c : PlatformFirstFileCases()) cases.push_back(std::move(c));
  for (const FirstFileCase& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryDirectory dir;
    c.prepare(dir.path());
    EXPECT_EQ(RunTelgen(dir.path()), c.status);
    if (c.firstAfter) {
      EXPECT_EQ(ReadBytes(dir / kFirstName), c.firstAfter);
    }
    EXPECT_EQ(fs::is_directory(dir / kFirstName), c.directoryAfter);
    EXPECT_TRUE(ReadBytes(dir / kSecondName) == Expected().second);
  }
}

TEST(Telgen, AFileHeldOpenWithoutSharingByAnotherProcessIsLeftAlone) {
  TemporaryDirectory dir;
  WriteBytes(dir / kFirstName, "held");
  std::shared_ptr<void> holder = HoldUnshared(dir / kFirstName);
  ASSERT_TRUE(holder);
  EXPECT_EQ(RunTelgen(dir.path()), 70);  // a sharing violation
  holder.reset();                        // Windows lets nobody else read the file while it is held
  EXPECT_EQ(ReadBytes(dir / kFirstName), "held");
  EXPECT_TRUE(ReadBytes(dir / kSecondName) == Expected().second);
}

}  // namespace
}  // namespace telgen::testing
