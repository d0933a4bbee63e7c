// Reading and writing over POSIX descriptors, and the file pointer and the
// end of file that they move.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "platform/posix/posix.h"
#include "platform/posix/retry.h"
#include "platform/readable.h"
#include "platform/seek.h"

namespace win32::posix {

// A Windows program is told of a vanished reader or an exceeded file-size
// limit by an error code, not ended by a signal. Only the default action is
// replaced: a handler that the host program installed is put back at once,
// and one that ignores the signal already is as good as ours. One call a
// signal sets the action and tells the one before it; a signal that comes
// between it and the putting back is ignored, a price only a host with its
// own handler and other threads writing at start-up pays. Asked before
// every write; after the first time, one load. Two threads that both come
// first do the same thing twice, which changes nothing.
std::atomic<bool> writeSignalsQuiet{false};

namespace {

// The first time only, out of the way of every write that follows.
[[gnu::cold, gnu::noinline]] void IgnoreWriteSignals() {
  for (const int number : {SIGPIPE, SIGXFSZ}) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    if (::sigaction(number, &ignore, &previous) == 0 &&
        ((previous.sa_flags & SA_SIGINFO) != 0 ||
         (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN))) {
      (void)::sigaction(number, &previous, nullptr);
    }
  }
  writeSignalsQuiet.store(true, std::memory_order_release);
}

}  // namespace

void QuietWriteSignals() {
  if (!writeSignalsQuiet.load(std::memory_order_acquire)) [[unlikely]] {
    IgnoreWriteSignals();
  }
}

namespace {

// A directory moves no bytes, which Windows reports as a function it does not
// have. EBADF from another descriptor that is open means it lacks the access
// asked for, which Windows reports as access denied. EAGAIN that outlasted
// every retry is a byte range that someone else keeps locked.
DWORD DescriptorError(int fd, int error) {
  struct stat st {};
  if ((error == EBADF || error == EISDIR) && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    return ERROR_INVALID_FUNCTION;
  }
  if (error == EBADF && ::fcntl(fd, F_GETFD) != -1) return ERROR_ACCESS_DENIED;
  if (error == EAGAIN) return ERROR_LOCK_VIOLATION;
  return Win32ErrorFromErrno(error);
}

// A descriptor that another program made non-blocking is waited for. poll
// answers at once for a regular file, whose EAGAIN (a mandatory lock, a file
// system's refusal) can last for ever, so the retries in a row that move no
// byte are bounded; false once they are used up.
constexpr int kStalledRetries = 64;
bool WaitReady(int fd, short events, int& stalled) {
  if (++stalled > kStalledRetries) return false;
  pollfd ready{fd, events, 0};
  ::poll(&ready, 1, -1);
  return true;
}

// What a read or a write moved: the bytes, the errno that stopped it, whether
// the object reported its end (0 bytes).
struct Moved {
  DWORD done = 0;
  int error = 0;
  bool ended = false;
};

enum class Direction { Read, Write };

// Moves up to `count` bytes between `fd` and `bytes`: an interrupted or
// partial transfer goes on with the rest, a descriptor that another program
// made non-blocking is waited for (WaitReady). With `whole`, it goes on until
// `count` bytes or the end; without, the first bytes end it.
template <Direction kDirection>
Moved Transfer(
    int fd,
    std::conditional_t<kDirection == Direction::Write, const unsigned char*, unsigned char*> bytes,
    DWORD count, bool whole) {
  constexpr short kReady = kDirection == Direction::Write ? POLLOUT : POLLIN;
  Moved moved;
  int stalled = 0;
  while (moved.done < count) {
    const ssize_t n = RetryAfterSignal([&] {
      if constexpr (kDirection == Direction::Write) {
        return ::write(fd, bytes + moved.done, count - moved.done);
      } else {
        return ::read(fd, bytes + moved.done, count - moved.done);
      }
    });
    if (n > 0) {
      moved.done += static_cast<DWORD>(n);
      stalled = 0;
      if (!whole) break;
    } else if (n == 0) {
      moved.ended = true;
      break;
    } else if (errno != EAGAIN || !WaitReady(fd, kReady, stalled)) {
      moved.error = errno;
      break;
    }
  }
  return moved;
}

// A write whose first call, made by the caller and answered `first` (errno as
// that call left it), did not take every byte: what it took counts, and an
// interruption or a descriptor that was not ready is the loop's to go on
// with; any other failure ends the write.
[[gnu::noinline]] BOOL FinishWrite(int fd, const unsigned char* bytes, DWORD count, DWORD* written,
                                   ssize_t first) {
  const int error = errno;
  const DWORD taken = first > 0 ? static_cast<DWORD>(first) : 0;
  Moved moved;
  if (first >= 0 || error == EINTR || error == EAGAIN) {
    moved = Transfer<Direction::Write>(fd, bytes + taken, count - taken, true);
  } else {
    moved.error = error;
  }
  if (written != nullptr) *written = taken + moved.done;
  if (moved.error == EFAULT) return Fail(ERROR_INVALID_USER_BUFFER);
  if (moved.error != 0) return Fail(DescriptorError(fd, moved.error));
  return TRUE;
}

// INVALID_SET_FILE_POINTER, with `code` as the last error.
DWORD FailSeek(DWORD code) {
  SetLastError(code);
  return INVALID_SET_FILE_POINTER;
}

}  // namespace

