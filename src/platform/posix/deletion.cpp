// DeleteFileA over POSIX, which can remove only a name where Windows removes
// the file its handle holds.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/posix.h"

namespace win32::posix {

namespace {

// Whether the file `looked` at is the one `claim` holds (where there is a
// claim) and the one `name` leads to now.
bool StillTheFile(const struct stat& looked, HANDLE claim, const char* name) {
  struct stat st {};
  if (claim != INVALID_HANDLE_VALUE &&
      (::fstat(DescriptorFromHandle(claim), &st) != 0 || !SameFile(st, looked))) {
    return false;
  }
  return ::lstat(name, &st) == 0 && SameFile(st, looked);
}

}  // namespace

// Removes the name as Windows does: a symbolic link itself, never a
// directory or a device, not a file that grants write to nobody (read-only),
// and not while a handle holds the file without sharing deletion, which an
// opening for DELETE that shares everything finds out. Windows deletes the
// file its handle holds; here only a name can be removed, so the file that
// the checks looked at must be the one the claim holds and the one the name
// still leads to just before it goes. Where another program has put another
// file there meanwhile, nothing is removed (ERROR_SHARING_VIOLATION); the
// instant between the last look and the removal is one POSIX leaves open.
BOOL DeleteFileA(LPCSTR name) {
  if (name == nullptr || *name == '\0') return Fail(ERROR_PATH_NOT_FOUND);
  if (const DWORD error = NameError(name, OPEN_EXISTING); error != ERROR_SUCCESS) {
    return Fail(error);
  }
  struct stat st {};
  if (::lstat(name, &st) != 0) {
    return Fail(errno == ENOENT ? MissingEntryError(name, false) : Win32ErrorFromErrno(errno));
  }
  if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0) return Fail(ERROR_ACCESS_DENIED);
  HANDLE claim = INVALID_HANDLE_VALUE;
  if (S_ISREG(st.st_mode)) {
    claim = CreateFileA(name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (claim == INVALID_HANDLE_VALUE) return FALSE;  // its code stands
  }
  const bool same = StillTheFile(st, claim, name);
  const int removed = same ? ::unlink(name) : -1;
  const int error = errno;
  if (claim != INVALID_HANDLE_VALUE) CloseHandle(claim);
  if (!same) return Fail(ERROR_SHARING_VIOLATION);
  if (removed != 0) return Fail(Win32ErrorFromErrno(error));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace win32::posix
