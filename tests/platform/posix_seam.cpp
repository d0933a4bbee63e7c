/*
 * Stands between the program and a set of system calls, so that a test can make chosen calls fail,
 * run a step just before one, or move fewer bytes than asked. Wrapped calls pass through Refuses,
 * which counts them and holds them against the armed entries; a refused call gets its errno there,
 * and one that goes through reaches its __real_ function. Arm installs the entries and Reset takes
 * them away and zeroes the counts. Notes of open flags, the last lock range and the last advice
 * are kept beside the counts for the test to read afterwards.
 */
#include "platform/posix_seam.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <initializer_list>
#include <vector>

extern "C" {
// Each entry of the list declares a pair: under the linker's --wrap option, calls to a symbol land
// in its __wrap_ function, and __real_ names the original.
#define TELGEN_SEAM_SYMBOL(call, symbol, result, parameters) \
  result __real_##symbol parameters;                         \
  result __wrap_##symbol parameters;
#include "platform/posix_seam.def"
}

namespace telgen::testing::seam {
namespace {

// One armed entry with its own count of matching calls, so entries for the same call reach their
// nth match independently.
struct ArmedFailure {
  Failure failure;
  unsigned long matched = 0;
};
std::vector<ArmedFailure> armed;
bool active = false;
// Indexed by the value of Call and atomic, as wrapped calls may come from several threads at once.
std::atomic<unsigned long> calls[kCalls];
constexpr std::size_t kKeptFlags = 16;
int openFlags[kKeptFlags];

// The start and length of the last lock asked for. Reset leaves it alone, so it may date from
// before the latest Arm.
LockRange lastLock{};
int lastAdvice = -1;

// A negative fd or command in the entry matches whatever the call has. Calls that work on paths
// pass -1 as their fd, so an entry that names a descriptor never matches them.
bool Matches(const Failure& failure, Call call, int fd, int command) {
  return failure.call == call && (failure.fd < 0 || failure.fd == fd) &&
         (failure.command < 0 || failure.command == command);
}

// Counts the call and tells whether it is to fail, with errno set. An armed
// step runs first, while the seam is idle: its own calls are neither counted
// nor failed.
bool Refuses(Call call, int fd, int command = -1) {
  // This total goes up even while the seam is idle; an entry's own matched count moves only while
  // it is active.
  calls[static_cast<std::size_t>(call)].fetch_add(1, std::memory_order_relaxed);
  if (!active) return false;
  bool refused = false;
  for (ArmedFailure& entry : armed) {
    const Failure& f = entry.failure;
    if (!Matches(f, call, fd, command)) continue;
    const unsigned long n = ++entry.matched;
    // Without onward, an entry acts on its nth match alone; with it, on that one and those after
    // it.
    if (n < f.nth || (n > f.nth && !f.onward)) continue;
    // The step runs once, at the nth match, even for an entry that goes on failing later ones.
    if (n == f.nth && f.step) {
      active = false;
      f.step();
      active = true;
    }
    // An entry with error 0 only runs its step or caps bytes. Once one entry has refused the call,
    // the later ones still count it and run their steps, but the first one's error stands.
    if (f.error == 0 || refused) continue;
    // Lets every so many calls through, counted from the nth. With nth 2, every 3 and onward set,
    // matches 2 and 3 fail, 4 goes through, 5 and 6 fail, and 7 goes through.
    if (f.every != 0 && (n - f.nth + 1) % f.every == 0) continue;
    errno = f.error;
    refused = true;
  }
  return refused;
}

// The bytes that a read or write which goes through may move.
std::size_t Allowed(Call call, int fd, std::size_t count) {
  if (!active) return count;
  for (const ArmedFailure& entry : armed) {
    const Failure& f = entry.failure;
    // The cap holds for every matching call, whatever nth says, and the smallest one wins: a count
    // of 64 under caps of 100 and 10 becomes 10.
    if (f.most != 0 && Matches(f, call, fd, -1) && count > f.most) count = f.most;
  }
  return count;
}

// fcntl's third argument by its command: none, an int or a pointer.
template <typename Real>
int Fcntl(Real real, int fd, int command, va_list arguments) {
  if (command == F_OFD_SETLK || command == F_SETLK) {
    // Reads the lock through a copy, because taking it from arguments itself would use up the
    // value that the switch below still has to pass on. The range is noted before Refuses, so a
    // refused lock shows too.
    va_list copy;
    va_copy(copy, arguments);
    const auto* lock = va_arg(copy, const struct flock*);
    va_end(copy);
    if (lock != nullptr) lastLock = {lock->l_start, lock->l_len};
  }
  if (Refuses(Call::Fcntl, fd, command)) return -1;
  // A va_list must be read with the type the caller passed, and not at all where nothing was
  // passed, so a command that takes an int has to be listed here; unlisted ones are read as
  // pointers.
  switch (command) {
    case F_GETFD:
    case F_GETFL:
    case F_GETOWN:
    case F_GETSIG:
    case F_GETLEASE:
    case F_GETPIPE_SZ:
      return real(fd, command);
    case F_SETFD:
    case F_SETFL:
    case F_DUPFD:
    case F_DUPFD_CLOEXEC:
    case F_SETOWN:
    case F_SETSIG:
    case F_SETLEASE:
    case F_NOTIFY:
    case F_SETPIPE_SZ:
      return real(fd, command, va_arg(arguments, int));
    default:
      return real(fd, command, va_arg(arguments, void*));
  }
}

}  // namespace

void Arm(std::initializer_list<Failure> failures) {
  // Clears the counts first, so nth and Calls both start from this Arm; active is set last, once
  // the entries are in place.
  Reset();
  for (const Failure& failure : failures) armed.push_back({failure});
  active = true;
}

void Reset() {
  active = false;
  lastAdvice = -1;
  armed.clear();
  for (auto& count : calls) count.store(0);
}

unsigned long Calls(Call call) {
  return calls[static_cast<std::size_t>(call)].load();
}

LockRange LastLockAsked() {
  return lastLock;
}

int LastAdvice() {
  return lastAdvice;
}

// Notes the advice of a posix_fadvise that goes through; a failed one
// answers with its errno, as posix_fadvise does.
template <typename Real, typename Offset>
int Fadvise(Real real, int fd, Offset offset, Offset length, int advice) {
  if (Refuses(Call::Fadvise, fd)) return errno;
  lastAdvice = advice;
  return real(fd, offset, length, advice);
}

std::vector<int> OpenFlags() {
  const std::size_t opened = Calls(Call::Open);
  // Gives the flags of the first 16 opens at most: 3 opens give 3 entries, 20 give 16. Slots left
  // from before a Reset lie beyond the count and stay out.
  return {openFlags, openFlags + (opened < kKeptFlags ? opened : kKeptFlags)};
}

// An open's flags are noted before the call is counted.
template <typename Real>
int Open(Real real, const char* path, int flags, va_list arguments) {
  // The count before this open is its slot: the first open since Reset writes slot 0. Refused
  // opens are noted as well.
  const unsigned long n = Calls(Call::Open);
  if (n < kKeptFlags) openFlags[n] = flags;
  const auto mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(arguments, mode_t) : mode_t{0};
  if (Refuses(Call::Open, -1)) return -1;
  return real(path, flags, mode);
}

}  // namespace telgen::testing::seam

