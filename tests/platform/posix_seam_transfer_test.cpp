// The POSIX file services over the seam: writes and reads that stall, are
// interrupted or move a byte a call, and the probe of a buffer where the
// system will not let a process read or write itself.
#include "platform/posix_seam_fixture.h"

namespace win32::posix {
namespace {

// Where the system does not let a process read itself (a sandbox, an
// emulator), the probe of a buffer writes it to a pipe instead, and a write
// still moves nothing from a buffer it cannot read.
TEST_F(Seam, ABufferIsProbedThroughAPipeWhereReadingItselfIsRefused) {
  GuardedPages pages(3);
  ASSERT_TRUE(pages.ok());
  ASSERT_TRUE(pages.Protect(2, PageAccess::None));
  const std::string path = Path("probed.txt");
  const HANDLE h = Open(path, GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  for (const int error : {ENOSYS, EPERM}) {
    SCOPED_TRACE(error);
    const seam::Armed armed({.call = Call::ReadItself, .error = error, .onward = true});
    DWORD written = 99;
    EXPECT_FALSE(WriteFile(h, pages.Page(2) - 10, 20, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(WriteFile(h, pages.Page(1) - 10, 20, &written, nullptr));  // across two pages
    EXPECT_EQ(written, 20u);
    EXPECT_EQ(seam::Calls(Call::ReadItself), 2u);
  }
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(telgen::testing::ReadBytes(path), std::string(40, '\0'));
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

// Where reading itself is refused, every page of a buffer is still asked
// about through the pipe, many pages at a call: a page that cannot be read,
// early, late or past the first call's pages, refuses the write before a
// byte moves.
TEST_F(Seam, EveryPageOfABufferIsProbedThroughThePipe) {
  constexpr std::size_t kPages = 140;
  GuardedPages pages(kPages);
  ASSERT_TRUE(pages.ok());
  const std::size_t page = pages.PageSize();
  const std::string path = Path("probed.txt");
  const HANDLE h = Open(path, GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const seam::Armed armed({.call = Call::ReadItself, .error = ENOSYS, .onward = true});
  for (const std::size_t gap : {1u, 2u, 63u, 64u, 65u, 128u, 139u}) {
    ASSERT_TRUE(pages.Protect(gap, PageAccess::None));
    for (const std::size_t end : {(gap + 1) * page - 1, kPages * page}) {
      SCOPED_TRACE(::testing::Message() << "page " << gap << " unreadable, " << end << " bytes");
      DWORD written = 99;
      SetLastError(ERROR_SUCCESS);
      EXPECT_FALSE(
          WriteFile(h, pages.Page(0) + 10, static_cast<DWORD>(end - 10), &written, nullptr));
      EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);
      EXPECT_EQ(written, 0u);
    }
    ASSERT_TRUE(pages.Protect(gap, PageAccess::ReadWrite));
  }
  DWORD written = 0;
  EXPECT_TRUE(
      WriteFile(h, pages.Page(0) + 10, static_cast<DWORD>(kPages * page - 10), &written, nullptr));
  EXPECT_EQ(written, kPages * page - 10);
  EXPECT_TRUE(CloseHandle(h));
}

// With reading itself refused and no descriptor left for the pipe, nothing
// can answer for the buffer: the write goes ahead, so that a buffer that can
// be read still goes out whole.
TEST_F(Seam, WithoutAnyProbeAReadableBufferStillGoesOut) {
  const std::string path = Path("unprobed.txt");
  EXPECT_EQ(RunInChild([&] {
              const GuardedPages pages(2);
              if (!pages.ok()) return 10;
              std::memset(pages.Page(0), 'r', 2 * pages.PageSize());
              const HANDLE h = Open(path, GENERIC_WRITE, CREATE_ALWAYS);
              if (h == INVALID_HANDLE_VALUE) return 11;
              const rlimit limit{64, 64};
              if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 12;
              while (::dup(DescriptorFromHandle(h)) >= 0) {
              }
              if (errno != EMFILE) return 13;
              seam::Arm({{.call = Call::ReadItself, .error = ENOSYS, .onward = true}});
              DWORD written = 0;
              if (!WriteFile(h, pages.Page(1) - 10, 20, &written, nullptr)) return 1;
              if (written != 20 || seam::Calls(Call::ReadItself) != 1) return 2;
              return 0;
            }),
            0);
  EXPECT_EQ(telgen::testing::ReadBytes(path), std::string(20, 'r'));
}

// Where the system does not let a process write itself, the probe of a
// buffer reads into it from a pipe instead: a buffer whose second page is
// read-only is still not writable, and a read into it moves nothing.
TEST_F(Seam, AReadOnlyBufferIsRefusedWhereWritingItselfIsRefused) {
  GuardedPages pages(2);
  ASSERT_TRUE(pages.ok());
  std::memset(pages.Page(0), 'b', 2 * pages.PageSize());
  ASSERT_TRUE(pages.Protect(1, PageAccess::ReadOnly));
  const std::string path = Path("source.txt");
  WriteBytes(path, std::string(20, 'f'));
  const HANDLE h = Open(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  for (const int error : {ENOSYS, EPERM}) {
    SCOPED_TRACE(error);
    const seam::Armed armed({.call = Call::WriteItself, .error = error, .onward = true});
    DWORD read = 99;
    EXPECT_FALSE(ReadFile(h, pages.Page(1) - 10, 20, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(std::string(pages.Page(1) - 10, 20), std::string(20, 'b'));
    EXPECT_EQ(seam::Calls(Call::WriteItself), 1u);
  }
  EXPECT_TRUE(CloseHandle(h));
}

// A file system that takes a byte a call: the write goes on from the byte
// after those taken, from the first call on, and the file holds each byte
// once; a read that gets a byte a call fills the buffer the same way.
TEST_F(Seam, TransfersOfAByteACallComeOutWhole) {
  const std::string path = Path("bytewise.txt");
  const HANDLE h = Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD count = 0;
  {
    const seam::Armed armed({{.call = Call::Write, .most = 1}, {.call = Call::Read, .most = 1}});
    EXPECT_TRUE(WriteFile(h, "abcdef", 6, &count, nullptr));
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(seam::Calls(Call::Write), 6u);
    EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
    char bytes[8] = {};
    EXPECT_TRUE(ReadFile(h, bytes, sizeof bytes, &count, nullptr));
    EXPECT_EQ(std::string(bytes, count), "abcdef");
  }
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(ReadBytes(path), "abcdef");
}

}  // namespace
}  // namespace win32::posix
