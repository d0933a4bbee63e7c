// CreateFileA over POSIX: the names Windows refuses, the opening or making
// of the file, and the checks it passes before it becomes a handle.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/file_request.h"
#include "platform/posix/posix.h"
#include "platform/posix/retry.h"

namespace win32::posix {
namespace {

// Characters that no Windows file name may hold.
bool HasReservedCharacter(const char* name) {
  for (; *name != '\0'; ++name) {
    const auto c = static_cast<unsigned char>(*name);
    if (c < 32 || std::strchr("\"*<>?|", c) != nullptr) return true;
  }
  return false;
}

int OpenRetrying(const char* name, int flags, mode_t mode = 0) {
  return RetryAfterSignal([&] { return ::open(name, flags, mode); });
}

// The directory that would hold `name`, into `directory`; false when the
// path is too long to say.
bool ParentDirectory(const char* name, char (&directory)[PATH_MAX]) {
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) {
    std::strcpy(directory, ".");
    return true;
  }
  const auto length = static_cast<std::size_t>(slash - name);
  if (length >= sizeof directory) return false;
  std::memcpy(directory, name, length);
  directory[length] = '\0';
  if (length == 0) std::strcpy(directory, "/");
  return true;
}

// Whether the directory that would hold `name` is there. A directory that
// was removed while it is the current one counts as missing.
bool DirectoryPresent(const char* name) {
  char directory[PATH_MAX];
  struct stat st {};
  return ParentDirectory(name, directory) && ::stat(directory, &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_nlink > 0;
}

}  // namespace

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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

// Why a name cannot be opened as Windows reads it, or ERROR_SUCCESS: a
// reserved character, a device name of Windows (platform/file_request.h), or
// a separator at the end. That names a directory: a file there, or one the
// call would create, makes the name invalid; a missing one is not found; a
// directory is opened as a directory, and CREATE_NEW finds it there (the
// kernel would refuse O_EXCL over it as a directory).
DWORD NameError(const char* name, DWORD disposition) {
  if (HasReservedCharacter(name) || NamesADosDevice(name)) return ERROR_INVALID_NAME;
  std::size_t length = std::strlen(name);
  if (length == 0 || name[length - 1] != '/') return ERROR_SUCCESS;
  while (length > 0 && name[length - 1] == '/') --length;
  char base[PATH_MAX];
  if (length == 0 || length >= sizeof base) return ERROR_SUCCESS;  // the root, or too long
  std::memcpy(base, name, length);
  base[length] = '\0';
  struct stat st {};
  if (::stat(base, &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return ERROR_INVALID_NAME;
    return disposition == CREATE_NEW ? ERROR_FILE_EXISTS : ERROR_SUCCESS;
  }
  if (errno != ENOENT) return ERROR_SUCCESS;  // the opening reports it
  if (!DirectoryPresent(base)) return ERROR_PATH_NOT_FOUND;
  return MayCreate(disposition) ? ERROR_INVALID_NAME : ERROR_FILE_NOT_FOUND;
}

namespace {

// A descriptor and how the call came by it.
struct Opened {
  int fd = -1;
  int flags = 0;         // those it was opened with
  bool existed = false;  // opened through a name that was there
  bool made = false;     // the opening made the file, where it is still empty
  int error = 0;         // errno when fd < 0
};

// A new file without a name, in the directory that would hold `name`, open
// for writing (which linking it needs) and for reading where asked; its fd
// is -1 where the file system or the kernel cannot make one. It is opened
// blocking: an opening of a directory waits for no writer.
Opened MakeNameless(const char* name, int flags, mode_t mode) {
  Opened opened{.made = true};
  char directory[PATH_MAX];
  if (!ParentDirectory(name, directory)) return opened;
  const int access = (flags & O_ACCMODE) == O_WRONLY ? O_WRONLY : O_RDWR;
  opened.flags = (flags & ~(O_ACCMODE | O_NONBLOCK)) | access | O_TMPFILE;
  opened.fd = OpenRetrying(directory, opened.flags, mode);
  return opened;
}

enum class Linked {
  Yes,
  NameTaken,  // the name is there
  Unable,     // no link can be made: the file stays nameless
  Elsewhere,  // the name was made but leads to another file
};

constexpr decltype(statfs::f_type) kProcSuperMagic = 0x9fa0;  // <linux/magic.h>

// Gives the nameless file at `fd` (`file`, as fstat saw it) the name, which
// must still be free. The descriptor itself is linked where the kernel lets
// the process (CAP_DAC_READ_SEARCH, or a kernel that lets anyone link a file
// it opened); elsewhere the link goes through the descriptor's entry in
// /proc/self/fd, trusted only as far as it is checked: the directory must be
// on the kernel's proc file system, which no user can plant entries in, and
// its entry must lead to this very file, which no other path reaches while
// it has no name. That holds against a /proc that is a plain directory, a
// file system mounted over it, or another process's entries. Once linked,
// the name must lead to the file: where something else was moved onto it
// (or mounted over the entry) meanwhile, the opening has no file of its name.
Linked LinkName(int fd, const struct stat& file, const char* name) {
  int linked = ::linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH);
  if (linked != 0 && errno != EEXIST) {
    const int entries = ::openat(AT_FDCWD, "/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (entries < 0) return Linked::Unable;
    char entry[16];
    std::snprintf(entry, sizeof entry, "%d", fd);
    struct statfs system {};
    struct stat there {};
    const bool trusted = ::fstatfs(entries, &system) == 0 && system.f_type == kProcSuperMagic &&
                         ::fstatat(entries, entry, &there, 0) == 0 && SameFile(there, file);
    linked = trusted ? ::linkat(entries, entry, AT_FDCWD, name, AT_SYMLINK_FOLLOW) : -1;
    const int error = errno;
    ::close(entries);
    if (!trusted) return Linked::Unable;
    errno = error;
  }
  if (linked != 0) return errno == EEXIST ? Linked::NameTaken : Linked::Unable;
  struct stat named {};
  return ::lstat(name, &named) == 0 && SameFile(named, file) ? Linked::Yes : Linked::Elsewhere;
}

// The file that the name leads to, made where it is missing. O_CREAT, as a
// shell's redirection has it, lets the kernel's protections of sticky
// directories (fs.protected_regular, protected_fifos) apply. A file that it
// makes is visible at once and has the mode the umask allows.
Opened OpenNamed(const char* name, int flags, DWORD disposition, mode_t mode) {
  Opened opened;
  opened.flags = MayCreate(disposition) ? flags | O_CREAT : flags;
  opened.fd = OpenRetrying(name, opened.flags, mode);
  opened.existed = opened.fd >= 0;
  if (opened.fd < 0) opened.error = errno;
  return opened;
}

// The descriptor's access mode for a request: reading where the handle reads,
// and where it has no data rights at all (a handle of the delete class still
// holds its marks, which needs an open descriptor); writing where it changes
// data, and for CREATE_ALWAYS, which empties an existing file whatever the
// handle's rights. The limits say what the handle may not do, so that the
// services refuse it, a transfer of 0 bytes included, before any call.
struct Access {
  bool readable;
  bool writable;
  unsigned limits;  // HandleLimit
};

Access AccessFor(const FileRequest& request, DWORD disposition) {
  Access access{};
  access.readable = request.reads() || !request.changesData();
  access.writable = request.changesData() || disposition == CREATE_ALWAYS;
  access.limits = (request.reads() ? 0u : kNoRead) | (request.changesData() ? 0u : kNoWrite) |
                  (request.appendsOnly() ? kNoCut : 0u);
  return access;
}

// The checks an opened file must pass before it becomes a handle, with what
// fstat saw in `st`; the first refusal's code, or ERROR_SUCCESS.
DWORD Admit(int fd, const Opened& opened, const FileRequest& request, const Access& access,
            DWORD disposition, struct stat& st) {
  st = {};
  if (::fstat(fd, &st) != 0) return Win32ErrorFromErrno(errno);
  // A directory is opened only where the caller asked for directories too,
  // and is never emptied.
  if (S_ISDIR(st.st_mode) && !request.directories) return ERROR_ACCESS_DENIED;
  if (S_ISDIR(st.st_mode) && Empties(disposition)) {
    return ERROR_FILE_EXISTS;
  }
  const bool file = S_ISREG(st.st_mode);
  // A file that holds bytes was not made by this opening, whatever the way.
  const bool made = opened.made && st.st_size == 0;
  // A file that grants write to nobody is read-only, even to a privileged
  // user; one that this opening made has the mode the umask gave it and is
  // written all the same, as a shell's redirection writes it.
  if (access.writable && !made && file && (st.st_mode & 0222) == 0) {
    return ERROR_ACCESS_DENIED;
  }
  // Sharing is a property of files; a device or a FIFO is not locked, so that
  // one holder of /dev/null does not shut out every other. An opening whose
  // rights are of no class of the sharing rules takes no part, as on Windows.
  if (file && request.classes != 0) {
    // The whole-file lock keeps programs that know only flock(2) out of a
    // file opened without sharing; the share modes themselves are compared
    // by ClaimShareAccess.
    const int lock = (request.share == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB;
    const int locked = RetryAfterSignal([&] { return ::flock(fd, lock); });
    if (locked != 0)
      return errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : Win32ErrorFromErrno(errno);
    const DWORD shared = ClaimShareAccess(fd, access.readable, request.classes, request.share);
    if (shared != ERROR_SUCCESS) return shared;
  }
  // The file status flags are those of the opening, which F_SETFL keeps but
  // for O_NONBLOCK.
  if ((opened.flags & O_NONBLOCK) != 0 && ::fcntl(fd, F_SETFL, opened.flags & ~O_NONBLOCK) != 0) {
    return Win32ErrorFromErrno(errno);
  }
  // Emptying comes last, once the lock is ours: a refused opener truncates
  // nothing. CREATE_ALWAYS replaces the file's read-only attribute as well,
  // first, since a mode can be put back and emptied bytes cannot.
  if (Empties(disposition) && !made && file) {
    const bool fixes = disposition == CREATE_ALWAYS && request.readOnly;
    if (fixes && ::fchmod(fd, st.st_mode & 07555) != 0) return Win32ErrorFromErrno(errno);
    if (RetryAfterSignal([&] { return ::ftruncate(fd, 0); }) != 0) {
      const int error = errno;
      if (fixes) (void)::fchmod(fd, st.st_mode & 07777);
      return Win32ErrorFromErrno(error);
    }
  }
  // The caller's word on the order of its transfers changes no result: the
  // cache may ignore it, and so does a FIFO or a device.
  if (file && request.pattern != AccessPattern::Normal) {
    (void)::posix_fadvise(
        fd, 0, 0,
        request.pattern == AccessPattern::Sequential ? POSIX_FADV_SEQUENTIAL : POSIX_FADV_RANDOM);
  }
  return ERROR_SUCCESS;
}

// A descriptor that passed Admit, or the code of the refusal.
struct Admitted {
  int fd = -1;
  bool existed = false;  // the name was there
  DWORD error = ERROR_SUCCESS;
  mode_t mode = 0;  // of the file, as Admit's fstat saw it
};

// An opening through the name, admitted. A refusal closes what was opened
// and removes nothing: a file that was there is as it was, and one that the
// call made under its name stays, empty, since the name may lead to another
// file by now. A directory, which no opening for writing can have, is opened
// again for no data where the caller asked for directories.
Admitted AdmitNamed(const char* name, Opened opened, const FileRequest& request,
                    const Access& access, DWORD disposition) {
  if (opened.fd < 0 && opened.error == EISDIR && request.directories) {
    // One that would replace or empty it finds it there, as under Wine.
    if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS) {
      return {-1, false, ERROR_FILE_EXISTS};
    }
    opened.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
    opened.fd = OpenRetrying(name, opened.flags);
    opened.existed = opened.fd >= 0;
    opened.made = false;
    if (opened.fd < 0) opened.error = errno;
  }
  if (opened.fd < 0) {
    return {-1, false,
            opened.error == ENOENT ? MissingEntryError(name, MayCreate(disposition))
                                   : Win32ErrorFromErrno(opened.error)};
  }
  struct stat st {};
  const DWORD refusal = Admit(opened.fd, opened, request, access, disposition, st);
  if (refusal != ERROR_SUCCESS) {
    ::close(opened.fd);
    return {-1, false, refusal};
  }
  return {opened.fd, opened.existed, ERROR_SUCCESS, st.st_mode};
}

// How often a name that comes and goes is looked at again before the
// opening gives up on it.
constexpr int kNameLooks = 4;

// A file that the call makes is made without a name, admitted (its mode, its
// sharing marks, its lock) and only then linked to the name: no other opener
// meets it before it is ready, and a refusal leaves nothing behind. If the
// name has appeared meanwhile, the call looks at it again: a name that is
// there is opened, and one that has gone again is made without a name once
// more, never under the name, a few times at most. Where no nameless file
// can be had (a file system without O_TMPFILE, no link of the descriptor and
// no kernel's /proc to link through), the file is made under its name at
// once; so is the target of a symbolic link to nothing. Either way a file
// that this opening made is written whatever mode the umask gave it.
Admitted OpenAdmitted(const char* name, int flags, const FileRequest& request, const Access& access,
                      DWORD disposition) {
  const mode_t mode = request.readOnly ? 0444 : 0666;
  if (!MayCreate(disposition)) {
    return AdmitNamed(name, OpenNamed(name, flags, disposition, mode), request, access,
                      disposition);
  }
  bool nameless = true;  // until the file system or the kernel says otherwise
  for (int look = 0; look < kNameLooks; ++look) {
    // The look only picks the way: each way is right if the name comes or
    // goes after it.
    struct stat st {};
    if (::lstat(name, &st) == 0) {
      if (disposition == CREATE_NEW) return {-1, false, ERROR_FILE_EXISTS};
      const bool toNothing = S_ISLNK(st.st_mode) && ::stat(name, &st) != 0 && errno == ENOENT;
      Opened opened = OpenNamed(name, flags, disposition, mode);
      opened.made = toNothing;
      return AdmitNamed(name, opened, request, access, disposition);
    }
    if (nameless) {
      const Opened made = MakeNameless(name, flags, mode);
      const int fd = made.fd;
      nameless = fd >= 0;
      if (nameless) {
        struct stat file {};
        const DWORD refusal = Admit(fd, made, request, access, disposition, file);
        const Linked linked = refusal == ERROR_SUCCESS ? LinkName(fd, file, name) : Linked::Unable;
        if (linked == Linked::Yes) return {fd, false, ERROR_SUCCESS, file.st_mode};
        ::close(fd);
        if (refusal != ERROR_SUCCESS) return {-1, false, refusal};
        if (linked == Linked::Elsewhere) return {-1, false, ERROR_SHARING_VIOLATION};
        if (linked == Linked::NameTaken) continue;
        nameless = false;
      }
    }
    Opened opened{.flags = flags | O_CREAT | O_EXCL, .made = true};
    opened.fd = OpenRetrying(name, opened.flags, mode);
    if (opened.fd < 0 && errno == EEXIST) continue;
    opened.error = opened.fd < 0 ? errno : 0;
    return AdmitNamed(name, opened, request, access, disposition);
  }
  return {-1, false, ERROR_SHARING_VIOLATION};
}

}  // namespace

HANDLE CreateFileA(LPCSTR name, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const FileRequest request =
      MakeFileRequest(desiredAccess, shareMode, disposition, flagsAndAttributes,
                      security != nullptr, templateFile != nullptr);
  if (request.error != ERROR_SUCCESS) {
    SetLastError(request.error);
    return INVALID_HANDLE_VALUE;
  }
  if (const DWORD error = NameError(name, disposition); error != ERROR_SUCCESS) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  QuietWriteSignals();
  // O_NONBLOCK: opening a FIFO that has no reader fails at once instead of
  // waiting for one. Admit clears it again where the opening set it.
  const Access access = AccessFor(request, disposition);
  const int mode = access.readable && access.writable ? O_RDWR
                   : access.writable                  ? O_WRONLY
                                                      : O_RDONLY;
  const int flags = mode | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                    (request.appendsOnly() ? O_APPEND : 0) | (request.writesThrough ? O_DSYNC : 0);

  const Admitted admitted = OpenAdmitted(name, flags, request, access, disposition);
  if (admitted.fd < 0) {
    SetLastError(admitted.error);
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(OpenedError(disposition, admitted.existed));
  return HandleOfOpened(admitted.fd, access.limits, admitted.mode);
}

}  // namespace win32::posix
