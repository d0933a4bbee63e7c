// The POSIX file services over the seam: the sharing marks of an opening
// against the locks that other programs hold.
#include "platform/posix_seam_fixture.h"

namespace win32::posix {
namespace {

// Where every byte that an opening tries for a mark of its own is already
// another description's mark, the opening is refused as Windows refuses one
// past its sharing records, and the run time reads that as access denied.
TEST_F(Seam, AnOpeningThatFindsNoRoomForItsMarksIsRefused) {
  const std::string name = Path("crowded");
  WriteBytes(name, "kept");
  const int other = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  // Another description takes the byte just tried, before the layer asks who
  // holds it.
  const auto takeTried = [other] {
    const seam::LockRange tried = seam::LastLockAsked();
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(tried.start);
    lock.l_len = static_cast<off_t>(tried.length);
    EXPECT_EQ(::fcntl(other, F_OFD_SETLK, &lock), 0);
  };
  const auto tryFor = [&](unsigned long nth) {
    return seam::Failure{
        .call = Call::Fcntl, .nth = nth, .command = F_OFD_GETLK, .step = takeTried};
  };
  HANDLE h;
  {
    const seam::Armed armed(
        {{.call = Call::Fcntl, .error = EAGAIN, .onward = true, .command = F_OFD_SETLK},
         tryFor(1),
         tryFor(2),
         tryFor(3),
         tryFor(4)});
    h = Open(name, GENERIC_WRITE, OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_WRITE);
  }
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_BUFFER_EXCEEDED);
  EXPECT_EQ(telgen::MapSystemError(ERROR_SHARING_BUFFER_EXCEEDED), telgen::err::PermissionDenied);
  EXPECT_EQ(ReadBytes(name), "kept");
  ::close(other);
}

// A lock that another process holds on the file until the object goes.
class ForeignLock {
 public:
  using Take = std::function<bool(const std::string& path)>;
  ForeignLock(const std::string& path, const Take& take) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(release_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(release_[1]);      // so that the parent's close is seen as the end
      ::signal(SIGIO, SIG_IGN);  // told of a lease break, it keeps the lease
      const char mark = take(path) ? 'y' : 'n';
      char ignored;
      if (::write(ready[1], &mark, 1) != 1 || ::read(release_[0], &ignored, 1) < 0) ::_exit(2);
      ::_exit(0);
    }
    char mark = 0;
    ::close(ready[1]);
    ::close(release_[0]);
    held_ = ::read(ready[0], &mark, 1) == 1 && mark == 'y';
    ::close(ready[0]);
  }
  ~ForeignLock() {
    ::close(release_[1]);
    if (pid_ > 0) telgen::testing::Wait(pid_);
  }
  ForeignLock(const ForeignLock&) = delete;
  ForeignLock& operator=(const ForeignLock&) = delete;
  bool held() const { return held_; }

 private:
  int release_[2] = {-1, -1};
  pid_t pid_ = -1;
  bool held_ = false;
};

ForeignLock::Take RecordLock(int command, short type, off_t start, off_t length) {
  return [=](const std::string& path) {
    const int fd = ::open(path.c_str(), type == F_RDLCK ? O_RDONLY : O_RDWR);
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = start;
    lock.l_len = length;
    return fd >= 0 && ::fcntl(fd, command, &lock) == 0;
  };
}

// An opening that shares nothing is refused while another program holds any
// lock on the file, and leaves it as it was; one that shares reading and
// writing is admitted where Windows would admit it, since another program's
// lock is no handle. Whatever is held, an opening asks the system only a few
// times.
TEST_F(Seam, AnotherProgramsLocksRefuseOnlyAnOpeningThatSharesNothing) {
  constexpr unsigned long kFewCalls = 12;
  const DWORD both = FILE_SHARE_READ | FILE_SHARE_WRITE;
  struct Kind {
    const char* what;
    ForeignLock::Take take;
    bool refusesSharedWriters;
  };
  const Kind kinds[] = {
      {"lockf of the whole file", RecordLock(F_SETLK, F_WRLCK, 0, 0), false},
      {"lockf of its first 100 bytes", RecordLock(F_SETLK, F_WRLCK, 0, 100), false},
      {"a shared record lock of the whole file", RecordLock(F_SETLK, F_RDLCK, 0, 0), false},
      {"an open file description's write lock", RecordLock(F_OFD_SETLK, F_WRLCK, 0, 0), false},
      {"an open file description's read lock of one byte", RecordLock(F_OFD_SETLK, F_RDLCK, 5, 1),
       false},
      {"flock",
       [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_RDONLY);
         return fd >= 0 && ::flock(fd, LOCK_SH) == 0;
       },
       false},
      // Opening for writing would break the lease: refused at once instead.
      {"a read lease",
       [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_RDONLY);
         return fd >= 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
       },
       true},
  };
  struct Opening {
    DWORD access, share, disposition;
  };
  const Opening unshared[] = {{GENERIC_WRITE, 0, OPEN_ALWAYS},
                              {GENERIC_WRITE, 0, CREATE_ALWAYS},
                              {GENERIC_READ | GENERIC_WRITE, 0, TRUNCATE_EXISTING}};
  const Opening shared[] = {{GENERIC_WRITE, both, OPEN_ALWAYS},
                            {GENERIC_READ | GENERIC_WRITE, both, OPEN_EXISTING},
                            {GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING}};
  int n = 0;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.what);
    const std::string path = Path("theirs" + std::to_string(n++));
    WriteBytes(path, std::string(200, 't'));
    const ForeignLock lock(path, kind.take);
    ASSERT_TRUE(lock.held());
    const FileState before = FileState::Of(path);
    const auto open = [&](const Opening& o) {
      seam::Reset();
      const HANDLE h = Open(path, o.access, o.disposition, o.share);
      EXPECT_LE(seam::Calls(Call::Fcntl), kFewCalls);
      return h;
    };
    for (const Opening& o : unshared) {
      SCOPED_TRACE(::testing::Message() << "unshared, disposition " << o.disposition);
      EXPECT_EQ(open(o), INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    EXPECT_EQ(FileState::Of(path), before);
    for (const Opening& o : shared) {
      SCOPED_TRACE(::testing::Message()
                   << "share " << o.share << ", access " << std::hex << o.access);
      const HANDLE h = open(o);
      EXPECT_EQ(h == INVALID_HANDLE_VALUE, kind.refusesSharedWriters);
      if (h != INVALID_HANDLE_VALUE) {
        EXPECT_TRUE(CloseHandle(h));
      } else {
        EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
      }
    }
  }
}

