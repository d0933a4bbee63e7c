// Covers the file services of the POSIX layer (handles.cpp, opening.cpp,
// deletion.cpp): CreateFileA, the handles and DeleteFileA on real files,
// devices and pipes. Their transfers are in posix_transfer_test.cpp, their
// sharing in posix_sharing_test.cpp.
#include "platform/posix_files_fixture.h"

namespace win32::posix {
namespace {

// Every row is one opening that must fail. The disposition decides what may be created, and the
// name decides which obstacle is met.
TEST_F(Files, RefusalsCarryTheCodeWindowsGivesAndCreateNothing) {
  ASSERT_EQ(::mkdir(Path("sub").c_str(), 0755), 0);
  WriteBytes(Path("plain"), "x");
  // The link names itself, so resolving it never ends and the system gives up with ELOOP.
  ASSERT_EQ(::symlink("loop", Path("loop").c_str()), 0);
  // The target lies in a directory that does not exist, so even an opening that may create files
  // cannot create through this link.
  ASSERT_EQ(::symlink("missing/target", Path("dangling").c_str()), 0);
  struct Case {
    std::string name;
    DWORD access;
    DWORD disposition;
    DWORD error;
  };
  // ENOENT alone does not settle the code: sub/old.txt lacks only the file and gives
  // ERROR_FILE_NOT_FOUND, while missing/old.txt lacks its directory and gives
  // ERROR_PATH_NOT_FOUND. The last three rows are refused for their arguments: truncating needs
  // write access, and 0 and TRUNCATE_EXISTING + 1 lie just outside the valid dispositions 1 to 5.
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
    // Cleared first so that a code left by the previous row cannot pass for this one's.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(Open(c.name, c.access, c.disposition), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(FileState::Of(c.name), before);
  }
  // The rows compare only the file names themselves; this checks that no opening made the
  // directory on the way to them.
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
  // The refusals have different grounds: the kind of the object, an empty name, a wildcard that
  // Windows forbids in names though POSIX allows it, and a path that goes through a plain file.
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
  // A null name gets the same code as the empty one instead of being dereferenced.
  EXPECT_FALSE(DeleteFileA(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(FileState::Of("/dev/null").exists);
  EXPECT_TRUE(FileState::Of(Path("fifo")).exists);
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
        // The current directory can be removed on Linux while a process is in it; relative names
        // then have no directory to start from.
        if (::chdir(gone.c_str()) != 0 || ::rmdir(gone.c_str()) != 0) return 10;
        int step = 0;
        // Results 1 to 4 name the disposition that opened a file, and 21 to 24 the one that failed
        // with another code. Even OPEN_EXISTING must report the path, not the file, as missing.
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
              // The handles are deliberately kept open: 32 openings cannot fit under 16
              // descriptors, so one of them must fail, and result 2 means that none did. The limit
              // ends with the child.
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
              // The system hands out the lowest free descriptor, so with 0 to 2 closed this file
              // receives descriptor 0. A handle that was simply the descriptor number would then
              // be null.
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
              // The second half checks that descriptor 0 is still open: closing the null handle
              // must not have closed our file through it.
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
  // Made while the descriptor is open, so it is well formed and only goes stale at the closes that
  // follow. The loop must not open any file, or the number could be in use again.
  const HANDLE closed = HandleFromDescriptor(fds[0]);
  ::close(fds[0]);
  ::close(fds[1]);
  for (const HANDLE h : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE,
                         reinterpret_cast<HANDLE>(std::uintptr_t{6}), closed}) {
    SCOPED_TRACE(::testing::Message() << "handle " << h);
    // Nonzero, so the checks below show that a refused transfer still stores 0.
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
  // A marker that must disappear. FILE_TYPE_UNKNOWN is both an answer and a sign of failure, and
  // only the last error tells them apart, so success has to clear it.
  SetLastError(12345);
  EXPECT_EQ(GetFileType(disk), FILE_TYPE_DISK);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(GetFileType(device), FILE_TYPE_CHAR);
  EXPECT_EQ(GetFileType(HandleFromDescriptor(pipeFds[1])), FILE_TYPE_PIPE);
  EXPECT_EQ(GetFileType(HandleFromDescriptor(socketFds[0])), FILE_TYPE_PIPE);
  // A descriptor of a symbolic link itself is none of those.
  ASSERT_EQ(::symlink("disk.txt", Path("link").c_str()), 0);
  // O_PATH with O_NOFOLLOW opens the link itself instead of disk.txt. The handle is valid, so its
  // unknown type comes with ERROR_SUCCESS, unlike that of a bad handle.
  const int link = ::open(Path("link").c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  ASSERT_GE(link, 0);
  EXPECT_EQ(GetFileType(HandleFromDescriptor(link)), FILE_TYPE_UNKNOWN);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  ::close(link);
  CloseHandle(disk);
  CloseHandle(device);
  for (const int fd : {pipeFds[0], pipeFds[1], socketFds[0], socketFds[1]}) ::close(fd);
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
        EXPECT_EQ(FileState::Of(target).mode & 07777, 0666 & ~mask);
        // A user who is not root reads a file of mode 0 only once it lets them.
        ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
        EXPECT_EQ(ReadBytes(target), "new");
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

// Only a file that grants write to nobody is read-only: one that grants it to
// its group or to others, though not to its owner, is removed.
TEST_F(Files, DeleteFileRemovesAFileThatGrantsWriteToAnyone) {
  for (const mode_t mode : {0464u, 0446u, 0644u, 0200u}) {
    SCOPED_TRACE(::testing::Message() << std::oct << mode);
    // The claim that a removal takes opens the file, which only root may do
    // where its owner may not read it.
    if (mode == 0200u && ::geteuid() != 0) continue;
    const std::string name = Path("writable");
    WriteBytes(name, "bytes");
    ASSERT_EQ(::chmod(name.c_str(), mode), 0);
    EXPECT_TRUE(DeleteFileA(name.c_str()));
    EXPECT_FALSE(FileState::Of(name).exists);
  }
}

// A name whose directory part is as long as a path may be, or one byte
// either side of that, is refused as too long by every call that looks for
// the directory, which must never copy more of the name than it has room for.
TEST_F(Files, ANameWhoseDirectoryFillsAPathIsTooLong) {
  for (const std::size_t length :
       {std::size_t{PATH_MAX} - 1, std::size_t{PATH_MAX}, std::size_t{PATH_MAX} + 1}) {
    SCOPED_TRACE(length);
    std::string directory = "/";
    while (directory.size() < length) directory += directory.size() % 200 == 0 ? '/' : 'd';
    const std::string name = directory + "/f";
    for (const DWORD disposition : {DWORD{CREATE_ALWAYS}, DWORD{OPEN_EXISTING}}) {
      EXPECT_EQ(Open(name, GENERIC_WRITE, disposition), INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    }
    EXPECT_FALSE(DeleteFileA(name.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  }
}

// A name that ends in a separator names a directory: the root, however many
// separators, is one (and opens as none for a file's access); a file of a
// one-letter name before the separator makes it invalid; a name that is too
// long, with the separator or without, before the separators or in the part
// left once they are stripped, is too long.
TEST_F(Files, NamesEndingInASeparatorAtTheirBounds) {
  for (const char* root : {"/", "//"}) {
    SCOPED_TRACE(root);
    EXPECT_EQ(Open(root, GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(RunInChild([&] {
              if (::chdir(dir.path().c_str()) != 0) return 10;
              WriteBytes("f", "kept");
              if (Open("f/", GENERIC_READ, OPEN_EXISTING) != INVALID_HANDLE_VALUE) return 1;
              if (GetLastError() != ERROR_INVALID_NAME) return 2;
              return ReadBytes("f") == "kept" ? 0 : 3;
            }),
            0);
  EXPECT_EQ(Open(Path(std::string(300, 'n')) + "/", GENERIC_READ, OPEN_EXISTING),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  // Of the separators stripped, a part that still fits is looked for (its
  // directories are missing); one that fills a path is too long.
  struct Bound {
    std::size_t length;
    DWORD error;
  };
  for (const Bound bound : {Bound{std::size_t{PATH_MAX} - 1, ERROR_PATH_NOT_FOUND},
                            Bound{std::size_t{PATH_MAX}, ERROR_FILENAME_EXCED_RANGE},
                            Bound{std::size_t{PATH_MAX} + 1, ERROR_FILENAME_EXCED_RANGE}}) {
    SCOPED_TRACE(bound.length);
    std::string name = "/";
    while (name.size() < bound.length) name += name.size() % 200 == 0 ? '/' : 'd';
    EXPECT_EQ(Open(name + "/", GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), bound.error);
  }
}

// A file that an opening makes has the mode the umask leaves of 0666 (0444
// with the read-only attribute), made without a name or through a link to
// nothing alike.
TEST_F(Files, AMadeFileHasTheModeTheUmaskLeaves) {
  ASSERT_EQ(::symlink("made", Path("link").c_str()), 0);
  EXPECT_EQ(RunInChild([&] {
              int failures = 0;
              for (const mode_t mask : {0u, 022u, 027u}) {
                ::umask(mask);
                for (const bool readOnly : {false, true}) {
                  const mode_t expected = (readOnly ? 0444u : 0666u) & ~mask;
                  const DWORD attributes = readOnly ? FILE_ATTRIBUTE_READONLY : 0;
                  for (const std::string& name : {Path("new"), Path("link")}) {
                    ::unlink(Path("new").c_str());
                    ::unlink(Path("made").c_str());
                    const HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr,
                                                 CREATE_ALWAYS, attributes, nullptr);
                    if (h == INVALID_HANDLE_VALUE || !CloseHandle(h)) return 100;
                    const std::string made = name == Path("new") ? name : Path("made");
                    failures += (FileState::Of(made).mode & 07777) != expected;
                  }
                }
              }
              return failures;
            }),
            0);
}

// With the standard input closed, an opening gets descriptor 0 for a file
// that is there: it is still a file that was there, reported so and emptied
// by CREATE_ALWAYS.
TEST_F(Files, AFileOpenedOnDescriptorZeroWasThere) {
  const std::string name = Path("there.txt");
  WriteBytes(name, "old bytes");
  EXPECT_EQ(RunInChild([&] {
              ::close(0);
              const HANDLE h = Open(name, GENERIC_WRITE, CREATE_ALWAYS);
              if (h == INVALID_HANDLE_VALUE || DescriptorFromHandle(h) != 0) return 1;
              const DWORD error = GetLastError();
              if (!CloseHandle(h)) return 2;
              return error == ERROR_ALREADY_EXISTS ? 0 : 3;
            }),
            0);
  EXPECT_EQ(ReadBytes(name), "");
}

// Opening a terminal never makes it the process's controlling terminal, not
// even for a session leader that has none, which the kernel would give the
// first terminal it opens.
TEST_F(Files, OpeningATerminalDoesNotMakeItTheControllingOne) {
  const int probe = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (probe < 0) GTEST_SKIP() << "no pseudo-terminal to open here";
  ::close(probe);
  EXPECT_EQ(RunInChild([] {
              if (::setsid() < 0) return 10;
              const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
              if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return 11;
              const char* terminal = ::ptsname(master);
              if (terminal == nullptr) return 12;
              const HANDLE h = Open(terminal, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE);
              if (h == INVALID_HANDLE_VALUE) return 13;
              // /dev/tty is the controlling terminal, and there is none.
              const int controlling = ::open("/dev/tty", O_RDWR | O_NOCTTY);
              return controlling < 0 && errno == ENXIO ? 0 : 1;
            }),
            0);
}

// A pipe cannot be sought whatever the distance: a move back from where it
// would be, or to its end, fails as a seek on a pipe, not as a negative seek.
TEST_F(Files, APipeCannotBeSoughtByAnyMove) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const HANDLE h = HandleFromDescriptor(fds[0]);
  struct Move {
    LONG distance;
    DWORD method;
  };
  for (const Move move :
       {Move{-5, FILE_CURRENT}, Move{-1, FILE_BEGIN}, Move{0, FILE_END}, Move{-5, FILE_END}}) {
    SCOPED_TRACE(::testing::Message() << move.distance << " from " << move.method);
    EXPECT_EQ(SetFilePointer(h, move.distance, nullptr, move.method), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  }
  ::close(fds[0]);
  ::close(fds[1]);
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
