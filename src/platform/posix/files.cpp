// The file services over POSIX descriptors, with the Win32 behaviour the run
// time relies on.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>

#include "platform/posix/posix.h"

namespace win32::posix {
namespace {

BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

BOOL FailWithErrno() {
  return Fail(Win32ErrorFromErrno(errno));
}

// ENOENT names a missing file only when its directory exists; otherwise the
// path is what is missing, as Windows tells the two apart.
DWORD MissingEntryError(const std::string& name) {
  const auto slash = name.find_last_of('/');
  if (slash == std::string::npos) {
    struct stat st {};
    return ::stat(".", &st) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
  }
  const std::string directory = slash == 0 ? "/" : name.substr(0, slash);
  struct stat st {};
  return ::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? ERROR_FILE_NOT_FOUND
                                                                    : ERROR_PATH_NOT_FOUND;
}

// A writer that loses its reader gets EPIPE, not a signal that ends the process.
void IgnoreBrokenPipes() {
  static const bool done = [] {
    std::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)done;
}

int OpenFlags(DWORD desiredAccess) {
  const bool read = (desiredAccess & GENERIC_READ) != 0;
  const bool write = (desiredAccess & GENERIC_WRITE) != 0;
  if (read && write) return O_RDWR;
  return write ? O_WRONLY : O_RDONLY;
}

}  // namespace

HANDLE HandleFromDescriptor(int fd) {
  return reinterpret_cast<HANDLE>((static_cast<std::uintptr_t>(fd) + 1) * 4);
}

int DescriptorFromHandle(HANDLE handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (value == 0 || value % 4 != 0 || value / 4 - 1 > static_cast<std::uintptr_t>(INT32_MAX)) {
    return -1;
  }
  return static_cast<int>(value / 4 - 1);
}

HANDLE CreateFileA(LPCSTR name, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES*,
                   DWORD disposition, DWORD, HANDLE) {
  IgnoreBrokenPipes();
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string path(name);
  const bool write = (desiredAccess & GENERIC_WRITE) != 0;
  // O_NONBLOCK: opening a FIFO that has no reader fails at once instead of
  // waiting for one. It is cleared again below.
  const int flags = OpenFlags(desiredAccess) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

  int fd = -1;
  bool existed = false;
  if (disposition == CREATE_NEW) {
    fd = ::open(name, flags | O_CREAT | O_EXCL, 0666);
  } else if (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING) {
    fd = ::open(name, flags);
    existed = fd >= 0;
  } else {
    // OPEN_ALWAYS, CREATE_ALWAYS: tell an existing file from a new one.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
      fd = ::open(name, flags);
      if (fd >= 0) {
        existed = true;
        break;
      }
      if (errno != ENOENT) break;
      fd = ::open(name, flags | O_CREAT | O_EXCL, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
  }
  if (fd < 0) {
    const int error = errno;
    SetLastError(error == ENOENT ? (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING
                                        ? MissingEntryError(path)
                                        : ERROR_PATH_NOT_FOUND)
                                 : Win32ErrorFromErrno(error));
    return INVALID_HANDLE_VALUE;
  }

  struct stat st {};
  DWORD refusal = ERROR_SUCCESS;
  if (::fstat(fd, &st) != 0) {
    refusal = Win32ErrorFromErrno(errno);
  } else if (S_ISDIR(st.st_mode)) {
    refusal = ERROR_ACCESS_DENIED;  // a directory is no file to open
  } else if (write && S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) {
    refusal = ERROR_ACCESS_DENIED;  // read-only, even for a privileged user
  } else if (::flock(fd, (shareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    refusal = errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : Win32ErrorFromErrno(errno);
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    refusal = Win32ErrorFromErrno(errno);
  } else if ((disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING) && existed &&
             S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    refusal = Win32ErrorFromErrno(errno);
  }
  if (refusal != ERROR_SUCCESS) {
    ::close(fd);
    SetLastError(refusal);
    return INVALID_HANDLE_VALUE;
  }
  const bool reportsExisting = disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS;
  SetLastError(existed && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return HandleFromDescriptor(fd);
}

DWORD GetFileType(HANDLE file) {
  struct stat st {};
  const int fd = DescriptorFromHandle(file);
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FILE_TYPE_UNKNOWN;
  }
  SetLastError(ERROR_SUCCESS);
  if (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode) || S_ISBLK(st.st_mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(st.st_mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

DWORD SetFilePointer(HANDLE file, LONG distanceLow, LONG* distanceHigh, DWORD moveMethod) {
  const int fd = DescriptorFromHandle(file);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE), INVALID_SET_FILE_POINTER;
  const int whence = moveMethod == FILE_BEGIN     ? SEEK_SET
                     : moveMethod == FILE_CURRENT ? SEEK_CUR
                     : moveMethod == FILE_END     ? SEEK_END
                                                  : -1;
  if (whence < 0) return Fail(ERROR_INVALID_PARAMETER), INVALID_SET_FILE_POINTER;
  const std::int64_t distance =
      distanceHigh != nullptr
          ? static_cast<std::int64_t>(
                (static_cast<std::uint64_t>(static_cast<DWORD>(*distanceHigh)) << 32) |
                static_cast<DWORD>(distanceLow))
          : distanceLow;
  const off_t result = ::lseek(fd, static_cast<off_t>(distance), whence);
  if (result < 0) {
    const DWORD code = errno == EINVAL ? ERROR_NEGATIVE_SEEK : Win32ErrorFromErrno(errno);
    return Fail(code), INVALID_SET_FILE_POINTER;
  }
  const auto position = static_cast<std::uint64_t>(result);
  if (distanceHigh != nullptr) {
    *distanceHigh = static_cast<LONG>(static_cast<DWORD>(position >> 32));
  } else if (position > 0x7FFFFFFF) {
    return Fail(ERROR_INVALID_PARAMETER), INVALID_SET_FILE_POINTER;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position);
}

BOOL SetEndOfFile(HANDLE file) {
  const int fd = DescriptorFromHandle(file);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(fd, position) != 0) return FailWithErrno();
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, OVERLAPPED*) {
  if (written != nullptr) *written = 0;
  const int fd = DescriptorFromHandle(file);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  DWORD done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (written != nullptr) *written = done;
      return FailWithErrno();
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (written != nullptr) *written = done;
  return TRUE;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, OVERLAPPED*) {
  if (read != nullptr) *read = 0;
  const int fd = DescriptorFromHandle(file);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  auto* bytes = static_cast<unsigned char*>(buffer);
  DWORD done = 0;
  while (done < count) {
    const ssize_t n = ::read(fd, bytes + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (read != nullptr) *read = done;
      return FailWithErrno();
    }
    if (n == 0) break;  // end of file: success with what was there
    done += static_cast<DWORD>(n);
  }
  if (read != nullptr) *read = done;
  return TRUE;
}

BOOL CloseHandle(HANDLE object) {
  const int fd = DescriptorFromHandle(object);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  // Linux releases the descriptor even when close reports an error.
  if (::close(fd) != 0 && errno != EINTR) return FailWithErrno();
  return TRUE;
}

}  // namespace win32::posix
