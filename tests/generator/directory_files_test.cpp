#include "generator/directory_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/program.h"
#include "runtime/runtime_data.h"
#include "support/expected_files.h"
#include "support/files.h"
#include "testing/fault_injector.h"

namespace telgen {
namespace {

namespace fs = std::filesystem;
using testing::Expected;
using testing::kFinalState;
using testing::ReadBytes;
using win32::faults::FaultInjector;
using win32::faults::Service;

// Runs the whole program in a fresh current directory.
class GeneratorTest : public ::testing::Test {
 protected:
  testing::TemporaryCurrentDirectory dir_;
};

TEST_F(GeneratorTest, ACleanRunWritesBothFilesAndEndsWithZero) {
  FaultInjector injector;
  EXPECT_EQ(RunProgram(GenerateDirectoryFiles), 0u);
  EXPECT_TRUE(ReadBytes("telephone.txt") == Expected().first);
  EXPECT_TRUE(ReadBytes("telephon2.txt") == Expected().second);
  EXPECT_EQ(Runtime().random.current, kFinalState);
  EXPECT_EQ(injector.LiveTexts(), 0);
  EXPECT_EQ(injector.OpenHandles(), 0);
  // Two unbuffered writes a record, nothing more.
  EXPECT_EQ(injector.Calls(Service::WriteFile), 2u * 2 * kRecordsPerFile);
}

TEST_F(GeneratorTest, ARecordThatCannotBeBuiltWholeIsLeftOutAndItsDrawStillMade) {
  // Each record makes 10 pieces and 9 joins: 19 allocations. Fail each kind
  // of them in record 5 of the first file.
  for (const std::uint64_t within : {1u, 2u, 10u, 19u}) {
    SCOPED_TRACE(within);
    FaultInjector injector;
    // The file name and the opening come first: name text, record, file name.
    injector.Add({Service::SysAllocStringByteLen, 3 + 4 * 19 + within});
    EXPECT_EQ(RunProgram(GenerateDirectoryFiles), 7u);
    std::string expected = Expected().first;
    const std::size_t start = expected.find("Name  5,");
    expected.erase(start, expected.find("\r\n", start) + 2 - start);
    EXPECT_TRUE(ReadBytes("telephone.txt") == expected);
    EXPECT_TRUE(ReadBytes("telephon2.txt") == Expected().second);
    EXPECT_EQ(Runtime().random.current, kFinalState);
    EXPECT_EQ(injector.LiveTexts(), 0);
  }
}

TEST_F(GeneratorTest, AFirstFileThatCannotBeOpenedStillDrawsEveryRecord) {
  FaultInjector injector;
  injector.Add({Service::CreateFileA, 1});
  EXPECT_EQ(RunProgram(GenerateDirectoryFiles), 70u);
  EXPECT_FALSE(fs::exists("telephone.txt"));
  EXPECT_TRUE(ReadBytes("telephon2.txt") == Expected().second);
  EXPECT_EQ(injector.Calls(Service::WriteFile), 2u * kRecordsPerFile);
  EXPECT_EQ(injector.LiveTexts(), 0);
}

TEST_F(GeneratorTest, AFailedStartUpWritesNothing) {
  FaultInjector injector;
  injector.Add({Service::TlsAlloc, 1});
  EXPECT_EQ(RunProgram(GenerateDirectoryFiles), 255u);
  EXPECT_TRUE(fs::is_empty(fs::current_path()));
}

}  // namespace
}  // namespace telgen
