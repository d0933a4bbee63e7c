// The file services over POSIX descriptors, with the Win32 behaviour the run
// time relies on.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <type_traits>

#include "platform/file_request.h"
#include "platform/posix/posix.h"
#include "platform/posix/retry.h"
#include "platform/readable.h"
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
// replaced: a handler that the host program installed stays. Asked before
// every write; after the first time, one load. Two threads that both come
// first do the same thing twice, which changes nothing.
std::atomic<bool> writeSignalsQuiet{false};
void QuietWriteSignals() {
  if (writeSignalsQuiet.load(std::memory_order_acquire)) [[likely]] {
    return;
  }
  for (const int number : {SIGPIPE, SIGXFSZ}) {
    struct sigaction current {};
    if (::sigaction(number, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0 &&
        current.sa_handler == SIG_DFL) {
      std::signal(number, SIG_IGN);
    }
  }
  writeSignalsQuiet.store(true, std::memory_order_release);
}

int OpenRetrying(const char* name, int flags, mode_t mode = 0) {
  return RetryAfterSignal([&] { return ::open(name, flags, mode); });
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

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

bool MayCreate(DWORD disposition) {
  return disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING;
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

// A descriptor and how the call came by it.
struct Opened {
  int fd = -1;
  bool existed = false;  // opened through a name that was there
  bool made = false;     // the opening made the file, where it is still empty
  int error = 0;         // errno when fd < 0
};

// A new file without a name, in the directory that would hold `name`, open
// for writing (which linking it needs) and for reading where asked; -1 where
// the file system or the kernel cannot make one.
int MakeNameless(const char* name, int flags, mode_t mode) {
  char directory[PATH_MAX];
  if (!ParentDirectory(name, directory)) return -1;
  const int access = (flags & O_ACCMODE) == O_WRONLY ? O_WRONLY : O_RDWR;
  return OpenRetrying(directory, (flags & ~O_ACCMODE) | access | O_TMPFILE, mode);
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
  opened.fd = OpenRetrying(name, MayCreate(disposition) ? flags | O_CREAT : flags, mode);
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
  if (S_ISDIR(st.st_mode) && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING)) {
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
  const int status = ::fcntl(fd, F_GETFL);
  if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    return Win32ErrorFromErrno(errno);
  }
  // Emptying comes last, once the lock is ours: a refused opener truncates
  // nothing. CREATE_ALWAYS replaces the file's read-only attribute as well,
  // first, since a mode can be put back and emptied bytes cannot.
  const bool truncates = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  if (truncates && !made && file) {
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
    opened.fd = OpenRetrying(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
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
  return {opened.fd, opened.existed, ERROR_SUCCESS};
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
      const int fd = MakeNameless(name, flags, mode);
      nameless = fd >= 0;
      if (nameless) {
        struct stat file {};
        const DWORD refusal =
            Admit(fd, Opened{.fd = fd, .made = true}, request, access, disposition, file);
        const Linked linked = refusal == ERROR_SUCCESS ? LinkName(fd, file, name) : Linked::Unable;
        if (linked == Linked::Yes) return {fd, false, ERROR_SUCCESS};
        ::close(fd);
        if (refusal != ERROR_SUCCESS) return {-1, false, refusal};
        if (linked == Linked::Elsewhere) return {-1, false, ERROR_SHARING_VIOLATION};
        if (linked == Linked::NameTaken) continue;
        nameless = false;
      }
    }
    Opened opened{.made = true};
    opened.fd = OpenRetrying(name, flags | O_CREAT | O_EXCL, mode);
    if (opened.fd < 0 && errno == EEXIST) continue;
    opened.error = opened.fd < 0 ? errno : 0;
    return AdmitNamed(name, opened, request, access, disposition);
  }
  return {-1, false, ERROR_SHARING_VIOLATION};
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

}  // namespace

constexpr std::uintptr_t kHandleStep = 64;  // room for the limits, each a multiple of 4

HANDLE HandleFromDescriptor(int fd, unsigned limits) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) limits |= kAsksForBuffers;
  return reinterpret_cast<HANDLE>((static_cast<std::uintptr_t>(fd) + 1) * kHandleStep +
                                  std::uintptr_t{limits} * 4);
}

int DescriptorFromHandle(HANDLE handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  // Below kHandleStep the quotient less one wraps round, far above INT_MAX.
  if (value % 4 != 0 || value / kHandleStep - 1 > static_cast<std::uintptr_t>(INT_MAX)) {
    return -1;
  }
  return static_cast<int>(value / kHandleStep - 1);
}

unsigned LimitsOfHandle(HANDLE handle) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(handle) % kHandleStep / 4);
}

namespace {

// The descriptor of a handle that may write and needs no buffer asked about,
// or -1: the bits below the descriptor's, which say all three, are one test.
int WritingDescriptor(HANDLE handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  if ((value & (3 | std::uintptr_t{kNoWrite | kAsksForBuffers} * 4)) != 0) return -1;
  return DescriptorFromHandle(handle);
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
  // waiting for one. Admit clears it again.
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
  const bool reportsExisting = disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS;
  SetLastError(admitted.existed && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return HandleFromDescriptor(admitted.fd, access.limits);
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
  if ((status & O_ACCMODE) == O_RDONLY || (LimitsOfHandle(file) & (kNoWrite | kNoCut)) != 0) {
    return Fail(ERROR_ACCESS_DENIED);
  }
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

BOOL CloseHandle(HANDLE object) {
  const int fd = DescriptorFromHandle(object);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  // Linux releases the descriptor even when close reports an interruption.
  if (::close(fd) != 0 && errno != EINTR) return Fail(Win32ErrorFromErrno(errno));
  return TRUE;
}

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
