// Windows' share modes over POSIX. An opening is refused when it asks for an
// access that an open handle of the file does not share, or does not share an
// access that an open handle has. Handles that ask for neither reading nor
// writing take no part.
//
// Each open file description marks what it has and what it denies with
// byte-range locks far past any data: every process sees them, and they go
// with the description's last close. A new opening places its own marks
// first and then looks for the others' marks, so two openings that race can
// at worst both be refused, never both admitted.
#include <fcntl.h>

#include <cerrno>

#include "platform/posix/posix.h"

namespace win32::posix {
namespace {

enum Mark : off_t { kHasRead, kHasWrite, kDeniesRead, kDeniesWrite };

constexpr off_t kMarkBase = off_t{1} << 60;
// Descriptions without read access can only take exclusive locks, so each
// needs a byte of its own in the mark's range.
constexpr off_t kMarkSlots = 1 << 16;

constexpr off_t MarkStart(Mark mark) {
  return kMarkBase + mark * kMarkSlots;
}

// False when the file system keeps no such locks; the finer rule is then left
// to the whole-file lock.
bool PlaceMark(int fd, Mark mark, short type) {
  for (off_t slot = 0; slot < kMarkSlots; ++slot) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = MarkStart(mark) + slot;
    lock.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EAGAIN && errno != EACCES) return false;
  }
  return false;
}

bool OthersHold(int fd, Mark mark) {
  struct flock lock {};
  lock.l_type = F_WRLCK;  // conflicts with any lock another description holds
  lock.l_whence = SEEK_SET;
  lock.l_start = MarkStart(mark);
  lock.l_len = kMarkSlots;
  return ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
}

}  // namespace

bool ClaimShareAccess(int fd, DWORD desiredAccess, DWORD shareMode) {
  const bool read = (desiredAccess & GENERIC_READ) != 0;
  const bool write = (desiredAccess & GENERIC_WRITE) != 0;
  if (!read && !write) return true;
  const bool sharesRead = (shareMode & FILE_SHARE_READ) != 0;
  const bool sharesWrite = (shareMode & FILE_SHARE_WRITE) != 0;

  const short type = read ? F_RDLCK : F_WRLCK;
  const bool marked = (!read || PlaceMark(fd, kHasRead, type)) &&
                      (!write || PlaceMark(fd, kHasWrite, type)) &&
                      (sharesRead || PlaceMark(fd, kDeniesRead, type)) &&
                      (sharesWrite || PlaceMark(fd, kDeniesWrite, type));
  if (!marked) return true;
  return !((read && OthersHold(fd, kDeniesRead)) || (write && OthersHold(fd, kDeniesWrite)) ||
           (!sharesRead && OthersHold(fd, kHasRead)) ||
           (!sharesWrite && OthersHold(fd, kHasWrite)));
}

}  // namespace win32::posix
