// What the process reads of the kernel's own files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/posix.h"
#include "platform/posix/retry.h"

namespace win32::posix {

char* ReadKernelFile(const char* path, KernelFileSystem system, std::size_t& size) {
  // O_NONBLOCK: a FIFO or a device planted there answers the opening at
  // once, and is then refused as no file of the kernel's.
  const int fd = RetryAfterSignal(
      [&] { return ::open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC); });
  if (fd < 0) return nullptr;
  struct statfs where {};
  struct stat st {};
  if (::fstatfs(fd, &where) != 0 || where.f_type != static_cast<decltype(where.f_type)>(system) ||
      ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  std::size_t capacity = 4096;
  size = 0;
  char* bytes = static_cast<char*>(std::malloc(capacity));
  while (bytes != nullptr) {
    if (size + 1 == capacity) {
      char* larger = static_cast<char*>(std::realloc(bytes, capacity * 2));
      if (larger == nullptr) std::free(bytes);
      bytes = larger;
      capacity *= 2;
      continue;
    }
    const ssize_t n =
        RetryAfterSignal([&] { return ::read(fd, bytes + size, capacity - 1 - size); });
    if (n > 0) {
      size += static_cast<std::size_t>(n);
    } else if (n == 0) {
      bytes[size] = '\0';
      break;
    } else {
      std::free(bytes);
      bytes = nullptr;
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace win32::posix
