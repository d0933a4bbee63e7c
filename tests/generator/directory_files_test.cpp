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
  // Each record makes 10 pieces and grows its text by 9 joins: 19
  // allocations. Fail each kind of them in record 5 of the first file.
  struct Allocation {
    Service service;
    std::uint64_t call;
  };
  // The file name and the opening come first: name text, record, file name.
  for (const Allocation allocation : {Allocation{Service::SysAllocStringByteLen, 3 + 4 * 10 + 1},
                                      {Service::SysAllocStringByteLen, 3 + 4 * 10 + 2},
                                      {Service::SysAllocStringByteLen, 3 + 4 * 10 + 10},
                                      {Service::SysReAllocStringByteLen, 4 * 9 + 1},
                                      {Service::SysReAllocStringByteLen, 4 * 9 + 9}}) {
    SCOPED_TRACE(allocation.call);
    FaultInjector injector;
    injector.Add({allocation.service, allocation.call});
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
