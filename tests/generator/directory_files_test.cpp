#include "generator/directory_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "runtime/program.h"
#include "runtime/runtime_data.h"
#include "support/expected_files.h"
#include "support/files.h"
#include "support/open.h"
#include "support/program.h"
#include "testing/fault_injector.h"

namespace telgen {
namespace {

namespace fs = std::filesystem;
using telgen::testing::FaultInjector;
using telgen::testing::Service;
using testing::Expected;
using testing::kFinalState;
using testing::kFirstName;
using testing::kSecondName;
using testing::ReadBytes;

// Runs the whole program in a fresh current directory.
class GeneratorTest : public ::testing::Test {
 protected:
  testing::TemporaryCurrentDirectory dir_;
};

TEST_F(GeneratorTest, ACleanRunWritesBothFilesAndEndsWithZero) {
  FaultInjector injector;
  EXPECT_EQ(RunProgram(GenerateDirectoryFiles), 0u);
  EXPECT_TRUE(ReadBytes(kFirstName) == Expected().first);
  EXPECT_TRUE(ReadBytes(kSecondName) == Expected().second);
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
                                      {Service::ResizeText, 4 * 9 + 1},
                                      {Service::ResizeText, 4 * 9 + 9}}) {
    SCOPED_TRACE(allocation.call);
    FaultInjector injector;
    injector.Add({allocation.service, allocation.call});
    EXPECT_EQ(RunProgram(GenerateDirectoryFiles), 7u);
    std::string expected = Expected().first;
    const std::size_t start = expected.find("Name  5,");
    expected.erase(start, expected.find("\r\n", start) + 2 - start);
    EXPECT_TRUE(ReadBytes(kFirstName) == expected);
    EXPECT_TRUE(ReadBytes(kSecondName) == Expected().second);
    EXPECT_EQ(Runtime().random.current, kFinalState);
    EXPECT_EQ(injector.LiveTexts(), 0);
  }
}

TEST_F(GeneratorTest, AFirstFileThatCannotBeOpenedStillDrawsEveryRecord) {
  FaultInjector injector;
  injector.Add({Service::CreateFileA, 1});
  EXPECT_EQ(RunProgram(GenerateDirectoryFiles), 70u);
  EXPECT_FALSE(fs::exists(kFirstName));
  EXPECT_TRUE(ReadBytes(kSecondName) == Expected().second);
  EXPECT_EQ(injector.Calls(Service::WriteFile), 2u * kRecordsPerFile);
  EXPECT_EQ(injector.LiveTexts(), 0);
}

TEST_F(GeneratorTest, AFailedStartUpWritesNothing) {
  FaultInjector injector;
  injector.Add({Service::TlsAlloc, 1});
  EXPECT_EQ(RunProgram(GenerateDirectoryFiles), 255u);
  EXPECT_TRUE(fs::is_empty(fs::current_path()));
}

// What second openers met at the first write of each file, seen through a
// table that observes the writes and forwards them.
struct SecondOpeners {
  int files = 0;                    // first writes seen
  win32::DWORD refused[2] = {};     // each file's opening: its error, 0 when admitted
  int flocked[2] = {};              // a program's flock(LOCK_SH) on each file: errno, or 0
  bool firstAdmittedAfter = false;  // telephone.txt, opened while the second file is written
};
SecondOpeners openers;
win32::DWORD writes = 0;

// An opener that reads and shares everything, as a viewer of the file would.
win32::DWORD SharedOpening(const char* name) {
  const testing::Opened second = testing::Open(name, win32::GENERIC_READ, win32::OPEN_EXISTING,
                                               win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE);
  if (!second.ok()) return second.error;
  win32::Api().CloseHandle(second);
  return win32::ERROR_SUCCESS;
}

win32::BOOL ObservedWrite(win32::HANDLE file, const void* bytes, win32::DWORD count,
                          win32::DWORD* written, win32::OVERLAPPED* overlapped) {
  ++writes;
  if (writes == 1 || writes == 2 * 2500 + 1) {  // two writes a record
    // The run judges the write by the last error, which the openers set.
    const win32::DWORD lastError = win32::NativeApi().GetLastError();
    const int n = openers.files++;
    const char* name = n == 0 ? kFirstName : kSecondName;
    openers.refused[n] = SharedOpening(name);
#if !defined(_WIN32)
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    openers.flocked[n] = fd < 0 ? -1 : ::flock(fd, LOCK_SH | LOCK_NB) != 0 ? errno : 0;
    if (fd >= 0) ::close(fd);
#endif
    if (n == 1) openers.firstAdmittedAfter = SharedOpening(kFirstName) == win32::ERROR_SUCCESS;
    win32::NativeApi().SetLastError(lastError);
  }
  return win32::NativeApi().WriteFile(file, bytes, count, written, overlapped);
}

// While the run writes a file it holds it unshared: an opener that would share
// everything is refused, and (on POSIX) so is a program that knows only
// flock; the first file is free again once the second is being written.
TEST_F(GeneratorTest, AFileBeingWrittenRefusesEveryOtherOpener) {
  win32::Win32Api observer = win32::NativeApi();
  observer.WriteFile = ObservedWrite;
  const win32::Win32Api& previous = win32::InstallApi(observer);
  openers = {};
  writes = 0;
  EXPECT_EQ(RunProgram(GenerateDirectoryFiles), 0u);
  win32::InstallApi(previous);
  ASSERT_EQ(openers.files, 2);
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(openers.refused[n], win32::ERROR_SHARING_VIOLATION);
#if !defined(_WIN32)
    EXPECT_EQ(openers.flocked[n], EWOULDBLOCK);
#endif
  }
  EXPECT_TRUE(openers.firstAdmittedAfter);
  EXPECT_TRUE(ReadBytes(kFirstName) == Expected().first);
  EXPECT_TRUE(ReadBytes(kSecondName) == Expected().second);
}

}  // namespace
}  // namespace telgen
