// Windows' share modes over POSIX. An opening is refused when it asks for an
// access of a class (read, write, delete) that an open handle of the file does
// not share, or does not share a class that an open handle has. Handles whose
// rights are of no class take no part.
//
// Each open file description marks what it has and what it denies with
// byte-range locks far past any data: every process sees them, and they go
// with the description's last close. A new opening places its own marks
// first and then looks for the others' marks, so two openings that race can
// at worst both be refused, never both admitted.
//
// Other programs' record locks are no handles: an opening that shares
// reading or writing is not refused for them, as Windows would not refuse it,
// but one that shares nothing is, since the file is plainly in use.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <iterator>

#include "platform/posix/posix.h"

namespace win32::posix {
namespace {

// One mark for each class a description has, one for each it denies. Their
// order fixes their offsets, on which every telgen process that opens a file
// must agree: it does not change, and a new mark goes last.
enum Mark : off_t {
  kHasRead,
  kHasWrite,
  kDeniesRead,
  kDeniesWrite,
  kHasDelete,
  kDeniesDelete,
  kMarkNone
};
constexpr DWORD kShareClasses[] = {FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_DELETE};
constexpr Mark kHas[] = {kHasRead, kHasWrite, kHasDelete};
constexpr Mark kDenies[] = {kDeniesRead, kDeniesWrite, kDeniesDelete};

constexpr Mark Has(std::size_t c) {
  return kHas[c];
}
constexpr Mark Denies(std::size_t c) {
  return kDenies[c];
}

constexpr off_t kMarkBase = off_t{1} << 60;
// Descriptions with read access mark with a shared lock on a mark's first
// byte. Those without it can only take exclusive locks, so each needs a byte
// of its own: one of the others, picked at random, a few tries at most.
constexpr off_t kMarkSlots = 1 << 16;
constexpr int kTries = 4;

constexpr off_t MarkStart(Mark mark) {
  return kMarkBase + mark * kMarkSlots;
}

enum class Placed {
  Yes,
  Unsupported,  // the file system keeps no such locks
  Covered,      // another program's lock lies over the mark
  Crowded,      // every byte tried is another description's mark
};

// Whether `lock`, one that F_OFD_GETLK reported, is a mark in the range of
// marks at `start`: every mark is one byte, and no two of one description
// touch, so the system never merges them.
bool IsMark(const struct flock& lock, off_t start) {
  return lock.l_len == 1 && lock.l_start >= start && lock.l_start < start + kMarkSlots;
}

// The lock another description holds over [start, start + length), as
// F_OFD_GETLK reports one; false when there is none or it cannot be asked.
bool Conflicting(int fd, off_t start, off_t length, struct flock& lock) {
  lock = {};
  lock.l_type = F_WRLCK;  // conflicts with any lock another description holds
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

// A byte of the mark's range, different for each call and for each process
// (`process`, the caller's id, taken once an opening).
off_t RandomSlot(pid_t process) {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t x =
      counter.fetch_add(1, std::memory_order_relaxed) + (static_cast<std::uint64_t>(process) << 32);
  x ^= x >> 33;  // a finaliser that spreads neighbouring inputs over all bits
  x *= 0xFF51AFD7ED558CCDu;
  x ^= x >> 33;
  return 1 + static_cast<off_t>(x % static_cast<std::uint64_t>(kMarkSlots - 1));
}

Placed PlaceMark(int fd, Mark mark, bool readable, pid_t process) {
  for (int attempt = 0; attempt < kTries; ++attempt) {
    struct flock lock {};
    lock.l_type = readable ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = MarkStart(mark) + (readable ? 0 : RandomSlot(process));
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return Placed::Yes;
    if (errno != EAGAIN && errno != EACCES) return Placed::Unsupported;
    if (readable) return Placed::Covered;  // no mark takes the shared byte exclusively
    struct flock holder {};
    if (!Conflicting(fd, lock.l_start, 1, holder) || !IsMark(holder, MarkStart(mark))) {
      return Placed::Covered;
    }
  }
  return Placed::Crowded;
}

// Whether another description holds the mark. A lock of another program
// over the range tells nothing about the marks beneath it.
bool OthersHold(int fd, Mark mark) {
  struct flock lock {};
  return Conflicting(fd, MarkStart(mark), kMarkSlots, lock) && IsMark(lock, MarkStart(mark));
}

}  // namespace

DWORD ClaimShareAccess(int fd, bool readable, DWORD classes, DWORD shareMode) {
  // Only the marks of a description without read access take slots.
  const pid_t process = readable ? 0 : ::getpid();
  const auto place = [&](Mark mark) {
    switch (PlaceMark(fd, mark, readable, process)) {
      case Placed::Yes:
      case Placed::Covered:
        return ERROR_SUCCESS;
      case Placed::Unsupported:
        return ERROR_NOT_SUPPORTED;
      case Placed::Crowded:
        break;
    }
    return ERROR_SHARING_BUFFER_EXCEEDED;
  };
  for (std::size_t c = 0; c < std::size(kShareClasses); ++c) {
    const bool has = (classes & kShareClasses[c]) != 0;
    const bool denies = (shareMode & kShareClasses[c]) == 0;
    for (const Mark mark : {has ? Has(c) : kMarkNone, denies ? Denies(c) : kMarkNone}) {
      if (mark == kMarkNone) continue;
      const DWORD placed = place(mark);
      if (placed == ERROR_NOT_SUPPORTED) return ERROR_SUCCESS;  // the whole-file lock decides alone
      if (placed != ERROR_SUCCESS) return placed;
    }
  }
  if (shareMode == 0) {
    // Any lock of another description: a handle's mark or a program's lock.
    struct flock lock {};
    return Conflicting(fd, 0, 0, lock) ? ERROR_SHARING_VIOLATION : ERROR_SUCCESS;
  }
  for (std::size_t c = 0; c < std::size(kShareClasses); ++c) {
    const bool has = (classes & kShareClasses[c]) != 0;
    const bool denies = (shareMode & kShareClasses[c]) == 0;
    if ((has && OthersHold(fd, Denies(c))) || (denies && OthersHold(fd, Has(c)))) {
      return ERROR_SHARING_VIOLATION;
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace win32::posix