using telgen::testing::seam::Allowed;
using telgen::testing::seam::Call;
using telgen::testing::seam::Refuses;

extern "C" {
// Variable arguments cannot be handed on as they are, so they travel as a va_list. The 64-bit name
// shares the body and the Call value, so a test need not know which of the two was linked.
int __wrap_open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int result = telgen::testing::seam::Open(__real_open, path, flags, arguments);
  va_end(arguments);
  return result;
}
int __wrap_open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const int result = telgen::testing::seam::Open(__real_open64, path, flags, arguments);
  va_end(arguments);
  return result;
}
int __wrap_ftruncate(int fd, off_t length) {
  return Refuses(Call::Ftruncate, fd) ? -1 : __real_ftruncate(fd, length);
}
int __wrap_ftruncate64(int fd, off_t length) {
  return Refuses(Call::Ftruncate, fd) ? -1 : __real_ftruncate64(fd, length);
}
int __wrap_fchmod(int fd, mode_t mode) {
  return Refuses(Call::Fchmod, fd) ? -1 : __real_fchmod(fd, mode);
}
int __wrap_fstat(int fd, void* st) {
  return Refuses(Call::Fstat, fd) ? -1 : __real_fstat(fd, st);
}
int __wrap_fstat64(int fd, void* st) {
  return Refuses(Call::Fstat, fd) ? -1 : __real_fstat64(fd, st);
}
int __wrap_flock(int fd, int operation) {
  return Refuses(Call::Flock, fd) ? -1 : __real_flock(fd, operation);
}
int __wrap_fcntl(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  const int result = telgen::testing::seam::Fcntl(__real_fcntl, fd, command, arguments);
  va_end(arguments);
  return result;
}
int __wrap_fcntl64(int fd, int command, ...) {
  va_list arguments;
  va_start(arguments, command);
  const int result = telgen::testing::seam::Fcntl(__real_fcntl64, fd, command, arguments);
  va_end(arguments);
  return result;
}
// Refuses decides first; only a read that goes through is cut to the allowed size, which the
// caller sees as an ordinary short read.
ssize_t __wrap_read(int fd, void* bytes, size_t count) {
  return Refuses(Call::Read, fd) ? -1 : __real_read(fd, bytes, Allowed(Call::Read, fd, count));
}
ssize_t __wrap_write(int fd, const void* bytes, size_t count) {
  return Refuses(Call::Write, fd) ? -1 : __real_write(fd, bytes, Allowed(Call::Write, fd, count));
}
int __wrap_linkat(int fromDirectory, const char* from, int toDirectory, const char* to, int flags) {
  return Refuses(Call::Linkat, -1) ? -1
                                   : __real_linkat(fromDirectory, from, toDirectory, to, flags);
}
int __wrap_lstat(const char* path, void* st) {
  return Refuses(Call::Lstat, -1) ? -1 : __real_lstat(path, st);
}
int __wrap_lstat64(const char* path, void* st) {
  return Refuses(Call::Lstat, -1) ? -1 : __real_lstat64(path, st);
}
int __wrap_posix_fadvise(int fd, off_t offset, off_t length, int advice) {
  return telgen::testing::seam::Fadvise(__real_posix_fadvise, fd, offset, length, advice);
}
int __wrap_posix_fadvise64(int fd, off64_t offset, off64_t length, int advice) {
  return telgen::testing::seam::Fadvise(__real_posix_fadvise64, fd, offset, length, advice);
}
off_t __wrap_lseek(int fd, off_t offset, int whence) {
  return Refuses(Call::Lseek, fd) ? -1 : __real_lseek(fd, offset, whence);
}
off64_t __wrap_lseek64(int fd, off64_t offset, int whence) {
  return Refuses(Call::Lseek, fd) ? -1 : __real_lseek64(fd, offset, whence);
}
int __wrap_renameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
                     unsigned flags) {
  return Refuses(Call::Rename, -1) ? -1
                                   : __real_renameat2(fromDirectory, from, toDirectory, to, flags);
}
int __wrap_unlink(const char* path) {
  return Refuses(Call::Unlink, -1) ? -1 : __real_unlink(path);
}
pid_t __wrap_getpid() {
  return Refuses(Call::Getpid, -1) ? -1 : __real_getpid();
}
int __wrap_close(int fd) {
  // A refused close still closes the descriptor, so the test does not leak it, and then reports
  // the failure. The error is kept aside because the real close may overwrite errno.
  if (!Refuses(Call::Close, fd)) return __real_close(fd);
  const int error = errno;
  __real_close(fd);
  errno = error;
  return -1;
}
ssize_t __wrap_process_vm_readv(pid_t pid, const iovec* local, unsigned long localCount,
                                const iovec* remote, unsigned long remoteCount,
                                unsigned long flags) {
  return Refuses(Call::ReadItself, -1)
             ? -1
             : __real_process_vm_readv(pid, local, localCount, remote, remoteCount, flags);
}
ssize_t __wrap_process_vm_writev(pid_t pid, const iovec* local, unsigned long localCount,
                                 const iovec* remote, unsigned long remoteCount,
                                 unsigned long flags) {
  return Refuses(Call::WriteItself, -1)
             ? -1
             : __real_process_vm_writev(pid, local, localCount, remote, remoteCount, flags);
}
}
