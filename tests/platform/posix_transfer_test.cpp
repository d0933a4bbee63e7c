// Covers transfer.cpp of the POSIX layer: seeks, cuts, writes and reads on
// real files, pipes and sockets, and the probe of a buffer.
#include "platform/posix_files_fixture.h"

namespace win32::posix {
namespace {

// The probe of a buffer, page by page and many pages at a call.
TEST_F(Files, BytesReadableAsksForEveryPageOfTheRange) {
  constexpr std::size_t kPages = 200;  // more than one call's worth
  GuardedPages pages(kPages + 1);
  ASSERT_TRUE(pages.ok());
  ASSERT_TRUE(pages.Protect(kPages, PageAccess::None));
  const std::size_t page = pages.PageSize();
  EXPECT_TRUE(host::BytesReadable(nullptr, 0));
  EXPECT_TRUE(host::BytesReadable(pages.Page(0) + 1, kPages * page - 1));
  EXPECT_FALSE(host::BytesReadable(pages.Page(0) + 1, kPages * page));
  EXPECT_FALSE(host::BytesReadable(pages.Page(kPages - 1), page + 1));
  EXPECT_FALSE(host::BytesReadable(nullptr, 1));
  EXPECT_FALSE(host::BytesReadable(pages.Page(0), ~std::size_t{0}));  // past the end of memory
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
        GuardedPages pages(kPages);
        ASSERT_TRUE(pages.ok());
        char* const first = pages.Page(startPage) + offset;
        char* const gap = pages.Page(startPage + pagesAfter);
        ASSERT_TRUE(pages.Protect(startPage + pagesAfter, PageAccess::None));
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
      }
    }
  }
  EXPECT_TRUE(CloseHandle(h));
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

// A pipe that another program made non-blocking is waited for, however long
// the other end takes: a read gets the bytes written a while later, and a
// write into a full pipe goes on as the reader drains it.
TEST_F(Files, ANonBlockingPipeIsWaitedForAsLongAsItTakes) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
  const HANDLE reader = HandleFromDescriptor(ends[0]);
  const HANDLE writer = HandleFromDescriptor(ends[1]);
  std::thread late([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(::write(ends[1], "late", 4), 4);
  });
  char bytes[8] = {};
  DWORD count = 0;
  EXPECT_TRUE(ReadFile(reader, bytes, sizeof bytes, &count, nullptr)) << GetLastError();
  EXPECT_EQ(std::string(bytes, count), "late");
  late.join();

  const int capacity = ::fcntl(ends[1], F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  const std::string full(static_cast<std::size_t>(capacity) + 100, 'w');
  std::string drained;
  std::thread slow([&] {  // to the end: the writer's close
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    char chunk[4096];
    for (;;) {
      pollfd ready{ends[0], POLLIN, 0};
      ::poll(&ready, 1, -1);
      const ssize_t n = ::read(ends[0], chunk, sizeof chunk);
      if (n > 0) {
        drained.append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EAGAIN) {
        break;
      }
    }
  });
  EXPECT_TRUE(WriteFile(writer, full.data(), static_cast<DWORD>(full.size()), &count, nullptr))
      << GetLastError();
  EXPECT_EQ(count, full.size());
  EXPECT_TRUE(CloseHandle(writer));
  slow.join();
  EXPECT_EQ(drained, full);
  EXPECT_TRUE(CloseHandle(reader));
}

}  // namespace
}  // namespace win32::posix
