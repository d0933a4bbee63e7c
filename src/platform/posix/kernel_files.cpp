// What the process reads of the kernel's own files.
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/posix/posix.h"
#include "platform/posix/retry.h"

namespace win32::posix {

long ReadKernelFile(const char* path, KernelFileSystem system, char* bytes, std::size_t room) {
  // O_NONBLOCK: a FIFO or a device planted there answers the opening at
  // once, and is then refused as no file of the kernel's, which holds none.
  const int fd = RetryAfterSignal(
      [&] { return ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) return -1;
  struct statfs where {};
  long length = -1;
  if (::fstatfs(fd, &where) == 0 && where.f_type == static_cast<decltype(where.f_type)>(system)) {
    length = RetryAfterSignal([&] { return ::read(fd, bytes, room - 1); });
    if (length == static_cast<long>(room - 1)) length = -1;  // perhaps not all of it
  }
  ::close(fd);
  if (length >= 0) bytes[length] = '\0';
  return length;
}

}  // namespace win32::posix
