// The POSIX file services where the system itself refuses, counted or made
// to fail at the calls beneath them, and against the locks that other
// programs hold.
#include "platform/posix_seam.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "channels/open_channel.h"
#include "channels/system_call.h"
#include "platform/posix/posix.h"
#include "platform/posix_support.h"
#include "runtime/program.h"
#include "runtime/text.h"
#include "support/emulator.h"
#include "support/files.h"
#include "support/namespace.h"
#include "support/program.h"

namespace win32::posix {
namespace {

namespace seam = telgen::testing::seam;
using seam::Call;
using telgen::testing::FileState;
using telgen::testing::kFirstName;
using telgen::testing::Open;
using telgen::testing::OpenDescriptors;
using telgen::testing::ReadBytes;
using telgen::testing::RunInChild;
using telgen::testing::WriteBytes;

telgen::TextValue Text(const std::string& bytes) {
  return std::move(telgen::CopyText(bytes).value);
}

class Seam : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    descriptors = OpenDescriptors();
  }
  void TearDown() override {
    seam::Reset();
    EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor was left open";
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  telgen::testing::TemporaryDirectory dir;
  std::size_t descriptors = 0;
};

// A file that the call makes has no name until it is admitted: a refusal
// leaves nothing. Over a file that was there a refusal leaves it as it was;
// behind a symbolic link to nothing the file is made through the link at
// once, and a refusal leaves it, empty, with the link. The opening knows the
// flags it opened with and asks for none; a file made without a name is
// opened blocking, so only an opening through the name clears O_NONBLOCK.
TEST_F(Seam, ARefusalLeavesNothingBehindButAFileMadeThroughALink) {
  struct Case {
    const char* what;
    seam::Failure failure;
    DWORD error;         // ERROR_SUCCESS where the opening goes ahead all the same
    bool named = false;  // a call that only an opening through the name makes
  };
  const Case cases[] = {
      {"fstat", {.call = Call::Fstat, .error = EIO}, ERROR_GEN_FAILURE},
      {"flock", {.call = Call::Flock, .error = ENOLCK}, ERROR_SHARING_BUFFER_EXCEEDED},
      {"flock held elsewhere",
       {.call = Call::Flock, .error = EWOULDBLOCK},
       ERROR_SHARING_VIOLATION},
      {"F_SETFL",
       {.call = Call::Fcntl, .error = EPERM, .command = F_SETFL},
       ERROR_ACCESS_DENIED,
       true},
      // A file system that keeps no record locks: the whole-file lock decides.
      {"F_OFD_SETLK unsupported",
       {.call = Call::Fcntl, .error = EINVAL, .onward = true, .command = F_OFD_SETLK},
       ERROR_SUCCESS},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const DWORD disposition : {OPEN_ALWAYS, CREATE_ALWAYS, CREATE_NEW}) {
      for (const bool throughLink : {false, true}) {
        if (throughLink && disposition == CREATE_NEW) continue;  // the name is there
        SCOPED_TRACE(::testing::Message() << "disposition " << disposition
                                          << (throughLink ? ", through a link to nothing" : ""));
        const std::string made = Path("made" + std::to_string(n++));
        const std::string name = throughLink ? Path("link" + std::to_string(n++)) : made;
        if (throughLink) {
          ASSERT_EQ(::symlink(made.c_str(), name.c_str()), 0);
        }
        HANDLE h;
        {
          const seam::Armed armed(c.failure);
          h = Open(name, GENERIC_WRITE, disposition);
        }
        const DWORD error = c.named && !throughLink ? ERROR_SUCCESS : c.error;
        if (error == ERROR_SUCCESS) {
          ASSERT_NE(h, INVALID_HANDLE_VALUE);
          EXPECT_EQ(GetLastError(), throughLink ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
          EXPECT_TRUE(CloseHandle(h));
          EXPECT_TRUE(FileState::Of(made).exists);
        } else {
          EXPECT_EQ(h, INVALID_HANDLE_VALUE);
          EXPECT_EQ(GetLastError(), error);
          const FileState left = FileState::Of(made);
          EXPECT_EQ(left.exists, throughLink);
          EXPECT_EQ(left.bytes, "");
        }
        if (throughLink) {
          EXPECT_TRUE(FileState::Of(name).exists) << "the link is not ours";
        }
      }
      if (disposition == CREATE_NEW || c.error == ERROR_SUCCESS) continue;

      const std::string kept = Path("kept" + std::to_string(n++));
      WriteBytes(kept, "kept");
      const FileState before = FileState::Of(kept);
      {
        const seam::Armed armed(c.failure);
        EXPECT_EQ(Open(kept, GENERIC_WRITE, disposition), INVALID_HANDLE_VALUE);
      }
      EXPECT_EQ(GetLastError(), c.error);
      EXPECT_EQ(FileState::Of(kept), before);
    }
  }
}

// Where no file can be made without a name (a file system without O_TMPFILE,
// no link of the descriptor and no /proc to link through), the file is made
// under its name at once, and
// a refusal after that leaves it there, empty: it is not removed.
TEST_F(Seam, WithoutANamelessFileARefusalLeavesTheMadeFileEmpty) {
  struct Case {
    const char* what;
    seam::Failure unable;
    unsigned long lockCall;  // the flock of the named file
  };
  const Case cases[] = {
      {"no O_TMPFILE", {.call = Call::Open, .error = EOPNOTSUPP}, 1},
      {"an old kernel", {.call = Call::Open, .error = EISDIR}, 1},
      {"no /proc", {.call = Call::Linkat, .error = ENOENT, .onward = true}, 2},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = Path("named" + std::to_string(n++));
    {
      const seam::Armed armed(
          {c.unable, {.call = Call::Flock, .nth = c.lockCall, .error = ENOLCK}});
      EXPECT_EQ(Open(name, GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(GetLastError(), ERROR_SHARING_BUFFER_EXCEEDED);
    const FileState left = FileState::Of(name);
    EXPECT_TRUE(left.exists);
    EXPECT_EQ(left.bytes, "");

    const std::string opened = Path("named" + std::to_string(n++));
    HANDLE h;
    {
      const seam::Armed armed(c.unable);
      h = Open(opened, GENERIC_WRITE, CREATE_NEW);
    }
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(CloseHandle(h));
  }
}

// Another program's step falls between two of the call's own: whatever it
// did to the name, its file is left as it made it.
TEST_F(Seam, AnotherProgramsFileIsLeftAsItMadeIt) {
  const std::string name = Path(kFirstName);
  const std::string theirs = Path("theirs");
  const auto writeName = [&] { WriteBytes(name, "their bytes"); };

  // Made and written completely while this call's lock is refused (a file
  // system without locks): the made file never had the name.
  {
    const seam::Armed armed({.call = Call::Flock, .error = ENOLCK, .step = writeName});
    EXPECT_EQ(Open(name, GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  }
  EXPECT_EQ(GetLastError(), ERROR_SHARING_BUFFER_EXCEEDED);
  EXPECT_EQ(ReadBytes(name), "their bytes");
  std::filesystem::remove(name);

  // Behind a link to nothing, the target that this call made is written by
  // the other program before the lock is refused: it is theirs now.
  const std::string target = Path("target");
  ASSERT_EQ(::symlink(target.c_str(), name.c_str()), 0);
  {
    const seam::Armed armed(
        {.call = Call::Flock, .error = ENOLCK, .step = [&] { WriteBytes(target, "their bytes"); }});
    EXPECT_EQ(Open(name, GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  }
  EXPECT_EQ(ReadBytes(target), "their bytes");
  EXPECT_TRUE(FileState::Of(name).exists);
  std::filesystem::remove(name);

  // The name appears just before the made file is linked to it: the call
  // goes on as for a file that was there, and the made file goes with its
  // descriptor.
  for (const DWORD disposition : {OPEN_ALWAYS, CREATE_NEW}) {
    SCOPED_TRACE(::testing::Message() << "disposition " << disposition);
    HANDLE h;
    {
      const seam::Armed armed({.call = Call::Linkat, .step = writeName});
      h = Open(name, GENERIC_WRITE, disposition);
    }
    if (disposition == CREATE_NEW) {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    } else {
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
      EXPECT_TRUE(CloseHandle(h));
    }
    EXPECT_EQ(ReadBytes(name), "their bytes");
    std::filesystem::remove(name);
  }

  // A file or a symbolic link moved onto the name (an editor's atomic save)
  // while the opening of a channel fails to empty the file it made.
  for (const bool link : {false, true}) {
    SCOPED_TRACE(link ? "a symbolic link" : "a file");
    const std::string moved = Path(link ? "moved-link" : "moved");
    if (link) {
      WriteBytes(target, "their bytes");
      ASSERT_EQ(::symlink(target.c_str(), moved.c_str()), 0);
    } else {
      WriteBytes(moved, "their bytes");
    }
    telgen::ResetRuntimeData();
    telgen::ErrorSlot slot;
    {
      const seam::Armed armed({.call = Call::Ftruncate, .error = EIO, .step = [&] {
                                 ASSERT_EQ(::rename(moved.c_str(), name.c_str()), 0);
                               }});
      telgen::OpenChannel(9, Text(name), 0x261, 128, 1, nullptr, slot);
    }
    EXPECT_EQ(slot.word, telgen::testing::Recorded(72));
    EXPECT_EQ(FileState::Of(name).mode & S_IFMT, link ? S_IFLNK : S_IFREG);
    EXPECT_EQ(ReadBytes(name), "their bytes");
    std::filesystem::remove(name);
  }
}

// DeleteFileA removes a name only while it leads to the file it looked at
// and holds: another program's file moved onto the name before the claim is
// opened, or after, is left as it was.
TEST_F(Seam, DeleteFileLeavesAFileMovedOntoTheNameMeanwhile) {
  const std::string name = Path("doomed");
  const std::string theirs = Path("theirs");
  const auto moveTheirsIn = [&] { ASSERT_EQ(::rename(theirs.c_str(), name.c_str()), 0); };
  for (const Call when : {Call::Open, Call::Flock}) {
    SCOPED_TRACE(when == Call::Open ? "before the claim" : "after the claim");
    WriteBytes(name, "ours");
    WriteBytes(theirs, "their bytes");
    {
      const seam::Armed armed({.call = when, .step = moveTheirsIn});
      EXPECT_FALSE(DeleteFileA(name.c_str()));
    }
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(ReadBytes(name), "their bytes");
    std::filesystem::remove(name);
  }
}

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

// Every opening through the name that may create the file carries O_CREAT,
// over a missing file, an existing one and a link to nothing alike, so that
// the kernel's protections for sticky directories (fs.protected_regular)
// apply as they do to a shell's redirection; the others never create. A
// missing file is made without a name first (O_TMPFILE, an opening of the
// directory).
TEST_F(Seam, OpeningsThatMayCreateCarryOCreat) {
  int n = 0;
  for (const DWORD disposition :
       {OPEN_ALWAYS, CREATE_ALWAYS, CREATE_NEW, OPEN_EXISTING, TRUNCATE_EXISTING}) {
    const bool mayCreate = disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING;
    for (const char* state : {"missing", "existing", "a link to nothing"}) {
      SCOPED_TRACE(::testing::Message() << "disposition " << disposition << ", " << state);
      const std::string name = Path("flags" + std::to_string(n++));
      const bool missing = std::string(state) == "missing";
      if (std::string(state) == "existing") WriteBytes(name, "old");
      if (std::string(state) == "a link to nothing") {
        ASSERT_EQ(::symlink((name + ".target").c_str(), name.c_str()), 0);
      }
      seam::Reset();
      const HANDLE h = Open(name, GENERIC_WRITE, disposition);
      const std::vector<int> flags = seam::OpenFlags();
      if (h != INVALID_HANDLE_VALUE) {
        EXPECT_TRUE(CloseHandle(h));
      }
      if (disposition == CREATE_NEW && !missing) {
        EXPECT_TRUE(flags.empty()) << "refused on the name alone";
        continue;
      }
      ASSERT_FALSE(flags.empty());
      EXPECT_EQ((flags.front() & O_TMPFILE) == O_TMPFILE, mayCreate && missing);
      for (const int f : flags) {
        if ((f & O_TMPFILE) != O_TMPFILE) {
          EXPECT_EQ((f & O_CREAT) != 0, mayCreate) << std::hex << f;
        }
        EXPECT_NE(f & O_CLOEXEC, 0);
      }
    }
  }
}

// The last steps change an existing file: CREATE_ALWAYS may make it read-only
// and then empties it. Either failing leaves the file as it was.
TEST_F(Seam, AFailedReplacementLeavesTheFileAsItWas) {
  struct Case {
    const char* what;
    seam::Failure failure;
    DWORD attributes;
    DWORD error;
  };
  const Case cases[] = {
      {"ftruncate",
       {.call = Call::Ftruncate, .error = EIO},
       FILE_ATTRIBUTE_NORMAL,
       ERROR_GEN_FAILURE},
      {"ftruncate after the mode",
       {.call = Call::Ftruncate, .error = EPERM},
       FILE_ATTRIBUTE_READONLY,
       ERROR_ACCESS_DENIED},
      {"fchmod",
       {.call = Call::Fchmod, .error = EROFS},
       FILE_ATTRIBUTE_READONLY,
       ERROR_WRITE_PROTECT},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (const DWORD disposition : {CREATE_ALWAYS, TRUNCATE_EXISTING}) {
      if (c.attributes == FILE_ATTRIBUTE_READONLY && disposition != CREATE_ALWAYS) continue;
      SCOPED_TRACE(::testing::Message() << c.what << ", disposition " << disposition);
      const std::string kept = Path("replaced" + std::to_string(n++));
      WriteBytes(kept, "kept");
      const FileState before = FileState::Of(kept);
      {
        const seam::Armed armed(c.failure);
        EXPECT_EQ(CreateFileA(kept.c_str(), GENERIC_WRITE, 0, nullptr, disposition, c.attributes,
                              nullptr),
                  INVALID_HANDLE_VALUE);
      }
      EXPECT_EQ(GetLastError(), c.error);
      EXPECT_EQ(FileState::Of(kept), before);
    }
  }
}

// Where the system does not let a process read itself (a sandbox, an
// emulator), the probe of a buffer writes it to a pipe instead, and a write
// still moves nothing from a buffer it cannot read.
TEST_F(Seam, ABufferIsProbedThroughAPipeWhereReadingItselfIsRefused) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  auto* pages = static_cast<char*>(
      ::mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  ASSERT_EQ(::mprotect(pages + 2 * page, page, PROT_NONE), 0);
  const std::string path = Path("probed.txt");
  const HANDLE h = Open(path, GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  for (const int error : {ENOSYS, EPERM}) {
    SCOPED_TRACE(error);
    const seam::Armed armed({.call = Call::ReadItself, .error = error, .onward = true});
    DWORD written = 99;
    EXPECT_FALSE(WriteFile(h, pages + 2 * page - 10, 20, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(WriteFile(h, pages + page - 10, 20, &written, nullptr));  // across two pages
    EXPECT_EQ(written, 20u);
    EXPECT_EQ(seam::Calls(Call::ReadItself), 2u);
  }
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(telgen::testing::ReadBytes(path), std::string(40, '\0'));
  ::munmap(pages, 3 * page);
}

// A regular file answers poll at once, so a write or read that keeps getting
// EAGAIN would retry for ever; it gives up with the code Windows gives for a
// range that someone else keeps locked, and reports what went through.
TEST_F(Seam, ADescriptorThatKeepsAnsweringEagainFailsAfterBoundedRetries) {
  const std::string path = Path("stalled.txt");
  WriteBytes(path, "0123456789");
  const HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const int fd = DescriptorFromHandle(h);
  {
    const seam::Armed armed({.call = Call::Write, .error = EAGAIN, .onward = true, .fd = fd});
    DWORD written = 99;
    EXPECT_FALSE(WriteFile(h, "lost", 4, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    EXPECT_EQ(written, 0u);
    EXPECT_LE(seam::Calls(Call::Write), 100u);
  }
  EXPECT_EQ(telgen::testing::ReadBytes(path), "0123456789");
  {
    // Each stall that ends in progress starts the count anew.
    const seam::Armed armed({.call = Call::Write, .error = EAGAIN, .fd = fd});
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "ab", 2, &written, nullptr));
    EXPECT_EQ(written, 2u);
  }
  EXPECT_EQ(telgen::testing::ReadBytes(path), "ab23456789");
  {
    const seam::Armed armed({.call = Call::Read, .error = EAGAIN, .onward = true, .fd = fd});
    char bytes[8];
    DWORD read = 99;
    EXPECT_FALSE(ReadFile(h, bytes, sizeof bytes, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_LOCK_VIOLATION);
    EXPECT_EQ(read, 0u);
    EXPECT_LE(seam::Calls(Call::Read), 100u);
  }
  EXPECT_TRUE(CloseHandle(h));
}

// The retries are bounded for stalls in a row only: a long transfer whose
// bytes come one at a time, each after 40 EAGAINs, goes through whole.
TEST_F(Seam, EveryByteThatMovesStartsTheStallCountAnew) {
  const std::string path = Path("slow.txt");
  WriteBytes(path, "");
  const HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const int fd = DescriptorFromHandle(h);
  const auto slow = [fd](Call call) {
    return seam::Failure{
        .call = call, .error = EAGAIN, .onward = true, .fd = fd, .every = 41, .most = 1};
  };
  {
    const seam::Armed armed(slow(Call::Write));
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "abcd", 4, &written, nullptr));
    EXPECT_EQ(written, 4u);
    EXPECT_EQ(seam::Calls(Call::Write), 4u * 41);
  }
  EXPECT_EQ(telgen::testing::ReadBytes(path), "abcd");
  ASSERT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
  {
    const seam::Armed armed(slow(Call::Read));
    char bytes[4];
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(h, bytes, sizeof bytes, &read, nullptr));
    EXPECT_EQ(std::string(bytes, read), "abcd");
    EXPECT_EQ(seam::Calls(Call::Read), 4u * 41);
  }
  EXPECT_TRUE(CloseHandle(h));
}

// Linux releases the descriptor whatever close reports: an interrupted close
// is a success, as the handle is gone; another failure is reported, and the
// handle is gone all the same.
TEST_F(Seam, CloseHandleReleasesTheDescriptorWhateverCloseReports) {
  struct Case {
    int error;
    BOOL closed;
    DWORD code;
  };
  for (const Case c : {Case{EINTR, TRUE, ERROR_SUCCESS}, Case{EIO, FALSE, ERROR_GEN_FAILURE}}) {
    SCOPED_TRACE(c.error);
    const HANDLE h = Open(Path("closed.txt"), GENERIC_WRITE, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const int fd = DescriptorFromHandle(h);
    SetLastError(ERROR_SUCCESS);
    {
      const seam::Armed armed({.call = Call::Close, .error = c.error, .fd = fd});
      EXPECT_EQ(CloseHandle(h), c.closed);
      EXPECT_EQ(seam::Calls(Call::Close), 1u);
    }
    EXPECT_EQ(GetLastError(), c.code);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  }
}

// A call that a signal interrupted is made again, once per interruption, and
// the service goes on as if nothing had happened.
TEST_F(Seam, AnInterruptedCallIsMadeAgain) {
  const std::string path = Path("interrupted.txt");
  struct Case {
    const char* service;
    Call call;
    std::function<bool()> run;  // true when the service did its work
  };
  const Case cases[] = {
      {"CreateFileA", Call::Flock,
       [&] {
         const HANDLE h = Open(path, GENERIC_WRITE, OPEN_ALWAYS);
         return h != INVALID_HANDLE_VALUE && CloseHandle(h);
       }},
      {"WriteFile", Call::Write,
       [&] {
         const HANDLE h = Open(path, GENERIC_WRITE, CREATE_ALWAYS);
         DWORD written = 0;
         const bool ok = WriteFile(h, "abc", 3, &written, nullptr) && written == 3;
         return CloseHandle(h) && ok && telgen::testing::ReadBytes(path) == "abc";
       }},
      {"ReadFile", Call::Read,
       [&] {
         WriteBytes(path, "xyz");
         const HANDLE h = Open(path, GENERIC_READ, OPEN_EXISTING);
         char bytes[8];
         DWORD read = 0;
         const bool ok = ReadFile(h, bytes, sizeof bytes, &read, nullptr) && read == 3 &&
                         std::string(bytes, 3) == "xyz";
         return CloseHandle(h) && ok;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    seam::Reset();
    ASSERT_TRUE(c.run());
    const unsigned long calls = seam::Calls(c.call);
    const seam::Armed armed({.call = c.call, .error = EINTR});
    EXPECT_TRUE(c.run());
    EXPECT_EQ(seam::Calls(c.call), calls + 1);
  }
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

// Where reading itself is refused, every page of a buffer is still asked
// about through the pipe, many pages at a call: a page that cannot be read,
// early, late or past the first call's pages, refuses the write before a
// byte moves.
TEST_F(Seam, EveryPageOfABufferIsProbedThroughThePipe) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  constexpr std::size_t kPages = 140;
  auto* pages = static_cast<char*>(
      ::mmap(nullptr, kPages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  const std::string path = Path("probed.txt");
  const HANDLE h = Open(path, GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const seam::Armed armed({.call = Call::ReadItself, .error = ENOSYS, .onward = true});
  for (const std::size_t gap : {1u, 2u, 63u, 64u, 65u, 128u, 139u}) {
    ASSERT_EQ(::mprotect(pages + gap * page, page, PROT_NONE), 0);
    for (const std::size_t end : {(gap + 1) * page - 1, kPages * page}) {
      SCOPED_TRACE(::testing::Message() << "page " << gap << " unreadable, " << end << " bytes");
      DWORD written = 99;
      SetLastError(ERROR_SUCCESS);
      EXPECT_FALSE(WriteFile(h, pages + 10, static_cast<DWORD>(end - 10), &written, nullptr));
      EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
      EXPECT_EQ(written, 0u);
    }
    ASSERT_EQ(::mprotect(pages + gap * page, page, PROT_READ | PROT_WRITE), 0);
  }
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, pages + 10, static_cast<DWORD>(kPages * page - 10), &written, nullptr));
  EXPECT_EQ(written, kPages * page - 10);
  EXPECT_TRUE(CloseHandle(h));
  ::munmap(pages, kPages * page);
}

// With reading itself refused and no descriptor left for the pipe, nothing
// can answer for the buffer: the write goes ahead, so that a buffer that can
// be read still goes out whole.
TEST_F(Seam, WithoutAnyProbeAReadableBufferStillGoesOut) {
  const std::string path = Path("unprobed.txt");
  EXPECT_EQ(RunInChild([&] {
              const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
              auto* pages = static_cast<char*>(::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE,
                                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
              if (pages == MAP_FAILED) return 10;
              std::memset(pages, 'r', 2 * page);
              const HANDLE h = Open(path, GENERIC_WRITE, CREATE_ALWAYS);
              if (h == INVALID_HANDLE_VALUE) return 11;
              const rlimit limit{64, 64};
              if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 12;
              while (::dup(DescriptorFromHandle(h)) >= 0) {
              }
              if (errno != EMFILE) return 13;
              seam::Arm({{.call = Call::ReadItself, .error = ENOSYS, .onward = true}});
              DWORD written = 0;
              if (!WriteFile(h, pages + page - 10, 20, &written, nullptr)) return 1;
              if (written != 20 || seam::Calls(Call::ReadItself) != 1) return 2;
              return 0;
            }),
            0);
  EXPECT_EQ(telgen::testing::ReadBytes(path), std::string(20, 'r'));
}

// A name that another program makes and removes again while the opening
// links its nameless file is never made under the name: the opening goes
// back to a nameless file, so that a later refusal still leaves nothing; a
// name that keeps coming and going is given up on after a few looks.
TEST_F(Seam, ANameThatComesAndGoesIsNeverMadeUnderItsName) {
  const std::string name = Path("flickering");
  const auto appear = [&] { WriteBytes(name, "theirs"); };
  const auto vanish = [&] { std::filesystem::remove(name); };
  {
    // Made just before the link, removed again once the link was refused;
    // the second nameless file's lock is refused.
    const seam::Armed armed({{.call = Call::Linkat, .step = appear},
                             {.call = Call::Close, .step = vanish},
                             {.call = Call::Flock, .nth = 2, .error = ENOLCK}});
    EXPECT_EQ(Open(name, GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  }
  EXPECT_EQ(GetLastError(), ERROR_SHARING_BUFFER_EXCEEDED);
  EXPECT_FALSE(FileState::Of(name).exists);
  {
    const seam::Armed armed(
        {{.call = Call::Linkat, .step = appear}, {.call = Call::Close, .step = vanish}});
    const HANDLE h = Open(name, GENERIC_WRITE, CREATE_NEW);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(CloseHandle(h));
  }
  EXPECT_EQ(ReadBytes(name), "");
  std::filesystem::remove(name);
  {
    const seam::Armed armed({{.call = Call::Linkat, .nth = 1, .step = appear},
                             {.call = Call::Close, .nth = 1, .step = vanish},
                             {.call = Call::Linkat, .nth = 2, .step = appear},
                             {.call = Call::Close, .nth = 2, .step = vanish},
                             {.call = Call::Linkat, .nth = 3, .step = appear},
                             {.call = Call::Close, .nth = 3, .step = vanish},
                             {.call = Call::Linkat, .nth = 4, .step = appear},
                             {.call = Call::Close, .nth = 4, .step = vanish},
                             {.call = Call::Linkat, .nth = 5, .step = appear},
                             {.call = Call::Close, .nth = 5, .step = vanish}});
    EXPECT_EQ(Open(name, GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_LE(seam::Calls(Call::Linkat), 4u);
  }
  EXPECT_FALSE(FileState::Of(name).exists);
}

// Where the kernel links no descriptor itself (an older kernel, a user
// without CAP_DAC_READ_SEARCH), the nameless file is linked through its
// entry in the kernel's /proc/self/fd.
TEST_F(Seam, WithoutALinkOfTheDescriptorTheLinkGoesThroughProc) {
  const std::string name = Path("through-proc");
  HANDLE h;
  {
    const seam::Armed armed({.call = Call::Linkat, .error = ENOENT});
    h = Open(name, GENERIC_WRITE, CREATE_NEW);
    EXPECT_EQ(seam::Calls(Call::Linkat), 2u);
    EXPECT_EQ(seam::OpenFlags().size(), 1u) << "made under its name";
  }
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(WriteFile(h, "ours", 4, nullptr, nullptr));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(ReadBytes(name), "ours");
}

// Once linked, the name must lead to the nameless file: where another
// program moved its file onto the name meanwhile, the opening fails and
// leaves that file as it was, however the link was made.
TEST_F(Seam, ANameThatLeadsElsewhereOnceLinkedFailsTheOpening) {
  const std::string name = Path("linked");
  const std::string theirs = Path("theirs");
  for (const bool throughProc : {false, true}) {
    SCOPED_TRACE(throughProc ? "through /proc" : "the descriptor linked");
    WriteBytes(theirs, "their bytes");
    const FileState before = FileState::Of(theirs);
    const seam::Failure moveTheirs{.call = Call::Lstat, .nth = 2, .step = [&] {
                                     ASSERT_EQ(::rename(theirs.c_str(), name.c_str()), 0);
                                   }};
    {
      const seam::Armed armed =
          throughProc ? seam::Armed({{.call = Call::Linkat, .error = ENOENT}, moveTheirs})
                      : seam::Armed({moveTheirs});
      EXPECT_EQ(Open(name, GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(FileState::Of(name), before);
    std::filesystem::remove(name);
  }
}

// The caching hints reach the kernel as advice for a file, whichever way it
// was opened; both at once, or neither, give none. Writing through is each
// write reaching the disk: O_DSYNC.
TEST_F(Seam, TheHintsReachTheKernel) {
  struct Row {
    DWORD flags;
    int advice;  // -1 for none
  };
  const Row rows[] = {{FILE_FLAG_SEQUENTIAL_SCAN, POSIX_FADV_SEQUENTIAL},
                      {FILE_FLAG_RANDOM_ACCESS, POSIX_FADV_RANDOM},
                      {FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_RANDOM_ACCESS, -1},
                      {FILE_FLAG_WRITE_THROUGH, -1},
                      {FILE_ATTRIBUTE_NORMAL, -1}};
  int n = 0;
  for (const Row& row : rows) {
    for (const DWORD disposition : {CREATE_NEW, OPEN_EXISTING}) {
      SCOPED_TRACE(::testing::Message() << "flags 0x" << std::hex << row.flags << std::dec
                                        << ", disposition " << disposition);
      const std::string name = Path("hinted" + std::to_string(n++));
      if (disposition == OPEN_EXISTING) WriteBytes(name, "kept");
      seam::Reset();
      const HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   disposition, row.flags, nullptr);
      ASSERT_NE(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(seam::LastAdvice(), row.advice);
      const int status = ::fcntl(DescriptorFromHandle(h), F_GETFL);
      EXPECT_EQ((status & O_DSYNC) == O_DSYNC, row.flags == FILE_FLAG_WRITE_THROUGH);
      EXPECT_TRUE(CloseHandle(h));
    }
  }
}

// A /proc that is not the kernel's, in a mount namespace of the test's own:
// a file system of the user's own over it, or another process's entries
// bound over /proc/self/fd, each entry of which leads to another file. The
// opening then makes its file under its name at once, never links the
// other file, and leaves it as it was.
TEST_F(Seam, AProcThatIsNotTheKernelsIsNotLinkedThrough) {
  if (!telgen::testing::Emulator().empty()) GTEST_SKIP() << "the emulator answers for /proc";
  if (const std::string why = telgen::testing::WhyNoMountNamespace(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  const std::string victim = Path("victim");
  WriteBytes(victim, "a key");
  ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
  const FileState before = FileState::Of(victim);
  enum class Planted { Tmpfs, PlainDirectory, AnotherProcess };
  int n = 0;
  for (const Planted planted : {Planted::Tmpfs, Planted::PlainDirectory, Planted::AnotherProcess}) {
    SCOPED_TRACE(static_cast<int>(planted));
    const std::string name = Path("made" + std::to_string(n++));
    const std::string plain = Path("plain" + std::to_string(n++));
    const std::string said = telgen::testing::AskChild([&]() -> std::string {
      if (telgen::testing::EnterMountNamespace() != 0) return "no namespace";
      pid_t holder = -1;
      if (planted == Planted::AnotherProcess) {
        // Every descriptor of another process leads to the victim.
        holder = ::fork();
        if (holder == 0) {
          const int fd = ::open(victim.c_str(), O_RDONLY);
          for (int d = 3; d < 128; ++d) ::dup2(fd, d);
          ::pause();
          ::_exit(0);
        }
        ::usleep(100000);
        const std::string theirs = "/proc/" + std::to_string(holder) + "/fd";
        if (::mount(theirs.c_str(), "/proc/self/fd", nullptr, MS_BIND, nullptr) != 0) {
          return std::string("bind mount: ") + std::strerror(errno);
        }
      } else {
        if (planted == Planted::Tmpfs) {
          if (::mount("planted", "/proc", "tmpfs", 0, nullptr) != 0) return "tmpfs over /proc";
        } else {
          std::filesystem::create_directories(plain);
          if (::mount(plain.c_str(), "/proc", nullptr, MS_BIND, nullptr) != 0) return "bind";
        }
        std::filesystem::create_directories("/proc/self/fd");
        for (int d = 0; d < 128; ++d) {
          std::filesystem::create_symlink(victim, "/proc/self/fd/" + std::to_string(d));
        }
      }
      std::string wrong;
      {
        const seam::Armed armed({.call = Call::Linkat, .error = ENOENT});
        const HANDLE h = Open(name, GENERIC_WRITE, CREATE_ALWAYS);
        if (h == INVALID_HANDLE_VALUE) {
          wrong += "not opened: " + std::to_string(GetLastError()) + "; ";
        } else {
          if (!WriteFile(h, "ours", 4, nullptr, nullptr)) wrong += "not written; ";
          CloseHandle(h);
        }
        if (seam::Calls(Call::Linkat) != 1) wrong += "linked through the planted /proc; ";
      }
      if (holder > 0) {
        ::kill(holder, SIGKILL);
        telgen::testing::Wait(holder);
      }
      if (ReadBytes(name) != "ours") wrong += "the name does not hold our bytes; ";
      return wrong;
    });
    EXPECT_EQ(said, "");
    EXPECT_EQ(FileState::Of(victim), before);
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
  }
}

// Without a nameless file (no O_TMPFILE), another program makes the name
// between the look and the opening that would create it: the call goes on as
// for a file that was there, and that file is theirs to keep.
TEST_F(Seam, ANameMadeJustBeforeTheCreatingOpenIsAFileThatWasThere) {
  struct Case {
    const char* what;
    DWORD disposition;
    mode_t mode;  // of their file
    DWORD error;  // the code the call leaves
    bool opens;
    const char* left;  // their file's bytes afterwards
  };
  const Case cases[] = {
      {"CREATE_NEW", CREATE_NEW, 0644, ERROR_FILE_EXISTS, false, "their bytes"},
      {"OPEN_ALWAYS", OPEN_ALWAYS, 0644, ERROR_ALREADY_EXISTS, true, "their bytes"},
      {"CREATE_ALWAYS", CREATE_ALWAYS, 0644, ERROR_ALREADY_EXISTS, true, ""},
      {"OPEN_ALWAYS, read-only", OPEN_ALWAYS, 0444, ERROR_ACCESS_DENIED, false, "their bytes"},
      {"CREATE_ALWAYS, read-only", CREATE_ALWAYS, 0444, ERROR_ACCESS_DENIED, false, "their bytes"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = Path("raced" + std::to_string(n++));
    const auto makeTheirs = [&] {
      WriteBytes(name, "their bytes");
      ASSERT_EQ(::chmod(name.c_str(), c.mode), 0);
    };
    HANDLE h;
    {
      const seam::Armed armed({{.call = Call::Open, .error = EOPNOTSUPP},
                               {.call = Call::Open, .nth = 2, .step = makeTheirs}});
      h = Open(name, GENERIC_WRITE, c.disposition);
      EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    EXPECT_EQ(ReadBytes(name), c.left);
    EXPECT_EQ(FileState::Of(name).mode & 07777, c.mode);
  }
}

// The claim of DeleteFileA opens another program's file, moved onto the
// name, and the first file is back under the name before the removal: the
// name leads to the file first looked at, but the claim never held it, so a
// holder that refuses deletion could be bypassed. Nothing is removed.
TEST_F(Seam, DeleteFileRemovesNothingWhenItsClaimHeldAnotherFile) {
  const std::string name = Path("doomed");
  const std::string aside = Path("aside");
  const std::string theirs = Path("theirs");
  WriteBytes(name, "ours");
  WriteBytes(theirs, "their bytes");
  const auto swap = [&](const std::string& away, const std::string& in) {
    ASSERT_EQ(::rename(name.c_str(), away.c_str()), 0);
    ASSERT_EQ(::rename(in.c_str(), name.c_str()), 0);
  };
  {
    const seam::Armed armed({{.call = Call::Open, .step = [&] { swap(aside, theirs); }},
                             {.call = Call::Flock, .step = [&] { swap(theirs, aside); }}});
    EXPECT_FALSE(DeleteFileA(name.c_str()));
  }
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadBytes(name), "ours");
  EXPECT_EQ(ReadBytes(theirs), "their bytes");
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

// Where the system does not let a process write itself, the probe of a
// buffer reads into it from a pipe instead: a buffer whose second page is
// read-only is still not writable, and a read into it moves nothing.
TEST_F(Seam, AReadOnlyBufferIsRefusedWhereWritingItselfIsRefused) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  auto* pages = static_cast<char*>(
      ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(pages, MAP_FAILED);
  std::memset(pages, 'b', 2 * page);
  ASSERT_EQ(::mprotect(pages + page, page, PROT_READ), 0);
  const std::string path = Path("source.txt");
  WriteBytes(path, std::string(20, 'f'));
  const HANDLE h = Open(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  for (const int error : {ENOSYS, EPERM}) {
    SCOPED_TRACE(error);
    const seam::Armed armed({.call = Call::WriteItself, .error = error, .onward = true});
    DWORD read = 99;
    EXPECT_FALSE(ReadFile(h, pages + page - 10, 20, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(std::string(pages + page - 10, 20), std::string(20, 'b'));
    EXPECT_EQ(seam::Calls(Call::WriteItself), 1u);
  }
  EXPECT_TRUE(CloseHandle(h));
  ::munmap(pages, 2 * page);
}

// The run time's opening of a file for output (CreateFileA, GetFileType, a
// move to the start, the end set there) asks the system only what it does
// not know: one fstat, which the handle's type and limits come from, the
// process id once for the marks, no flag calls where the opening set no
// O_NONBLOCK (a file made without a name) and one where it did, one lseek
// for the move and one for the cut. The two looks at the name, before the
// opening and after the link, and the lock and the marks stay.
TEST_F(Seam, TheRunTimesOpeningAsksOnlyWhatItDoesNotKnow) {
  const std::string path = Path("output.txt");
  for (const bool there : {false, true}) {
    SCOPED_TRACE(there ? "a file that was there" : "a new file");
    seam::Reset();
    const HANDLE h = Open(path, GENERIC_WRITE, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(h), FILE_TYPE_DISK);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
    EXPECT_TRUE(SetEndOfFile(h));
    EXPECT_EQ(seam::Calls(Call::Fstat), 1u);
    EXPECT_EQ(seam::Calls(Call::Getpid), 1u);
    EXPECT_EQ(seam::Calls(Call::Fcntl), there ? 6u : 5u);  // 4 marks, the lock query
    EXPECT_EQ(seam::Calls(Call::Lseek), 2u);
    EXPECT_EQ(seam::Calls(Call::Lstat), there ? 1u : 2u);
    EXPECT_EQ(seam::Calls(Call::Flock), 1u);
    EXPECT_EQ(seam::Calls(Call::Ftruncate), 1u);
    // The answer the opening knew serves the first question only.
    EXPECT_EQ(GetFileType(h), FILE_TYPE_DISK);
    EXPECT_EQ(seam::Calls(Call::Fstat), 2u);
    EXPECT_TRUE(CloseHandle(h));
  }
}

// The type CreateFileA saw answers only for the handle it made last, and
// only until that handle is closed.
TEST_F(Seam, GetFileTypeAsksForEveryHandleButTheOneJustOpened) {
  const HANDLE first = Open(Path("first"), GENERIC_WRITE, OPEN_ALWAYS);
  const HANDLE device = Open("/dev/null", GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  seam::Reset();
  EXPECT_EQ(GetFileType(first), FILE_TYPE_DISK);
  EXPECT_EQ(seam::Calls(Call::Fstat), 1u);
  EXPECT_EQ(GetFileType(device), FILE_TYPE_CHAR);
  EXPECT_EQ(seam::Calls(Call::Fstat), 1u);
  EXPECT_TRUE(CloseHandle(first));
  const HANDLE again = Open(Path("again"), GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(again));
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(GetFileType(again), FILE_TYPE_UNKNOWN);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseHandle(device));
}

// A move asks for the position only where it needs it: one from the start
// to a position is one lseek; one from the current position to where the
// pointer stands moves nothing; a target that is none is refused after the
// position, so that what cannot seek is refused first, and moves nothing.
TEST_F(Seam, AMoveAsksForThePositionOnlyWhereItNeedsIt) {
  const std::string path = Path("moved.txt");
  WriteBytes(path, "0123456789");
  const HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const HANDLE pipe = HandleFromDescriptor(fds[0]);
  struct Case {
    const char* what;
    HANDLE file;
    LONG distance;
    DWORD method;
    DWORD result, error;
    unsigned long seeks;
  };
  const Case cases[] = {
      {"from the start", h, 4, FILE_BEGIN, 4, ERROR_SUCCESS, 1},
      {"before the start", h, -1, FILE_BEGIN, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK, 1},
      {"nowhere from the current position", h, 0, FILE_CURRENT, 4, ERROR_SUCCESS, 1},
      {"from the current position", h, 2, FILE_CURRENT, 6, ERROR_SUCCESS, 2},
      {"from the end", h, -3, FILE_END, 7, ERROR_SUCCESS, 4},
      {"a pipe from the start", pipe, 4, FILE_BEGIN, INVALID_SET_FILE_POINTER,
       ERROR_INVALID_FUNCTION, 1},
      {"a pipe before the start", pipe, -1, FILE_BEGIN, INVALID_SET_FILE_POINTER,
       ERROR_INVALID_FUNCTION, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seam::Reset();
    EXPECT_EQ(SetFilePointer(c.file, c.distance, nullptr, c.method), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(seam::Calls(Call::Lseek), c.seeks);
  }
  EXPECT_TRUE(CloseHandle(h));
  ::close(fds[0]);
  ::close(fds[1]);
}

// A file made under its name at once, where none can be made without one,
// is this opening's own: under a umask that leaves no write bit it is
// written all the same, as a shell's redirection writes it.
TEST_F(Seam, WithoutANamelessFileTheFileMadeUnderItsNameIsWrittenWhateverTheUmask) {
  const seam::Failure unable[] = {
      {.call = Call::Open, .error = EOPNOTSUPP},
      {.call = Call::Linkat, .error = ENOENT, .onward = true},
  };
  const mode_t mask = ::umask(0222);
  int n = 0;
  for (const seam::Failure& failure : unable) {
    SCOPED_TRACE(n);
    const std::string name = Path("masked" + std::to_string(n++));
    HANDLE h;
    {
      const seam::Armed armed(failure);
      h = Open(name, GENERIC_WRITE, OPEN_ALWAYS);
    }
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "made", 4, &written, nullptr));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_EQ(ReadBytes(name), "made");
    EXPECT_EQ(FileState::Of(name).mode & 07777, 0444u);
  }
  ::umask(mask);
}

}  // namespace
}  // namespace win32::posix