// Between our own handles under another program's lock over the marks: the
// whole-file lock still keeps an unshared handle and any other apart.
TEST_F(Seam, OurHandlesKeepApartUnderAnotherProgramsLockOfEverything) {
  const std::string path = Path("covered.txt");
  WriteBytes(path, "covered");
  const ForeignLock lock(path, RecordLock(F_SETLK, F_RDLCK, 0, 0));
  ASSERT_TRUE(lock.held());
  const DWORD both = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const HANDLE first = Open(path, GENERIC_WRITE, OPEN_EXISTING, both);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  const HANDLE second = Open(path, GENERIC_READ, OPEN_EXISTING, both);
  EXPECT_NE(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open(path, GENERIC_READ, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(CloseHandle(second));
  EXPECT_TRUE(CloseHandle(first));
}

// Another program's lock of several bytes that starts inside a range of the
// marks is no handle's mark (every mark is one byte): each opening that
// shares what it must is admitted, whichever range the lock lies in.
TEST_F(Seam, AnotherProgramsLockInsideTheMarksIsNoMark) {
  constexpr off_t kBase = off_t{1} << 60;
  constexpr off_t kSlots = off_t{1} << 16;
  constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  struct Opening {
    DWORD access, share;
  };
  // Between them they look at every range: the first for what others deny,
  // the others for what others have of the classes they deny.
  const Opening openings[] = {
      {GENERIC_ALL, kAll}, {GENERIC_READ, FILE_SHARE_READ}, {GENERIC_WRITE, FILE_SHARE_WRITE}};
  for (int range = 0; range < 6; ++range) {
    SCOPED_TRACE(::testing::Message() << "a lock in range " << range);
    const std::string path = Path("inside" + std::to_string(range));
    WriteBytes(path, "theirs");
    const ForeignLock lock(path, RecordLock(F_SETLK, F_RDLCK, kBase + range * kSlots + 5, 10));
    ASSERT_TRUE(lock.held());
    for (const Opening& o : openings) {
      SCOPED_TRACE(::testing::Message()
                   << "access 0x" << std::hex << o.access << ", share " << o.share);
      const HANDLE h = Open(path, o.access, OPEN_EXISTING, o.share);
      EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
      if (h != INVALID_HANDLE_VALUE) {
        EXPECT_TRUE(CloseHandle(h));
      }
    }
  }
}

// Another program's lock that lies only in the ranges of the marks (from
// 2^60) is still a lock on the file: an opening that shares nothing is
// refused beside it, as beside any other, and leaves the file as it was.
TEST_F(Seam, AnOpeningThatSharesNothingIsRefusedBesideALockInTheMarks) {
  constexpr off_t kBase = off_t{1} << 60;
  constexpr off_t kSlots = off_t{1} << 16;
  for (int range = 0; range < 6; ++range) {
    SCOPED_TRACE(::testing::Message() << "a lock in range " << range);
    const std::string path = Path("marked" + std::to_string(range));
    WriteBytes(path, "theirs");
    const ForeignLock lock(path, RecordLock(F_SETLK, F_RDLCK, kBase + range * kSlots + 5, 10));
    ASSERT_TRUE(lock.held());
    for (const DWORD access : {DWORD{GENERIC_READ}, DWORD{GENERIC_WRITE}}) {
      SCOPED_TRACE(::testing::Message() << "access 0x" << std::hex << access);
      EXPECT_EQ(Open(path, access, OPEN_EXISTING, 0), INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    }
    EXPECT_EQ(ReadBytes(path), "theirs");
  }
}

}  // namespace
}  // namespace win32::posix
