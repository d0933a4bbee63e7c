// DeleteFileA over POSIX, which can remove only a name where Windows removes
// the file its handle holds.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/posix.h"

namespace win32::posix {

namespace {

// Whether the file `looked` at is the one `claim` holds, where there is a
// claim.
bool ClaimHolds(const struct stat& looked, HANDLE claim) {
  struct stat st {};
  return claim == INVALID_HANDLE_VALUE ||
         (::fstat(DescriptorFromHandle(claim), &st) == 0 && SameFile(st, looked));
}

// Whether `path` leads to the file `looked` at now.
bool LeadsTo(const char* path, const struct stat& looked) {
  struct stat st {};
  return ::lstat(path, &st) == 0 && SameFile(st, looked);
}

// A name beside `name`, in its directory, that this process makes up for the
// file it removes: ".telgen-deleting-<process>-<count>". False when the path
// would be too long.
bool AsideName(const char* name, char (&aside)[PATH_MAX]) {
  static std::atomic<unsigned long> made{0};
  const char* slash = std::strrchr(name, '/');
  const int directory = slash == nullptr ? 0 : static_cast<int>(slash - name + 1);
  const int length = std::snprintf(aside, sizeof aside, "%.*s.telgen-deleting-%ld-%lu", directory,
                                   name, static_cast<long>(::getpid()), ++made);
  return length > 0 && static_cast<std::size_t>(length) < sizeof aside;
}

enum class Removal : std::uint8_t { Removed, Refused, Other, Unsupported };

// Removes the file that `name` leads to only if it is the one looked at. The
// file is first moved aside, under a name of this process's own, which no
// other program puts a file under: what is then looked at and removed is the
// file moved, whatever is put under `name` meanwhile. Another program's file
// goes back under its name, or stays aside where the name is taken again by
// then: moved, never lost. Unsupported where the file system cannot rename
// without replacing or give the file another name there.
Removal RemoveIfStill(const struct stat& looked, const char* name, int& error) {
  char aside[PATH_MAX];
  if (!AsideName(name, aside)) return Removal::Unsupported;
  if (::renameat2(AT_FDCWD, name, AT_FDCWD, aside, RENAME_NOREPLACE) != 0) {
    error = errno;
    if (error == EINVAL || error == ENOSYS || error == EEXIST) return Removal::Unsupported;
    // Gone from under the name, or, where it is still there, a directory
    // that takes no new name (as /proc's do).
    if (error == ENOENT) return LeadsTo(name, looked) ? Removal::Unsupported : Removal::Other;
    return Removal::Refused;
  }
  if (!LeadsTo(aside, looked)) {
    ::renameat2(AT_FDCWD, aside, AT_FDCWD, name, RENAME_NOREPLACE);
    return Removal::Other;
  }
  if (::unlink(aside) != 0) {
    error = errno;
    ::renameat2(AT_FDCWD, aside, AT_FDCWD, name, RENAME_NOREPLACE);
    return Removal::Refused;
  }
  return Removal::Removed;
}

}  // namespace

// Removes the name as Windows does: a symbolic link itself, never a
// directory or a device, not a file that grants write to nobody (read-only),
// and not while a handle holds the file without sharing deletion, which an
// opening for DELETE that shares everything finds out. Windows deletes the
// file its handle holds; here only a name can be removed, so the file that
// the checks looked at must be the one the claim holds and the one the name
// still leads to when it goes. Where another program has put another file
// there meanwhile, nothing is removed (ERROR_SHARING_VIOLATION). The file is
// looked at once it is moved aside, so the name's file cannot change between
// that look and the removal: only a program that seeks out the aside name
// itself could, and on a file system that cannot move it aside the look and
// the removal are by the name, with the instant between them open.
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
  int error = 0;
  Removal removal = ClaimHolds(st, claim) ? RemoveIfStill(st, name, error) : Removal::Other;
  if (removal == Removal::Unsupported) {
    // The look and the removal by name, with the instant between them open.
    if (!LeadsTo(name, st)) {
      removal = Removal::Other;
    } else if (::unlink(name) == 0) {
      removal = Removal::Removed;
    } else {
      error = errno;
      removal = Removal::Refused;
    }
  }
  if (claim != INVALID_HANDLE_VALUE) CloseHandle(claim);
  if (removal == Removal::Other) return Fail(ERROR_SHARING_VIOLATION);
  if (removal == Removal::Refused) return Fail(Win32ErrorFromErrno(error));
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

}  // namespace win32::posix
