// Covers the file services of the POSIX layer (handles.cpp, opening.cpp,
// transfer.cpp, deletion.cpp) and sharing.cpp: CreateFileA and the file
// services on real files, devices and pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/posix/posix.h"
#include "platform/posix_support.h"
#include "platform/readable.h"
#include "support/files.h"

namespace win32::posix {
namespace {

using telgen::testing::FileState;
using telgen::testing::Open;
using telgen::testing::ReadBytes;
using telgen::testing::RunInChild;
using telgen::testing::WriteBytes;

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

class Files : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  telgen::testing::TemporaryDirectory dir;
};

TEST_F(Files, RefusalsCarryTheCodeWindowsGivesAndCreateNothing) {
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0755), 0);
  WriteBytes(Path("plain"), "x");
  ASSERT_EQ(::symlink("loop", Path("loop").c_str()), 0);
  ASSERT_EQ(::symlink("missing/target", Path("dangling").c_str()), 0);
  struct Case {
    std::string name;
    DWORD access;
    DWORD disposition;
    DWORD error;
  };
  const Case cases[] = {
      {Path("missing/new.txt"), GENERIC_WRITE, OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
      {Path("missing/new.txt"), GENERIC_WRITE, CREATE_NEW, ERROR_PATH_NOT_FOUND},
      {Path("missing/old.txt"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {Path("plain/new.txt"), GENERIC_WRITE, OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
      {Path("plain/old.txt"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
      {Path("sub/old.txt"), GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {Path("sub"), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {Path("sub"), GENERIC_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
      {Path("sub"), kReadWrite, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
      {Path(std::string(300, 'n')), GENERIC_WRITE, OPEN_ALWAYS, ERROR_FILENAME_EXCED_RANGE},
      {Path("loop"), GENERIC_WRITE, OPEN_ALWAYS, ERROR_CANT_RESOLVE_FILENAME},
      {Path("dangling"), GENERIC_WRITE, OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
      // A directory that is there but refuses new entries with ENOENT.
      {"/proc/telgen.txt", GENERIC_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
      {"/proc/telgen.txt", GENERIC_WRITE, CREATE_NEW, ERROR_ACCESS_DENIED},
      {"/proc/telgen.txt", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {"/telgen-missing.txt", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},  // under the root
      {"", GENERIC_WRITE, OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
      {Path("new.txt"), GENERIC_READ, TRUNCATE_EXISTING, ERROR_INVALID_PARAMETER},
      {Path("new.txt"), GENERIC_WRITE, 0, ERROR_INVALID_PARAMETER},
      {Path("new.txt"), GENERIC_WRITE, TRUNCATE_EXISTING + 1, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ", disposition " + std::to_string(c.disposition));
    const FileState before = FileState::Of(c.name);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(Open(c.name, c.access, c.disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(FileState::Of(c.name), before);
  }
  EXPECT_FALSE(FileState::Of(Path("missing")).exists);
}

// Through a symbolic link to nothing an opening makes the link's target, and
// tells the name was there: removing by that name would remove the link.
// Behind a symbolic link to nothing the target is made as a shell's
// redirection makes it, and the handle writes it, the read-only attribute
// asked for included, which the new file then has.
TEST_F(Files, ALinkToNothingIsANameThatWasThere) {
  ASSERT_EQ(::symlink("made", Path("link").c_str()), 0);
  for (const DWORD disposition : {OPEN_ALWAYS, CREATE_ALWAYS}) {
    for (const DWORD attributes : {FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_READONLY}) {
      SCOPED_TRACE(::testing::Message()
                   << "disposition " << disposition << ", attributes " << attributes);
      ::unlink(Path("made").c_str());
      const HANDLE h = CreateFileA(Path("link").c_str(), GENERIC_WRITE, 0, nullptr, disposition,
                                   attributes, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
      DWORD written = 0;
      EXPECT_TRUE(WriteFile(h, "new", 3, &written, nullptr));
      EXPECT_TRUE(CloseHandle(h));
      EXPECT_EQ(ReadBytes(Path("made")), "new");
      const bool readOnly = attributes == FILE_ATTRIBUTE_READONLY;
      EXPECT_EQ((FileState::Of(Path("made")).mode & 0222) == 0, readOnly);
      EXPECT_TRUE(FileState::Of(Path("link")).exists);
    }
  }
}

// DeleteFileA removes a symbolic link itself, as Windows does, and never a
// device or a FIFO, which no Windows call deletes.
TEST_F(Files, DeleteFileRemovesALinkItselfAndNoDevice) {
  WriteBytes(Path("target"), "kept");
  ASSERT_EQ(::symlink("target", Path("link").c_str()), 0);
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  EXPECT_TRUE(DeleteFileA(Path("link").c_str()));
  EXPECT_FALSE(FileState::Of(Path("link")).exists);
  EXPECT_EQ(ReadBytes(Path("target")), "kept");
  struct Case {
    std::string name;
    DWORD error;
  };
  for (const Case& c :
       {Case{"/dev/null", ERROR_ACCESS_DENIED}, Case{Path("fifo"), ERROR_ACCESS_DENIED},
        Case{"", ERROR_PATH_NOT_FOUND}, Case{Path("a*b"), ERROR_INVALID_NAME},
        Case{Path("target/x"), ERROR_PATH_NOT_FOUND},
        // A link that the file system will not remove.
        Case{"/proc/self/cwd", ERROR_ACCESS_DENIED}}) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(DeleteFileA(c.name.c_str()));
    EXPECT_EQ(GetLastError(), c.error);
  }
  EXPECT_FALSE(DeleteFileA(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(FileState::Of("/dev/null").exists);
  EXPECT_TRUE(FileState::Of(Path("fifo")).exists);
}

// The probe of a buffer, page by page and many pages at a call.
TEST_F(Files, BytesReadableAsksForEveryPageOfTheRange) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::size_t kPages = 200;  // more than one call's worth
  auto* pages = static_cast<char*>(::mmap(nullptr, (kPages + 1) * page, PROT_READ | PROT_WRITE,
                                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(::mprotect(pages + kPages * page, page, PROT_NONE), 0);
  EXPECT_TRUE(host::BytesReadable(nullptr, 0));
  EXPECT_TRUE(host::BytesReadable(pages + 1, kPages * page - 1));
  EXPECT_FALSE(host::BytesReadable(pages + 1, kPages * page));
  EXPECT_FALSE(host::BytesReadable(pages + (kPages - 1) * page, page + 1));
  EXPECT_FALSE(host::BytesReadable(nullptr, 1));
  EXPECT_FALSE(host::BytesReadable(pages, ~std::size_t{0}));  // past the end of memory
  ::munmap(pages, (kPages + 1) * page);
}

// Writes and reads that report nothing back, and transfers of nothing.
TEST_F(Files, TransfersWithoutACountOfTheirOwn) {
  const HANDLE h = Open(Path("quiet.txt"), kReadWrite, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(WriteFile(h, "abc", 3, nullptr, nullptr));
  EXPECT_TRUE(WriteFile(h, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
  char bytes[4] = {};
  EXPECT_TRUE(ReadFile(h, bytes, 3, nullptr, nullptr));
  EXPECT_EQ(std::string(bytes, 3), "abc");
  EXPECT_TRUE(ReadFile(h, nullptr, 0, nullptr, nullptr));
  EXPECT_FALSE(WriteFile(h, nullptr, 1, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
  EXPECT_TRUE(CloseHandle(h));
  // A device is opened but never emptied.
  const HANDLE device = Open("/dev/null", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(CloseHandle(device));
}

TEST_F(Files, AFileThatGrantsWriteToNobodyRefusesWriteAccessEvenToRoot) {
  int n = 0;
  for (const mode_t mode : {0444u, 0400u, 0555u, 0000u}) {
    const std::string path = Path("mode" + std::to_string(n++));
    WriteBytes(path, "kept");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    SCOPED_TRACE(::testing::Message() << "mode 0" << std::oct << mode);
    for (const DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
      const FileState before = FileState::Of(path);
      EXPECT_EQ(Open(path, kReadWrite, disposition, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
      EXPECT_EQ(FileState::Of(path), before);
    }
  }
  // Reading a read-only file is allowed, and so is the file this call creates
  // under a mask that leaves it without write permission.
  const HANDLE reader = Open(Path("mode0"), GENERIC_READ, OPEN_EXISTING);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  const mode_t mask = ::umask(0277);
  const HANDLE created = Open(Path("masked"), GENERIC_WRITE, OPEN_ALWAYS);
  ::umask(mask);
  EXPECT_NE(created, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(created);
}

// CREATE_ALWAYS with FILE_ATTRIBUTE_READONLY makes the file it replaces
// read-only for everyone who could write it, and keeps the rest of its mode.
TEST_F(Files, ReplacingWithTheReadOnlyAttributeTakesEveryWriteBit) {
  int n = 0;
  for (const mode_t mode : {0644u, 0666u, 0646u, 0664u, 0622u, 0602u, 0620u, 0600u, 0777u}) {
    SCOPED_TRACE(::testing::Message() << "mode 0" << std::oct << mode);
    const std::string path = Path("replaced" + std::to_string(n++));
    WriteBytes(path, "old contents");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_READONLY, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "new", 3, &written, nullptr));
    EXPECT_TRUE(CloseHandle(h));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode & 07555);
    EXPECT_EQ(ReadBytes(path), "new");
    EXPECT_EQ(Open(path, GENERIC_WRITE, OPEN_EXISTING, FILE_SHARE_READ), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
}

// A buffer that runs one byte into a page that cannot be read is refused
// before a byte moves, wherever it starts and however many pages it spans:
// the kernel would copy the pages before that one.
TEST_F(Files, AWriteWhoseLastByteCannotBeReadMovesNothing) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::size_t kPages = 6;
  const std::string path = Path("untouched.txt");
  const HANDLE h = Open(path, GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Starts on each of two neighbouring pages, so on one whose address has
  // bit 12 clear and one where it is set; at a page's start and one byte in.
  for (std::size_t startPage = 0; startPage < 2; ++startPage) {
    for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, page - 1}) {
      for (const std::size_t pagesAfter : {1u, 2u, 3u}) {
        auto* pages = static_cast<char*>(::mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE,
                                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(pages, MAP_FAILED);
        char* const first = pages + startPage * page + offset;
        char* const gap = pages + (startPage + pagesAfter) * page;
        ASSERT_EQ(::mprotect(gap, page, PROT_NONE), 0);
        const auto count = static_cast<DWORD>(gap - first + 1);
        SCOPED_TRACE(::testing::Message()
                     << "from " << static_cast<void*>(first) << ", " << count << " bytes");
        DWORD written = 99;
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(WriteFile(h, first, count, &written, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
        EXPECT_EQ(written, 0u);
        EXPECT_TRUE(WriteFile(h, first, count - 1, &written, nullptr));  // all but that byte
        EXPECT_EQ(written, count - 1);
        ASSERT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
        ASSERT_TRUE(SetEndOfFile(h));
        ::munmap(pages, kPages * page);
      }
    }
  }
  EXPECT_TRUE(CloseHandle(h));
}

// Any write bit is enough for root, whoever it is granted to.
TEST_F(Files, RootOpensForReadAndWriteAFileThatGrantsWriteToAnyone) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "needs root: only root may read and write a file whose owner may not do both";
  }
  int n = 0;
  for (const mode_t mode : {0200u, 0644u, 0464u, 0446u}) {
    const std::string path = Path("mode" + std::to_string(n++));
    WriteBytes(path, "kept");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    SCOPED_TRACE(::testing::Message() << "mode 0" << std::oct << mode);
    for (const DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS, CREATE_ALWAYS, TRUNCATE_EXISTING}) {
      const HANDLE h = Open(path, kReadWrite, disposition, FILE_SHARE_READ);
      EXPECT_NE(h, INVALID_HANDLE_VALUE);
      CloseHandle(h);
      WriteBytes(path, "kept");
    }
  }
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

TEST_F(Files, AFifoWithoutAReaderFailsAtOnceAndOneWithAReaderTakesTheBytes) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // In a child with an alarm, so that a hang fails the test instead of stalling it.
  EXPECT_EQ(RunInChild([&] {
              ::alarm(10);
              for (const DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS}) {
                if (Open(fifo, GENERIC_WRITE, disposition) != INVALID_HANDLE_VALUE) return 1;
                if (GetLastError() != ERROR_PIPE_NOT_CONNECTED) return 2;
              }
              return 0;
            }),
            0);

  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const HANDLE writer = Open(fifo, GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(GetFileType(writer), FILE_TYPE_PIPE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(writer, "hello", 5, &written, nullptr));
  EXPECT_EQ(written, 5u);
  char bytes[8] = {};
  EXPECT_EQ(::read(reader, bytes, sizeof bytes), 5);
  EXPECT_STREQ(bytes, "hello");

  // A null buffer is refused as such, whether or not the reader is there.
  written = 99;
  EXPECT_FALSE(WriteFile(writer, nullptr, 4, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
  EXPECT_EQ(written, 0u);

  // The reader gone, a write fails with a code; no signal ends the process.
  ::close(reader);
  EXPECT_FALSE(WriteFile(writer, "more", 4, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(WriteFile(writer, nullptr, 4, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
  CloseHandle(writer);
}

TEST_F(Files, DevicesAreCharacterFilesThatNobodyLocks) {
  const HANDLE null1 = Open("/dev/null", GENERIC_WRITE, OPEN_ALWAYS);
  const HANDLE null2 = Open("/dev/null", GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(null1, INVALID_HANDLE_VALUE);
  ASSERT_NE(null2, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(null1), FILE_TYPE_CHAR);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(null1, "discarded", 9, &written, nullptr));
  EXPECT_EQ(written, 9u);
  EXPECT_FALSE(WriteFile(null1, nullptr, 9, &written, nullptr));  // the device reads nothing
  EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
  EXPECT_EQ(written, 0u);
  CloseHandle(null1);
  CloseHandle(null2);

  const HANDLE full = Open("/dev/full", GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(full, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(full), FILE_TYPE_CHAR);
  written = 99;
  EXPECT_FALSE(WriteFile(full, "lost", 4, &written, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(written, 0u);
  CloseHandle(full);
}

TEST_F(Files, ARemovedCurrentDirectoryIsAMissingPath) {
  const std::string gone = Path("gone");
  ASSERT_EQ(::mkdir(gone.c_str(), 0755), 0);
  EXPECT_EQ(
      RunInChild([&] {
        if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) return 10;
        int step = 0;
        for (const DWORD disposition : {OPEN_ALWAYS, CREATE_ALWAYS, CREATE_NEW, OPEN_EXISTING}) {
          ++step;
          if (Open("new.txt", GENERIC_WRITE, disposition) != INVALID_HANDLE_VALUE) return step;
          if (GetLastError() != ERROR_PATH_NOT_FOUND) return 20 + step;
        }
        return 0;
      }),
      0);
}

TEST_F(Files, RunningOutOfDescriptorsIsTooManyOpenFiles) {
  EXPECT_EQ(RunInChild([&] {
              const rlimit limit{16, 16};
              if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
              for (int i = 0; i < 32; ++i) {
                if (Open(Path("many" + std::to_string(i)), GENERIC_WRITE, OPEN_ALWAYS) ==
                    INVALID_HANDLE_VALUE) {
                  return GetLastError() == ERROR_TOO_MANY_OPEN_FILES ? 0 : 1;
                }
              }
              return 2;
            }),
            0);
}

TEST_F(Files, HandlesAreNeverZeroOrAllOnesEvenWithTheStandardDescriptorsClosed) {
  const std::string first = Path("first.txt");
  const std::string second = Path("second.txt");
  EXPECT_EQ(RunInChild([&] {
              ::close(0);
              ::close(1);
              ::close(2);
              const HANDLE a = Open(first, GENERIC_WRITE, OPEN_ALWAYS);
              const HANDLE b = Open(second, GENERIC_WRITE, OPEN_ALWAYS);
              if (a == nullptr || b == nullptr) return 1;
              if (a == INVALID_HANDLE_VALUE || b == INVALID_HANDLE_VALUE) return 2;
              if (DescriptorFromHandle(a) != 0) return 3;  // the case that matters
              DWORD written = 0;
              if (!WriteFile(a, "first", 5, &written, nullptr) || written != 5) return 4;
              // Handle 0 does not reach descriptor 0, which is our file now.
              if (WriteFile(nullptr, "x", 1, &written, nullptr)) return 5;
              if (GetLastError() != ERROR_INVALID_HANDLE) return 6;
              if (CloseHandle(nullptr) || ::fcntl(0, F_GETFD) == -1) return 7;
              if (GetFileType(a) != FILE_TYPE_DISK) return 8;
              if (!CloseHandle(a) || !CloseHandle(b)) return 9;
              return 0;
            }),
            0);
  EXPECT_EQ(ReadBytes(first), "first");
}

TEST_F(Files, ServicesRefuseHandlesThatNameNoOpenFile) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const HANDLE closed = HandleFromDescriptor(fds[0]);
  ::close(fds[0]);
  ::close(fds[1]);
  for (const HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE,
                         reinterpret_cast<HANDLE>(std::uintptr_t{6}), closed}) {
    SCOPED_TRACE(::testing::Message() << "handle " << h);
    DWORD count = 7;
    char byte = 0;
    LONG high = 0;
    SetLastError(0);
    EXPECT_EQ(GetFileType(h), FILE_TYPE_UNKNOWN);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetFilePointer(h, 0, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEndOfFile(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteFile(h, "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(ReadFile(h, &byte, 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

TEST_F(Files, GetFileTypeTellsDisksCharactersAndPipes) {
  const HANDLE disk = Open(Path("disk.txt"), GENERIC_WRITE, OPEN_ALWAYS);
  const HANDLE device = Open("/dev/null", GENERIC_READ, OPEN_EXISTING);
  int pipeFds[2], socketFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, socketFds), 0);
  SetLastError(12345);
  EXPECT_EQ(GetFileType(disk), FILE_TYPE_DISK);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(GetFileType(device), FILE_TYPE_CHAR);
  EXPECT_EQ(GetFileType(HandleFromDescriptor(pipeFds[1])), FILE_TYPE_PIPE);
  EXPECT_EQ(GetFileType(HandleFromDescriptor(socketFds[0])), FILE_TYPE_PIPE);
  // A descriptor of a symbolic link itself is none of those.
  ASSERT_EQ(::symlink("disk.txt", Path("link").c_str()), 0);
  const int link = ::open(Path("link").c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  ASSERT_GE(link, 0);
  EXPECT_EQ(GetFileType(HandleFromDescriptor(link)), FILE_TYPE_UNKNOWN);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  ::close(link);
  CloseHandle(disk);
  CloseHandle(device);
  for (const int fd : {pipeFds[0], pipeFds[1], socketFds[0], socketFds[1]}) ::close(fd);
}

TEST_F(Files, SetFilePointerMovesBy64BitDistances) {
  constexpr std::int64_t kUnchanged = -1;
  struct Case {
    std::int64_t start;
    DWORD method;
    LONG low;
    bool withHigh;
    LONG high;
    std::int64_t expected;  // the new position, or kUnchanged for a refusal
    DWORD error;
  };
  const Case cases[] = {
      {3, FILE_BEGIN, 5, false, 0, 5, ERROR_SUCCESS},
      {3, FILE_CURRENT, 2, false, 0, 5, ERROR_SUCCESS},
      {3, FILE_CURRENT, -3, false, 0, 0, ERROR_SUCCESS},
      {3, FILE_END, -2, false, 0, 8, ERROR_SUCCESS},
      {3, FILE_END, 0, true, 0, 10, ERROR_SUCCESS},
      {3, FILE_BEGIN, 0x7FFFFFFF, false, 0, 0x7FFFFFFF, ERROR_SUCCESS},
      // With the high word the low one is unsigned.
      {3, FILE_BEGIN, -1, true, 0, 0xFFFFFFFFLL, ERROR_SUCCESS},
      {3, FILE_BEGIN, 6, true, 1, 0x100000006LL, ERROR_SUCCESS},
      {0x100000006LL, FILE_CURRENT, -6, true, -1, 0x100000000LL, ERROR_SUCCESS},
      {0x100000006LL, FILE_CURRENT, -6, true, -2, 0, ERROR_SUCCESS},
      {3, FILE_CURRENT, -1, true, -1, 2, ERROR_SUCCESS},
      // Refusals leave the pointer where it was.
      {3, FILE_CURRENT, -4, false, 0, kUnchanged, ERROR_NEGATIVE_SEEK},
      {3, FILE_BEGIN, -1, false, 0, kUnchanged, ERROR_NEGATIVE_SEEK},
      {3, FILE_BEGIN, 0, true, -1, kUnchanged, ERROR_NEGATIVE_SEEK},
      {0xFFFFFFF0LL, FILE_CURRENT, 0x20, false, 0, kUnchanged, ERROR_INVALID_PARAMETER},
      {3, FILE_END, -1, true, 0x7FFFFFFF, kUnchanged, ERROR_INVALID_PARAMETER},
      {3, FILE_END + 1, 0, false, 0, kUnchanged, ERROR_INVALID_PARAMETER},
  };
  const std::string path = Path("seek.txt");
  WriteBytes(path, "0123456789");
  const HANDLE h = Open(path, kReadWrite, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const int fd = DescriptorFromHandle(h);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << ", method " << c.method << ", low "
                                      << c.low << ", high " << (c.withHigh ? c.high : 0));
    ASSERT_EQ(::lseek(fd, c.start, SEEK_SET), c.start);
    LONG high = c.high;
    SetLastError(12345);
    const DWORD low = SetFilePointer(h, c.low, c.withHigh ? &high : nullptr, c.method);
    EXPECT_EQ(GetLastError(), c.error);
    if (c.expected == kUnchanged) {
      EXPECT_EQ(low, INVALID_SET_FILE_POINTER);
      EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), c.start);
    } else {
      EXPECT_EQ(low, static_cast<DWORD>(c.expected));
      if (c.withHigh) {
        EXPECT_EQ(high, static_cast<LONG>(c.expected >> 32));
      }
      EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), c.expected);
    }
  }
  CloseHandle(h);

  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  EXPECT_EQ(SetFilePointer(HandleFromDescriptor(fds[0]), 0, nullptr, FILE_BEGIN),
            INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(Files, SetEndOfFileCutsOrExtendsAtThePointer) {
  const std::string path = Path("end.txt");
  WriteBytes(path, "0123456789");
  const HANDLE h = Open(path, GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(ReadBytes(path), "0123");
  // Past 4 GiB: the high word reaches the file (sparse, so it costs nothing).
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(h, 2, &high, FILE_BEGIN), 2u);
  EXPECT_TRUE(SetEndOfFile(h));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0x100000002LL);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_EQ(ReadBytes(path), "");
  CloseHandle(h);

  const HANDLE reader = Open(path, GENERIC_READ, OPEN_EXISTING);
  EXPECT_FALSE(SetEndOfFile(reader));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(reader);
  // A handle made of a descriptor that only reads has no limits of its own:
  // the descriptor's mode refuses the cut, as Windows refuses the access.
  WriteBytes(path, "0123");
  for (const char* name : {path.c_str(), "/dev/null"}) {
    SCOPED_TRACE(name);
    const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetEndOfFile(HandleFromDescriptor(fd)));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ::close(fd);
  }
  EXPECT_EQ(ReadBytes(path), "0123");
  const HANDLE device = Open("/dev/null", GENERIC_WRITE, OPEN_EXISTING);
  EXPECT_FALSE(SetEndOfFile(device));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  CloseHandle(device);
}

TEST_F(Files, WriteAndReadThroughHandlesOfTheirAccess) {
  const std::string path = Path("data.txt");
  const HANDLE writer = Open(path, GENERIC_WRITE, CREATE_ALWAYS, FILE_SHARE_READ);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD count = 0;
  EXPECT_TRUE(WriteFile(writer, "line one\r\n", 10, &count, nullptr));
  EXPECT_EQ(count, 10u);
  EXPECT_TRUE(WriteFile(writer, "", 0, &count, nullptr));
  EXPECT_EQ(count, 0u);
  char bytes[16] = {};
  EXPECT_FALSE(ReadFile(writer, bytes, sizeof bytes, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  // Sharing writing: the writer holds the file.
  const HANDLE reader = Open(path, GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(ReadFile(reader, bytes, sizeof bytes, &count, nullptr));
  EXPECT_EQ(std::string(bytes, count), "line one\r\n");
  EXPECT_TRUE(ReadFile(reader, bytes, sizeof bytes, &count, nullptr));  // the end is no failure
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(WriteFile(reader, "x", 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(CloseHandle(reader));
  EXPECT_TRUE(CloseHandle(writer));
  EXPECT_FALSE(CloseHandle(writer));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(Files, ReadFileFromAPipeGivesWhatIsThereAndAPipeWithoutWritersIsBroken) {
  EXPECT_EQ(RunInChild([] {
              ::alarm(10);
              int fds[2];
              if (::pipe(fds) != 0 || ::write(fds[1], "abc", 3) != 3) return 10;
              char bytes[100];
              DWORD count = 0;
              const HANDLE h = HandleFromDescriptor(fds[0]);
              if (!ReadFile(h, bytes, sizeof bytes, &count, nullptr) || count != 3) return 1;
              ::close(fds[1]);
              if (ReadFile(h, bytes, sizeof bytes, &count, nullptr) || count != 0) return 2;
              return GetLastError() == ERROR_BROKEN_PIPE ? 0 : 3;
            }),
            0);
}

std::atomic<int> interruptions{0};
void CountInterruption(int) {
  interruptions.fetch_add(1, std::memory_order_relaxed);
}

// A slow reader keeps the pipe full, so the write blocks again and again while
// a signal without SA_RESTART breaks into it: some calls return early with
// part of the bytes, some with EINTR.
TEST(WriteFile, GoesOnAfterInterruptionsAndPartialWrites) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  struct sigaction action {
  }, previous{};
  action.sa_handler = CountInterruption;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

  std::string data(1 << 20, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 23);
  std::string received;
  std::thread reader([&] {
    char bytes[4096];
    for (;;) {
      const ssize_t n = ::read(fds[0], bytes, sizeof bytes);
      if (n == 0 || (n < 0 && errno != EINTR)) break;
      if (n > 0) received.append(bytes, static_cast<std::size_t>(n));
      ::usleep(20);
    }
  });
  std::atomic<bool> writing{true};
  const pthread_t writer = ::pthread_self();
  std::thread interrupter([&] {
    while (writing.load()) {
      ::pthread_kill(writer, SIGUSR1);
      ::usleep(100);
    }
  });
  DWORD written = 0;
  const BOOL ok = WriteFile(HandleFromDescriptor(fds[1]), data.data(),
                            static_cast<DWORD>(data.size()), &written, nullptr);
  writing = false;
  interrupter.join();
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  ::sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_TRUE(ok);
  EXPECT_EQ(written, data.size());
  EXPECT_TRUE(received == data) << "received " << received.size() << " bytes";
  EXPECT_GT(interruptions.load(), 0);
}

TEST_F(Files, AFileSizeLimitIsAnErrorNotASignal) {
  const std::string path = Path("limited.txt");
  EXPECT_EQ(RunInChild([&] {
              const HANDLE h = Open(path, GENERIC_WRITE, OPEN_ALWAYS);
              if (h == INVALID_HANDLE_VALUE) return 10;
              rlimit limit{};
              if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return 11;
              limit.rlim_cur = 10;
              if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 12;
              const std::string bytes(100, 'z');
              DWORD written = 0;
              if (WriteFile(h, bytes.data(), 100, &written, nullptr)) return 1;
              if (GetLastError() != ERROR_FILE_TOO_LARGE) return 2;
              if (written != 10) return 3;  // what went out is reported
              // Nor can the end be set past the limit.
              if (SetFilePointer(h, 100, nullptr, FILE_BEGIN) != 100) return 4;
              if (SetEndOfFile(h)) return 5;
              return GetLastError() == ERROR_FILE_TOO_LARGE ? 0 : 6;
            }),
            0);
  EXPECT_EQ(ReadBytes(path), std::string(10, 'z'));
}

// Under a umask that leaves no write bit, a file that the opening makes is
// written all the same, as a shell's redirection writes it, whichever way it
// was made: without a name, under its name at once, or behind a symbolic
// link to nothing. One that was there and grants write to nobody is still
// refused.
TEST_F(Files, AFileTheOpeningMadeIsWrittenWhateverTheUmask) {
  int n = 0;
  for (const mode_t mask : {mode_t{0222}, mode_t{0277}, mode_t{0777}}) {
    for (const char* way : {"nameless", "a link to nothing", "an existing read-only file"}) {
      for (const DWORD disposition : {OPEN_ALWAYS, CREATE_ALWAYS}) {
        SCOPED_TRACE(::testing::Message() << "umask 0" << std::oct << mask << std::dec << ", "
                                          << way << ", disposition " << disposition);
        const std::string target = Path("target" + std::to_string(n++));
        const std::string name =
            std::string(way) == "a link to nothing" ? Path("link" + std::to_string(n++)) : target;
        const bool existing = std::string(way) == "an existing read-only file";
        if (name != target) {
          ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
        }
        if (existing) {
          WriteBytes(target, "kept");
          ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
        }
        const mode_t previous = ::umask(mask);
        const HANDLE h = Open(name, GENERIC_WRITE, disposition);
        ::umask(previous);
        if (existing) {
          EXPECT_EQ(h, INVALID_HANDLE_VALUE);
          EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
          EXPECT_EQ(ReadBytes(target), "kept");
          continue;
        }
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(h, "new", 3, &written, nullptr));
        EXPECT_TRUE(CloseHandle(h));
        EXPECT_EQ(ReadBytes(target), "new");
        EXPECT_EQ(FileState::Of(target).mode & 07777, 0666 & ~mask);
      }
    }
  }
}

// A handle is a descriptor's value with the handle's limits in the low bits,
// each a multiple of 4: a real handle plus 1, 2 or 3 is no handle to any
// service, and closing it leaves the file open.
TEST_F(Files, AHandleOffByLessThanFourIsNoHandle) {
  WriteBytes(Path("f"), "kept");
  const HANDLE real = Open(Path("f"), kReadWrite, OPEN_EXISTING);
  ASSERT_NE(real, INVALID_HANDLE_VALUE);
  for (const std::uintptr_t off : {1u, 2u, 3u}) {
    SCOPED_TRACE(off);
    const auto h = reinterpret_cast<HANDLE>(reinterpret_cast<std::uintptr_t>(real) + off);
    DWORD count = 7;
    char byte = 0;
    LONG high = 0;
    EXPECT_EQ(GetFileType(h), FILE_TYPE_UNKNOWN);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetFilePointer(h, 1, &high, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEndOfFile(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(WriteFile(h, "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReadFile(h, &byte, 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  char bytes[8] = {};
  DWORD count = 0;
  EXPECT_TRUE(ReadFile(real, bytes, sizeof bytes, &count, nullptr));
  EXPECT_EQ(std::string(bytes, count), "kept");
  EXPECT_TRUE(CloseHandle(real));
  EXPECT_EQ(ReadBytes(Path("f")), "kept");
}

// A stream socket whose peer has closed is a broken pipe, as a pipe whose
// writers have gone: what was sent is read first.
TEST_F(Files, ReadFileFromASocketWhosePeerClosedIsBroken) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  ASSERT_EQ(::write(ends[1], "abc", 3), 3);
  ::close(ends[1]);
  const HANDLE h = HandleFromDescriptor(ends[0]);
  char bytes[100];
  DWORD count = 0;
  EXPECT_TRUE(ReadFile(h, bytes, sizeof bytes, &count, nullptr));
  EXPECT_EQ(count, 3u);
  count = 7;
  EXPECT_FALSE(ReadFile(h, bytes, sizeof bytes, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_BROKEN_PIPE);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(CloseHandle(h));
}

// Only a file that grants write to nobody is read-only: one that grants it to
// its group or to others, though not to its owner, is removed.
TEST_F(Files, DeleteFileRemovesAFileThatGrantsWriteToAnyone) {
  for (const mode_t mode : {0464u, 0446u, 0644u, 0200u}) {
    SCOPED_TRACE(::testing::Message() << std::oct << mode);
    const std::string name = Path("writable");
    WriteBytes(name, "bytes");
    ASSERT_EQ(::chmod(name.c_str(), mode), 0);
    EXPECT_TRUE(DeleteFileA(name.c_str()));
    EXPECT_FALSE(FileState::Of(name).exists);
  }
}

// The first opening makes a vanished reader and an exceeded file-size limit
// errors, not signals that end the process: an action that was the default
// becomes ignoring, and one that the host program set stays.
TEST(CreateFileA, IgnoresTheWriteSignalsOnlyWhereTheirActionWasTheDefault) {
  struct Case {
    const char* pipe;
    const char* size;
    std::string after;
  };
  const Case cases[] = {
      {"default", "default", "ignore ignore"},
      {"handler", "default", "handler ignore"},
      {"default", "info", "ignore info"},
      {"ignore", "handler", "ignore handler"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.pipe << " " << c.size);
    const telgen::testing::ProbeRun probe =
        telgen::testing::RunProbe({"probe", "--signals", c.pipe, c.size});
    EXPECT_EQ(probe.status, 7);
    EXPECT_EQ(probe.output, c.after);
  }
}

// No descriptor that an opening holds outlives an exec in a program the
// process starts, whichever way the opening came by it: a new file made
// without a name, a file that was there, a directory opened again for no
// data, a device.
TEST_F(Files, EveryDescriptorOfAnOpeningIsClosedOnExec) {
  WriteBytes(Path("there.txt"), "there");
  ASSERT_EQ(::mkdir(Path("folder").c_str(), 0755), 0);
  struct Case {
    std::string name;
    DWORD access, disposition, flags;
  };
  const Case cases[] = {
      {Path("new.txt"), GENERIC_WRITE, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL},
      {Path("there.txt"), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL},
      {Path("folder"), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS},
      {"/dev/zero", GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HANDLE h = CreateFileA(c.name.c_str(), c.access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, c.disposition, c.flags, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const int descriptorFlags = ::fcntl(DescriptorFromHandle(h), F_GETFD);
    EXPECT_NE(descriptorFlags, -1);
    EXPECT_NE(descriptorFlags & FD_CLOEXEC, 0);
    EXPECT_TRUE(CloseHandle(h));
  }
}

}  // namespace
}  // namespace win32::posix
