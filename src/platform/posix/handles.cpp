// Handles of descriptors: how a handle names its descriptor and the limits
// of its rights, and the services that ask no more of a handle than that.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform/posix/posix.h"

namespace win32::posix {

// The distance between the handles of two descriptors: room for the limits,
// each a multiple of 4.
constexpr std::uintptr_t kDescriptorStep = 64;

namespace {

HANDLE MakeHandle(int fd, unsigned limits) {
  return reinterpret_cast<HANDLE>((static_cast<std::uintptr_t>(fd) + 1) * kDescriptorStep +
                                  std::uintptr_t{limits} * 4);
}

// What GetFileType answers for a file of mode `mode`.
DWORD FileTypeOf(mode_t mode) {
  if (S_ISREG(mode) || S_ISDIR(mode) || S_ISBLK(mode)) return FILE_TYPE_DISK;
  if (S_ISCHR(mode)) return FILE_TYPE_CHAR;
  if (S_ISFIFO(mode) || S_ISSOCK(mode)) return FILE_TYPE_PIPE;
  return FILE_TYPE_UNKNOWN;
}

// The handle that CreateFileA made last, with the type of its file in the
// two low bits, which no handle has (FILE_TYPE_DISK, _CHAR and _PIPE are 1 to
// 3); 0 for none. GetFileType's first question about it, which the run time
// asks straight after the opening, is answered from it, and CloseHandle
// forgets it before the descriptor goes. A handle's descriptor keeps its
// file while it is open.
std::atomic<std::uintptr_t> lastOpened{0};

// Forgets the handle CreateFileA made last where it is `handle`, and gives
// the type it knew; FILE_TYPE_UNKNOWN where it was another.
DWORD Forget(HANDLE handle) {
  std::uintptr_t last = lastOpened.load(std::memory_order_relaxed);
  const bool known = (last & ~std::uintptr_t{3}) == reinterpret_cast<std::uintptr_t>(handle) &&
                     lastOpened.compare_exchange_strong(last, 0, std::memory_order_relaxed);
  return known ? static_cast<DWORD>(last & 3) : FILE_TYPE_UNKNOWN;
}

}  // namespace

HANDLE HandleFromDescriptor(int fd, unsigned limits) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode)) limits |= kAsksForBuffers;
  return MakeHandle(fd, limits);
}

HANDLE HandleOfOpened(int fd, unsigned limits, mode_t mode) {
  const HANDLE handle = MakeHandle(fd, S_ISCHR(mode) ? limits | kAsksForBuffers : limits);
  lastOpened.store(reinterpret_cast<std::uintptr_t>(handle) | FileTypeOf(mode),
                   std::memory_order_relaxed);
  return handle;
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
  if (const DWORD known = Forget(file); known != FILE_TYPE_UNKNOWN) {
    SetLastError(ERROR_SUCCESS);
    return known;
  }
  struct stat st {};
  const int fd = DescriptorFromHandle(file);
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FILE_TYPE_UNKNOWN;
  }
  SetLastError(ERROR_SUCCESS);  // FILE_TYPE_UNKNOWN is also an answer
  return FileTypeOf(st.st_mode);
}

BOOL CloseHandle(HANDLE object) {
  const int fd = DescriptorFromHandle(object);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE);
  Forget(object);
  // Linux releases the descriptor even when close reports an interruption.
  if (::close(fd) != 0 && errno != EINTR) return Fail(Win32ErrorFromErrno(errno));
  return TRUE;
}

}  // namespace win32::posix