// A move from the start needs neither the position nor the size: a target
// that is a position is one lseek, which also refuses what cannot seek. Any
// other move, or a target that is none, asks the position first, so that what
// cannot seek is refused before the target, and moves only where the target
// is not where the pointer stands.
DWORD SetFilePointer(HANDLE file, LONG distanceLow, LONG* distanceHigh, DWORD moveMethod) {
  const int fd = DescriptorFromHandle(file);
  if (fd < 0) return FailSeek(ERROR_INVALID_HANDLE);
  if (!IsMoveMethod(moveMethod)) return FailSeek(ERROR_INVALID_PARAMETER);
  SeekTarget target = SeekPosition(0, 0, distanceLow, distanceHigh, moveMethod);
  bool moves = true;
  if (moveMethod != FILE_BEGIN || target.error != ERROR_SUCCESS) {
    const off_t current = ::lseek(fd, 0, SEEK_CUR);
    if (current < 0) return FailSeek(Win32ErrorFromErrno(errno));
    off_t size = 0;
    if (moveMethod == FILE_END) {
      size = ::lseek(fd, 0, SEEK_END);  // of a block device too
      if (size < 0 || ::lseek(fd, current, SEEK_SET) < 0) {
        return FailSeek(Win32ErrorFromErrno(errno));
      }
    }
    target = SeekPosition(current, size, distanceLow, distanceHigh, moveMethod);
    if (target.error != ERROR_SUCCESS) return FailSeek(target.error);
    moves = target.position != current;
  }
  if (moves && ::lseek(fd, static_cast<off_t>(target.position), SEEK_SET) < 0) {
    return FailSeek(Win32ErrorFromErrno(errno));
  }
  const auto position = static_cast<std::uint64_t>(target.position);
  if (distanceHigh != nullptr)
    *distanceHigh = static_cast<LONG>(static_cast<DWORD>(position >> 32));
  SetLastError(ERROR_SUCCESS);  // a position whose low word is all one bits is no failure
  return static_cast<DWORD>(position);
}

namespace {

// Why the end of the file at `fd` cannot be set, where lseek or ftruncate
// refused with `error`. A handle that names no open descriptor is refused as
// such; one that may not cut, or whose descriptor only reads (a handle made
// of another descriptor has no limits of its own), as Windows refuses the
// access; a device, which has no end, as a function it does not have. The
// kernel cuts through no descriptor that only reads, so asking for its mode
// can wait for a refusal.
DWORD CutError(int fd, HANDLE file, int error) {
  const int status = ::fcntl(fd, F_GETFL);
  if (status == -1) return Win32ErrorFromErrno(errno);
  if ((status & O_ACCMODE) == O_RDONLY || (LimitsOfHandle(file) & (kNoWrite | kNoCut)) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  struct stat st {};
  if (error == EINVAL && ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
    return ERROR_INVALID_FUNCTION;
  }
  return Win32ErrorFromErrno(error);
}

}  // namespace

BOOL SetEndOfFile(HANDLE file) {
  const int fd = DescriptorFromHandle(file);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) return Fail(CutError(fd, file, errno));
  if ((LimitsOfHandle(file) & (kNoWrite | kNoCut)) != 0) return Fail(ERROR_ACCESS_DENIED);
  QuietWriteSignals();
  if (RetryAfterSignal([&] { return ::ftruncate(fd, position); }) != 0) {
    return Fail(CutError(fd, file, errno));
  }
  return TRUE;
}

