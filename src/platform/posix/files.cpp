// The file services over POSIX descriptors, with the Win32 behaviour the run
// time relies on.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>

#include "platform/posix/posix.h"
#include "platform/posix/retry.h"
#include "platform/seek.h"

namespace win32::posix {
namespace {

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Characters that no Windows file name may hold.
bool HasReservedCharacter(const char* name) {
  for (; *name != '\0'; ++name) {
    const auto c = static_cast<unsigned char>(*name);
    if (c < 32 || std::strchr("\"*<>?|", c) != nullptr) return true;
  }
  return false;
}

// A Windows program is told of a vanished reader or an exceeded file-size
// limit by an error code, not ended by a signal. Only the default action is
// replaced: a handler that the host program installed stays.
[[gnu::noinline]] bool IgnoreWriteSignals() {
  for (const int number : {SIGPIPE, SIGXFSZ}) {
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == SIG_DFL) {
      std::signal(number, SIG_IGN);
    }
  }
  return true;
}
void QuietWriteSignals() {
  static const bool done = IgnoreWriteSignals();
  (void)done;
}

int OpenRetrying(const char* name, int flags, mode_t mode = 0) {
  return RetryAfterSignal([&] { return ::open(name, flags, mode); });
}

// EBADF from a descriptor that is open means it lacks the access asked for,
// which Windows reports as access denied. EAGAIN that outlasted every retry
// is a byte range that someone else keeps locked.
DWORD DescriptorError(int fd, int error) {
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

// Whether the directory that would hold `name` is there. A directory that
// was removed while it is the current one counts as missing.
bool DirectoryPresent(const char* name) {
  char directory[PATH_MAX];
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) {
    std::strcpy(directory, ".");
  } else {
    const auto length = static_cast<std::size_t>(slash - name);
    if (length >= sizeof directory) return false;
    std::memcpy(directory, name, length);
    directory[length] = '\0';
    if (length == 0) std::strcpy(directory, "/");
  }
  struct stat st {};
  return ::stat(directory, &st) == 0 && S_ISDIR(st.st_mode) && st.st_nlink > 0;
}

// ENOENT names a missing file only when its directory is there; otherwise the
// path is what is missing, as Windows tells the two apart. Where the call
// would have created the file, a directory that is there refused the new
// entry (as /proc does), which Windows reports as access denied; a link to a
// missing directory still misses its path.
DWORD MissingEntryError(const char* name, bool creates) {
  if (!DirectoryPresent(name)) return ERROR_PATH_NOT_FOUND;
  if (!creates) return ERROR_FILE_NOT_FOUND;
  struct stat st {};
  return ::lstat(name, &st) == 0 ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED;
}

struct Opened {
  int fd = -1;
  bool existed = false;  // the name was there before the call
  bool created = false;  // this call made the file
  int error = 0;         // errno when fd < 0
};

Opened OpenByDisposition(const char* name, int flags, DWORD disposition) {
  Opened result;
  switch (disposition) {
    case CREATE_NEW:
      result.fd = OpenRetrying(name, flags | O_CREAT | O_EXCL, 0666);
      result.created = result.fd >= 0;
      break;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
      result.fd = OpenRetrying(name, flags);
      result.existed = result.fd >= 0;
      break;
    default:  // OPEN_ALWAYS, CREATE_ALWAYS: tell an existing file from a new one
      for (int attempt = 0; attempt < 4; ++attempt) {
        result.fd = OpenRetrying(name, flags);
        if (result.fd >= 0) {
          result.existed = true;
          break;
        }
        if (errno != ENOENT) break;
        result.fd = OpenRetrying(name, flags | O_CREAT | O_EXCL, 0666);
        if (result.fd >= 0) {
          result.created = true;
          break;
        }
        if (errno != EEXIST) break;
      }
      // Still there and not there: a symbolic link to nothing. Creating
      // through it makes its target, as opening the name for writing does.
      if (result.fd < 0 && errno == EEXIST) result.fd = OpenRetrying(name, flags | O_CREAT, 0666);
      break;
  }
  if (result.fd < 0) result.error = errno;
  return result;
}

// The checks an opened file must pass before it becomes a handle; the first
// refusal's code, or ERROR_SUCCESS.
DWORD Admit(int fd, const Opened& opened, DWORD desiredAccess, DWORD shareMode, DWORD disposition) {
  const bool write = (desiredAccess & GENERIC_WRITE) != 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Win32ErrorFromErrno(errno);
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
  // A file that grants write to nobody is read-only, even to a privileged user.
  if (write && opened.existed && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
    return ERROR_ACCESS_DENIED;
  }
  // Sharing is a property of files; a device or a FIFO is not locked, so that
  // one holder of /dev/null does not shut out every other. An opening that
  // asks for neither reading nor writing takes no part, as on Windows.
  if (S_ISREG(st.st_mode) && (desiredAccess & (GENERIC_READ | GENERIC_WRITE)) != 0) {
    // The whole-file lock keeps programs that know only flock(2) out of a
    // file opened without sharing; the share modes themselves are compared
    // by ClaimShareAccess.
    const int lock = (shareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB;
    const int locked = RetryAfterSignal([&] { return ::flock(fd, lock); });
    if (locked != 0)
      return errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : Win32ErrorFromErrno(errno);
    const DWORD shared = ClaimShareAccess(fd, desiredAccess, shareMode);
    if (shared != ERROR_SUCCESS) return shared;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    return Win32ErrorFromErrno(errno);
  }
  // Emptying comes last, once the lock is ours: a refused opener truncates nothing.
  const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  if (truncates && opened.existed && S_ISREG(st.st_mode)) {
    if (RetryAfterSignal([&] { return ::ftruncate(fd, 0); }) != 0) {
      return Win32ErrorFromErrno(errno);
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace

HANDLE HandleFromDescriptor(int fd) {
  return reinterpret_cast<HANDLE>((static_cast<std::uintptr_t>(fd) + 1) * 4);
}

int DescriptorFromHandle(HANDLE handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (value == 0 || value % 4 != 0 || value / 4 - 1 > static_cast<std::uintptr_t>(INT_MAX)) {
    return -1;
  }
  return static_cast<int>(value / 4 - 1);
}

HANDLE CreateFileA(LPCSTR name, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES*,
                   DWORD disposition, DWORD, HANDLE) {
  const bool read = (desiredAccess & GENERIC_READ) != 0;
  const bool write = (desiredAccess & GENERIC_WRITE) != 0;
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (HasReservedCharacter(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
      (disposition == TRUNCATE_EXISTING && !write)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  QuietWriteSignals();
  // O_NONBLOCK: opening a FIFO that has no reader fails at once instead of
  // waiting for one. Admit clears it again.
  const int access = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  const int flags = access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

  const Opened opened = OpenByDisposition(name, flags, disposition);
  if (opened.fd < 0) {
    const bool creates = disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING;
    SetLastError(opened.error == ENOENT ? MissingEntryError(name, creates)
                                        : Win32ErrorFromErrno(opened.error));
    return INVALID_HANDLE_VALUE;
  }
  const DWORD refusal = Admit(opened.fd, opened, desiredAccess, shareMode, disposition);
  if (refusal != ERROR_SUCCESS) {
    // A refused call leaves no file of its own behind; but a file that another
    // opener locked in the instant after we made it is that opener's now.
    if (opened.created && refusal != ERROR_SHARING_VIOLATION) ::unlink(name);
    ::close(opened.fd);
    SetLastError(refusal);
    return INVALID_HANDLE_VALUE;
  }
  const bool reportsExisting = disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS;
  SetLastError(opened.existed && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return HandleFromDescriptor(opened.fd);
}

DWORD GetFileType(HANDLE file) {
  struct stat st {};
  const int fd = DescriptorFromHandle(file);
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FILE_TYPE_UNKNOWN;
  }
  SetLastError(ERROR_SUCCESS);  // FILE_TYPE_UNKNOWN is also an answer
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

DWORD SetFilePointer(HANDLE file, LONG distanceLow, LONG* distanceHigh, DWORD moveMethod) {
  constexpr DWORD kFailed = INVALID_SET_FILE_POINTER;
  const int fd = DescriptorFromHandle(file);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE), kFailed;
  if (!IsMoveMethod(moveMethod)) return Fail(ERROR_INVALID_PARAMETER), kFailed;
  const off_t current = ::lseek(fd, 0, SEEK_CUR);  // also refuses what cannot seek
  if (current < 0) return Fail(Win32ErrorFromErrno(errno)), kFailed;
  off_t size = 0;
  if (moveMethod == FILE_END) {
    size = ::lseek(fd, 0, SEEK_END);  // of a block device too
    if (size < 0 || ::lseek(fd, current, SEEK_SET) < 0) {
      return Fail(Win32ErrorFromErrno(errno)), kFailed;
    }
  }
  const std::optional<LONG> high =
      distanceHigh != nullptr ? std::optional<LONG>(*distanceHigh) : std::nullopt;
  const SeekTarget target = SeekPosition(current, size, distanceLow, high, moveMethod);
  if (target.error != ERROR_SUCCESS) return Fail(target.error), kFailed;
  if (::lseek(fd, static_cast<off_t>(target.position), SEEK_SET) < 0) {
    return Fail(Win32ErrorFromErrno(errno)), kFailed;
  }
  const auto position = static_cast<std::uint64_t>(target.position);
  if (distanceHigh != nullptr)
    *distanceHigh = static_cast<LONG>(static_cast<DWORD>(position >> 32));
  SetLastError(ERROR_SUCCESS);  // a position whose low word is all one bits is no failure
  return static_cast<DWORD>(position);
}

BOOL SetEndOfFile(HANDLE file) {
  const int fd = DescriptorFromHandle(file);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  const int status = ::fcntl(fd, F_GETFL);
  if (status == -1) return Fail(Win32ErrorFromErrno(errno));
  if ((status & O_ACCMODE) == O_RDONLY) return Fail(ERROR_ACCESS_DENIED);
  QuietWriteSignals();
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) return Fail(Win32ErrorFromErrno(errno));
  if (RetryAfterSignal([&] { return ::ftruncate(fd, position); }) != 0) {
    const int error = errno;
    struct stat st {};
    // A device has no end to set.
    if (error == EINVAL && ::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
      return Fail(ERROR_INVALID_FUNCTION);
    }
    return Fail(Win32ErrorFromErrno(error));
  }
  return TRUE;
}

namespace {

// What a write does after a first call that did not take every byte: `n` is
// that call's result, errno its error.
[[gnu::noinline]] BOOL FinishWrite(int fd, const unsigned char* bytes, DWORD count, DWORD* written,
                                   ssize_t n) {
  DWORD done = 0;
  int error = 0;
  int stalled = 0;
  for (;;) {
    if (n > 0) {
      done += static_cast<DWORD>(n);
      stalled = 0;
      if (done >= count) break;
    } else if (n == 0) {
      break;  // the object takes no more; the count tells the caller
    } else if (errno == EINTR) {
      // made again at once
    } else if (errno != EAGAIN || !WaitReady(fd, POLLOUT, stalled)) {
      error = errno;
      break;
    }
    n = ::write(fd, bytes + done, count - done);
  }
  if (written != nullptr) *written = done;
  if (error != 0) return Fail(DescriptorError(fd, error));
  return TRUE;
}

}  // namespace

// Writes all `count` bytes unless the system refuses: an interrupted or
// partial write goes on with the rest, a descriptor that another program made
// non-blocking is waited for (WaitReady). `written` reports what went out
// either way. The common case, one call that takes every byte, is all here.
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, OVERLAPPED*) {
  const int fd = DescriptorFromHandle(file);
  if (fd < 0) {
    if (written != nullptr) *written = 0;
    return Fail(ERROR_INVALID_HANDLE);
  }
  QuietWriteSignals();
  if (count == 0) {
    if (written != nullptr) *written = 0;
    return TRUE;
  }
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  const ssize_t n = ::write(fd, bytes, count);
  if (n != static_cast<ssize_t>(count)) return FinishWrite(fd, bytes, count, written, n);
  if (written != nullptr) *written = count;
  return TRUE;
}

// A disk file is read until `count` bytes or its end; a pipe or a device
// gives what it has. A pipe whose writers have all gone is broken, as Windows
// reports it.
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, OVERLAPPED*) {
  if (read != nullptr) *read = 0;
  const int fd = DescriptorFromHandle(file);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return Fail(ERROR_INVALID_HANDLE);
  auto* bytes = static_cast<unsigned char*>(buffer);
  DWORD done = 0;
  int error = 0;
  int stalled = 0;
  bool ended = false;
  while (done < count) {
    const ssize_t n = RetryAfterSignal([&] { return ::read(fd, bytes + done, count - done); });
    if (n > 0) {
      done += static_cast<DWORD>(n);
      stalled = 0;
      if (!S_ISREG(st.st_mode)) break;
    } else if (n == 0) {
      ended = true;
      break;
    } else if (errno == EAGAIN && WaitReady(fd, POLLIN, stalled)) {
      continue;
    } else {
      error = errno;
      break;
    }
  }
  if (read != nullptr) *read = done;
  if (error != 0) return Fail(DescriptorError(fd, error));
  if (ended && done == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    return Fail(ERROR_BROKEN_PIPE);
  }
  return TRUE;
}

BOOL CloseHandle(HANDLE object) {
  const int fd = DescriptorFromHandle(object);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  // Linux releases the descriptor even when close reports an interruption.
  if (::close(fd) != 0 && errno != EINTR) return Fail(Win32ErrorFromErrno(errno));
  return TRUE;
}

}  // namespace win32::posix
