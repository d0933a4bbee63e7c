// Handles of descriptors: how a handle names its descriptor and the limits
// of its rights, and the services that ask no more of a handle than that.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/posix/posix.h"

namespace win32::posix {

// The distance between the handles of two descriptors: room for the limits,
// each a multiple of 4.
constexpr std::uintptr_t kDescriptorStep = 64;

HANDLE HandleFromDescriptor(int fd, unsigned limits) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) limits |= kAsksForBuffers;
  return reinterpret_cast<HANDLE>((static_cast<std::uintptr_t>(fd) + 1) * kDescriptorStep +
                                  std::uintptr_t{limits} * 4);
}

int DescriptorFromHandle(HANDLE handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  // Below kDescriptorStep the quotient less one wraps round, far above INT_MAX.
  if (value % 4 != 0 || value / kDescriptorStep - 1 > static_cast<std::uintptr_t>(INT_MAX)) {
    return -1;
  }
  return static_cast<int>(value / kDescriptorStep - 1);
}

unsigned LimitsOfHandle(HANDLE handle) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(handle) % kDescriptorStep / 4);
}

// The descriptor of a handle that may write and needs no buffer asked about,
// or -1: the bits below the descriptor's, which say all three, are one test.
int WritingDescriptor(HANDLE handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  if ((value & (3 | std::uintptr_t{kNoWrite | kAsksForBuffers} * 4)) != 0) return -1;
  return DescriptorFromHandle(handle);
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

BOOL CloseHandle(HANDLE object) {
  const int fd = DescriptorFromHandle(object);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  // Linux releases the descriptor even when close reports an interruption.
  if (::close(fd) != 0 && errno != EINTR) return Fail(Win32ErrorFromErrno(errno));
  return TRUE;
}

}  // namespace win32::posix