namespace {

constexpr std::uintptr_t kSmallestPage = 4096;

// Whether `count` bytes (at least one) from `first` lie in more than one page.
bool CrossesPage(std::uintptr_t first, DWORD count) {
  return (first ^ (first + count - 1)) >= kSmallestPage;
}

// The write itself, once every check has passed: one call that takes every
// byte is the whole of it; anything else goes on in FinishWrite.
[[gnu::always_inline]] inline BOOL WriteAll(int fd, const unsigned char* bytes, DWORD count,
                                            DWORD* written) {
  QuietWriteSignals();
  const ssize_t n = ::write(fd, bytes, count);
  if (n != static_cast<ssize_t>(count)) return FinishWrite(fd, bytes, count, written, n);
  if (written != nullptr) *written = count;
  return TRUE;
}

// Whether a buffer of `count` bytes (at least one) must be asked about before
// a transfer: the kernel refuses one within a single page as a whole, but a
// device may take or give nothing without touching it.
bool AsksFirst(HANDLE file, const void* buffer, DWORD count) {
  return CrossesPage(reinterpret_cast<std::uintptr_t>(buffer), count) ||
         (LimitsOfHandle(file) & kAsksForBuffers) != 0;
}

// Writes all `count` bytes unless the system refuses (Transfer). `written`
// reports what went out either way. A buffer that cannot be read is refused
// before a byte moves, as on Windows (AsksFirst).
[[gnu::noinline]] BOOL CheckedWrite(HANDLE file, const unsigned char* bytes, DWORD count,
                                    DWORD* written) {
  if (written != nullptr) *written = 0;
  const int fd = DescriptorFromHandle(file);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  if ((LimitsOfHandle(file) & kNoWrite) != 0) return Fail(ERROR_ACCESS_DENIED);
  if (bytes == nullptr && count != 0) return Fail(ERROR_INVALID_USER_BUFFER);
  if (count != 0 && AsksFirst(file, bytes, count) && !host::BytesReadable(bytes, count)) {
    return Fail(ERROR_INVALID_USER_BUFFER);
  }
  if (count == 0) {
    QuietWriteSignals();
    return TRUE;
  }
  return WriteAll(fd, bytes, count, written);
}

}  // namespace

// The common call, a handle that may write and some bytes within one page
// above the lowest, needs none of the checks above, and one write that takes
// every byte is the whole of it; every other call takes the checked path.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, OVERLAPPED*) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  const auto first = reinterpret_cast<std::uintptr_t>(bytes);
  const int fd = WritingDescriptor(file);
  if (fd < 0 || count == 0 || first < kSmallestPage || CrossesPage(first, count)) {
    return CheckedWrite(file, bytes, count, written);
  }
  return WriteAll(fd, bytes, count, written);
}

// A disk file is read until `count` bytes or its end; a pipe or a device
// gives what it has. A pipe whose writers have all gone is broken, as Windows
// reports it. A buffer that cannot be written is refused before a byte moves,
// as for a write (AsksFirst).
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, OVERLAPPED*) {
  if (read != nullptr) *read = 0;
  const int fd = DescriptorFromHandle(file);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return Fail(ERROR_INVALID_HANDLE);
  if ((LimitsOfHandle(file) & kNoRead) != 0) return Fail(ERROR_ACCESS_DENIED);
  if (buffer == nullptr && count != 0) return Fail(ERROR_NOACCESS);
  if (count != 0 && AsksFirst(file, buffer, count) && !host::BytesWritable(buffer, count)) {
    return Fail(ERROR_NOACCESS);
  }
  const Moved moved = Transfer<Direction::Read>(fd, static_cast<unsigned char*>(buffer), count,
                                                S_ISREG(st.st_mode));
  if (read != nullptr) *read = moved.done;
  if (moved.error != 0) return Fail(DescriptorError(fd, moved.error));
  if (moved.ended && moved.done == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    return Fail(ERROR_BROKEN_PIPE);
  }
  return TRUE;
}

}  // namespace win32::posix
