// Covers sharing.cpp: the share modes between handles, and the marks through
// which every process sees them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/posix/posix.h"
#include "platform/posix_support.h"
#include "support/files.h"

namespace win32::posix {
namespace {

using telgen::testing::Open;
using telgen::testing::WriteBytes;

constexpr DWORD kShareBoth = FILE_SHARE_READ | FILE_SHARE_WRITE;

class Sharing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    WriteBytes(path, "bytes");
  }
  telgen::testing::TemporaryDirectory dir;
  const std::string path = (dir / "shared.txt").string();
};

// A second opening must share what the first has and have only what the
// first shares; both openers share something, so that only the marks decide.
TEST_F(Sharing, ASecondOpeningIsAdmittedOnlyWhereBothShareEnough) {
  struct Case {
    const char* what;
    DWORD firstAccess, firstShare, secondAccess, secondShare;
    bool admitted;
  };
  const Case cases[] = {
      {"denies read while the first reads", GENERIC_READ, kShareBoth, GENERIC_WRITE,
       FILE_SHARE_WRITE, false},
      {"denies write while the first writes", GENERIC_WRITE, kShareBoth, GENERIC_READ,
       FILE_SHARE_READ, false},
      {"writes where the first denies writing", GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE,
       kShareBoth, false},
      {"reads where the first denies reading", GENERIC_WRITE, FILE_SHARE_WRITE, GENERIC_READ,
       kShareBoth, false},
      {"two readers sharing reading", GENERIC_READ, FILE_SHARE_READ, GENERIC_READ, FILE_SHARE_READ,
       true},
      {"two writers sharing writing", GENERIC_WRITE, FILE_SHARE_WRITE, GENERIC_WRITE,
       FILE_SHARE_WRITE, true},
      {"a reader and a writer sharing both", GENERIC_READ, kShareBoth, GENERIC_WRITE, kShareBoth,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HANDLE first = Open(path, c.firstAccess, OPEN_EXISTING, c.firstShare);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    SetLastError(ERROR_SUCCESS);
    const HANDLE second = Open(path, c.secondAccess, OPEN_EXISTING, c.secondShare);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.admitted);
    if (second != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(second));
    } else {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    EXPECT_TRUE(CloseHandle(first));
  }
}

// Where the marks lie is agreed between every process that opens the file,
// whichever build of telgen it runs, so it is fixed: from byte 2^60 on, a
// range of 2^16 bytes for each of "has read", "has write", "denies read",
// "denies write", "has delete" and "denies delete". A description with read access marks a range's
// first byte with a shared lock, so that any number of readers mark it; one without read access
// marks a byte of its own after it, exclusively.
TEST_F(Sharing, MarksLieWhereEveryProcessLooksForThem) {
  constexpr off_t kBase = off_t{1} << 60;
  constexpr off_t kSlots = off_t{1} << 16;
  const int observer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(observer, 0);
  // The lock another description holds in the range of mark `index`.
  const auto held = [&](int index) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kBase + index * kSlots;
    lock.l_len = kSlots;
    EXPECT_EQ(::fcntl(observer, F_OFD_GETLK, &lock), 0);
    return lock;
  };

  const HANDLE reader = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_SHARE_READ);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  for (const int index : {0, 1, 3}) {  // has read, has write, denies write
    SCOPED_TRACE(index);
    const struct flock lock = held(index);
    EXPECT_EQ(lock.l_type, F_RDLCK);
    EXPECT_EQ(lock.l_start, kBase + index * kSlots);
    EXPECT_EQ(lock.l_len, 1);
  }
  EXPECT_EQ(held(2).l_type, F_UNLCK);  // it shares reading
  EXPECT_TRUE(CloseHandle(reader));

  const HANDLE writer = Open(path, GENERIC_WRITE, OPEN_EXISTING, kShareBoth);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  const struct flock lock = held(1);
  EXPECT_EQ(lock.l_type, F_WRLCK);
  EXPECT_GT(lock.l_start, kBase + kSlots);
  EXPECT_LT(lock.l_start, kBase + 2 * kSlots);
  EXPECT_EQ(lock.l_len, 1);
  for (const int index : {0, 2, 3}) EXPECT_EQ(held(index).l_type, F_UNLCK) << index;
  EXPECT_TRUE(CloseHandle(writer));
  ::close(observer);
}

}  // namespace
}  // namespace win32::posix
