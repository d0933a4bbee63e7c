// Covers sharing.cpp: the share modes between handles, the marks through
// which every process sees them, and the locks of other programs against
// ours.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/posix/posix.h"
#include "platform/posix_files_fixture.h"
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

TEST_F(Files, ASecondOpenerInThisProcessIsRefusedAndLeavesTheFileAlone) {
  const std::string path = Path("locked.txt");
  WriteBytes(path, "content");
  const HANDLE holder = Open(path, GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const FileState before = FileState::Of(path);
  for (const DWORD disposition : {OPEN_ALWAYS, OPEN_EXISTING, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
    for (const DWORD share : {0u, FILE_SHARE_READ, FILE_SHARE_READ | FILE_SHARE_WRITE}) {
      for (const DWORD access : {GENERIC_READ, GENERIC_WRITE}) {
        if (disposition == TRUNCATE_EXISTING && access == GENERIC_READ) continue;
        SCOPED_TRACE(::testing::Message() << "disposition " << disposition << ", share " << share
                                          << ", access " << std::hex << access);
        EXPECT_EQ(Open(path, access, disposition, share), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
      }
    }
  }
  EXPECT_EQ(FileState::Of(path), before);
  // The lock lasts as long as the handle.
  EXPECT_TRUE(CloseHandle(holder));
  const HANDLE next = Open(path, GENERIC_WRITE, OPEN_ALWAYS);
  EXPECT_NE(next, INVALID_HANDLE_VALUE);
  CloseHandle(next);
}

TEST_F(Files, SharingOpenersShareButShutOutAnExclusiveOne) {
  const std::string path = Path("shared.txt");
  const DWORD both = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const HANDLE first = Open(path, GENERIC_WRITE, OPEN_ALWAYS, both);
  // A reader must share writing with the writer that holds the file.
  const HANDLE second = Open(path, GENERIC_READ, OPEN_ALWAYS, both);
  EXPECT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_NE(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(path, GENERIC_WRITE, OPEN_ALWAYS, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(first);
  CloseHandle(second);
}

TEST_F(Files, AnotherProcessesLockRefusesUsAndOursRefusesIt) {
  const std::string path = Path("between.txt");
  WriteBytes(path, "theirs");
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const HANDLE h = Open(path, GENERIC_WRITE, OPEN_ALWAYS);
    const char mark = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
    char ignored;
    if (::write(ready[1], &mark, 1) != 1 || ::read(release[0], &ignored, 1) < 0) ::_exit(2);
    ::_exit(0);  // the lock goes with the process
  }
  char mark = 0;
  ASSERT_EQ(::read(ready[0], &mark, 1), 1);
  EXPECT_EQ(mark, 'y');
  const FileState before = FileState::Of(path);
  EXPECT_EQ(Open(path, GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(Open(path, GENERIC_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(FileState::Of(path), before);
  ASSERT_EQ(::write(release[1], "x", 1), 1);
  EXPECT_EQ(telgen::testing::Wait(child), 0);
  for (const int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);

  const HANDLE ours = Open(path, GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_NE(ours, INVALID_HANDLE_VALUE);
  EXPECT_EQ(RunInChild([&] {
              const HANDLE h = Open(path, GENERIC_WRITE, OPEN_ALWAYS);
              return h == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
            }),
            static_cast<int>(ERROR_SHARING_VIOLATION));
  CloseHandle(ours);
}

// flock(1) holds its lock while the command it runs, cat, copies our line back.
TEST_F(Files, LocksOfTheFlockCommandAndOursExcludeEachOther) {
  const std::string path = Path("flocked.txt");
  WriteBytes(path, "content");
  struct Case {
    const char* theirs;  // flock(1)'s lock kind
    DWORD ourShare;
    bool weOpen;
  };
  for (const Case c : {Case{"-x", 0, false}, Case{"-x", FILE_SHARE_READ, false},
                       Case{"-s", 0, false}, Case{"-s", FILE_SHARE_READ, true}}) {
    SCOPED_TRACE(::testing::Message() << "flock " << c.theirs << ", share " << c.ourShare);
    const telgen::testing::Spawned flock = telgen::testing::Spawn({"flock", c.theirs, path, "cat"});
    ASSERT_GT(flock.pid, 0) << "flock(1) is part of util-linux";
    ASSERT_EQ(::write(flock.input, "go\n", 3), 3);
    ASSERT_EQ(telgen::testing::ReadUpTo(flock.output, 3), "go\n");
    const FileState before = FileState::Of(path);
    const HANDLE h = Open(path, GENERIC_WRITE, OPEN_ALWAYS, c.ourShare);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.weOpen);
    if (h != INVALID_HANDLE_VALUE) {
      CloseHandle(h);
    } else {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
      EXPECT_EQ(FileState::Of(path), before);
    }
    ::close(flock.input);
    EXPECT_EQ(telgen::testing::Wait(flock.pid), 0);
    ::close(flock.output);
  }

  // Ours against flock -n, which gives status 1 when it cannot lock.
  for (const Case c : {Case{"-x", 0, false}, Case{"-s", 0, false},
                       Case{"-x", FILE_SHARE_READ, false}, Case{"-s", FILE_SHARE_READ, true}}) {
    SCOPED_TRACE(::testing::Message() << "flock -n " << c.theirs << ", share " << c.ourShare);
    const HANDLE h = Open(path, GENERIC_WRITE, OPEN_ALWAYS, c.ourShare);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const telgen::testing::Spawned flock =
        telgen::testing::Spawn({"flock", "-n", c.theirs, path, "true"});
    ASSERT_GT(flock.pid, 0);
    ::close(flock.input);
    EXPECT_EQ(telgen::testing::Wait(flock.pid), c.weOpen ? 0 : 1);
    ::close(flock.output);
    CloseHandle(h);
  }
}

}  // namespace
}  // namespace win32::posix
