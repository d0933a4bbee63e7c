// The errno table, the last error and the error mode.
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "platform/posix/posix.h"

namespace win32::posix {
namespace {

// Pins down how failures are reported: the translation of errno values into Windows codes, the
// last error kept for each thread, and the error mode shared by the whole process. The translation
// is a plain table check. The two kinds of state are checked by letting a second thread read and
// change them while the first waits in join, so no timing is involved.
TEST(Win32ErrorFromErrno, GivesTheCodeWindowsGivesInTheSameSituation) {
  struct Case {
    int error;
    DWORD code;
  };
  // Several errno values share one code. On Linux EWOULDBLOCK equals EAGAIN and ENOTSUP equals
  // EOPNOTSUPP; such repeated rows are harmless in a list, though they would not compile as labels
  // of one switch.
  for (const Case c : {
           Case{0, ERROR_SUCCESS},
           Case{ENOENT, ERROR_FILE_NOT_FOUND},
           Case{ENOTDIR, ERROR_PATH_NOT_FOUND},
           Case{EACCES, ERROR_ACCESS_DENIED},
           Case{EPERM, ERROR_ACCESS_DENIED},
           Case{EISDIR, ERROR_ACCESS_DENIED},
           Case{EROFS, ERROR_WRITE_PROTECT},
           Case{ENOSPC, ERROR_DISK_FULL},
           Case{EDQUOT, ERROR_DISK_FULL},
           Case{EFBIG, ERROR_FILE_TOO_LARGE},
           Case{EOVERFLOW, ERROR_FILE_TOO_LARGE},
           Case{EMFILE, ERROR_TOO_MANY_OPEN_FILES},
           Case{ENFILE, ERROR_TOO_MANY_OPEN_FILES},
           Case{ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
           Case{EBADF, ERROR_INVALID_HANDLE},
           Case{EINVAL, ERROR_INVALID_PARAMETER},
           Case{EFAULT, ERROR_NOACCESS},
           Case{ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
           Case{ELOOP, ERROR_CANT_RESOLVE_FILENAME},
           Case{EILSEQ, ERROR_INVALID_NAME},
           Case{EEXIST, ERROR_FILE_EXISTS},
           Case{ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
           Case{EXDEV, ERROR_NOT_SAME_DEVICE},
           Case{EWOULDBLOCK, ERROR_SHARING_VIOLATION},
           Case{EAGAIN, ERROR_SHARING_VIOLATION},
           Case{ETXTBSY, ERROR_SHARING_VIOLATION},
           Case{ENOLCK, ERROR_SHARING_BUFFER_EXCEEDED},
           Case{EBUSY, ERROR_BUSY},
           Case{ENXIO, ERROR_PIPE_NOT_CONNECTED},
           Case{EPIPE, ERROR_NO_DATA},
           Case{ESPIPE, ERROR_INVALID_FUNCTION},
           Case{ENOSYS, ERROR_INVALID_FUNCTION},
           Case{ENODEV, ERROR_BAD_UNIT},
           Case{EIO, ERROR_GEN_FAILURE},
           Case{ENOTSUP, ERROR_NOT_SUPPORTED},
           Case{EOPNOTSUPP, ERROR_NOT_SUPPORTED},
           // Without a row of its own: still a failure, never ERROR_SUCCESS.
           Case{EDOM, ERROR_INVALID_FUNCTION},
           Case{-1, ERROR_INVALID_FUNCTION},
           Case{100000, ERROR_INVALID_FUNCTION},
       }) {
    EXPECT_EQ(Win32ErrorFromErrno(c.error), c.code) << "errno " << c.error;
  }
}

TEST(LastError, BelongsToEachThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts at 1, not at the expected ERROR_SUCCESS (0), so the check fails if the new thread never
  // stores its answer.
  DWORD seenAtStart = 1, seenAfterSet = 0;
  std::thread other([&] {
    seenAtStart = GetLastError();
    SetLastError(ERROR_DISK_FULL);
    seenAfterSet = GetLastError();
  });
  other.join();
  EXPECT_EQ(seenAtStart, ERROR_SUCCESS);
  EXPECT_EQ(seenAfterSet, ERROR_DISK_FULL);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Leaves this thread's last error clear for whatever test runs next.
  SetLastError(ERROR_SUCCESS);
}

TEST(SetErrorMode, ReturnsThePreviousModeOfTheWholeProcess) {
  // Each call both sets a mode and returns the one before it, so every expectation below names the
  // mode set one call earlier, the last one set by the other thread.
  const UINT original = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(SetErrorMode(SEM_FAILCRITICALERRORS), SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  UINT seenByOther = 0;
  std::thread other([&] { seenByOther = SetErrorMode(SEM_NOOPENFILEERRORBOX); });
  other.join();
  EXPECT_EQ(seenByOther, SEM_FAILCRITICALERRORS);
  EXPECT_EQ(SetErrorMode(original), SEM_NOOPENFILEERRORBOX);
}

}  // namespace
}  // namespace win32::posix
