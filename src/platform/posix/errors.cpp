#include <atomic>
#include <cerrno>

#include "platform/posix/posix.h"

namespace win32::posix {
namespace {

thread_local DWORD lastError = ERROR_SUCCESS;
std::atomic<UINT> errorMode{0};

struct ErrnoCode {
  int error;
  DWORD code;
};

// What Windows reports where POSIX reports the errno. Where two names share a
// value (EAGAIN and EWOULDBLOCK) the first row wins, which is the same code.
constexpr ErrnoCode kErrnoCodes[] = {
    {0, ERROR_SUCCESS},
    {EPERM, ERROR_ACCESS_DENIED},
    {EACCES, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},  // a directory where a file is wanted
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EIO, ERROR_GEN_FAILURE},
    {ENXIO, ERROR_PIPE_NOT_CONNECTED},  // a FIFO without a reader, a socket
    {EBADF, ERROR_INVALID_HANDLE},
    {EAGAIN, ERROR_SHARING_VIOLATION},  // a lock or lease held elsewhere
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {ENOLCK, ERROR_SHARING_BUFFER_EXCEEDED},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EFAULT, ERROR_NOACCESS},
    {EBUSY, ERROR_BUSY},
    {EEXIST, ERROR_FILE_EXISTS},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {ENODEV, ERROR_BAD_UNIT},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_FILE_TOO_LARGE},
    {EOVERFLOW, ERROR_FILE_TOO_LARGE},
    {ESPIPE, ERROR_INVALID_FUNCTION},  // seeking a pipe
    {ENOSYS, ERROR_INVALID_FUNCTION},
    {EROFS, ERROR_WRITE_PROTECT},
    {EPIPE, ERROR_NO_DATA},  // writing to a pipe whose reader has gone
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {EILSEQ, ERROR_INVALID_NAME},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
    {EOPNOTSUPP, ERROR_NOT_SUPPORTED},
};

}  // namespace

// Read, then set, as Windows does it: not one atomic exchange, whose locked
// instruction would cost more than the rest of the call. The run time calls it
// only under its system-call lock.
UINT SetErrorMode(UINT mode) {
  const UINT previous = errorMode.load(std::memory_order_relaxed);
  errorMode.store(mode, std::memory_order_relaxed);
  return previous;
}
void SetLastError(DWORD code) {
  lastError = code;
}
DWORD GetLastError() {
  return lastError;
}

DWORD Win32ErrorFromErrno(int error) {
  for (const ErrnoCode& row : kErrnoCodes) {
    if (row.error == error) return row.code;
  }
  return ERROR_INVALID_FUNCTION;  // a failure without a code of its own
}

}  // namespace win32::posix
