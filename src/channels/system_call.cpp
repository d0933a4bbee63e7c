#include "channels/system_call.h"

#include <cstddef>
#include <iterator>

#include "runtime/errors.h"

namespace telgen {
namespace {

// The run-time number of each Win32 code from 0 to 39, in the order of the
// codes, which the build checks; 40 stands for every code above, and 39 also
// serves ERROR_DISK_FULL. Codes 35 and 37 are given by no service.
struct Mapping {
  win32::DWORD code;
  std::uint8_t number;
};
constexpr Mapping kSystemErrorTable[] = {
    {win32::ERROR_SUCCESS, 0},
    {win32::ERROR_INVALID_FUNCTION, err::PathFileAccessError},
    {win32::ERROR_FILE_NOT_FOUND, err::FileNotFound},
    {win32::ERROR_PATH_NOT_FOUND, err::PathNotFound},
    {win32::ERROR_TOO_MANY_OPEN_FILES, err::TooManyFiles},
    {win32::ERROR_ACCESS_DENIED, err::PermissionDenied},
    {win32::ERROR_INVALID_HANDLE, err::InternalError},
    {win32::ERROR_ARENA_TRASHED, err::SystemBlocksDamaged},
    {win32::ERROR_NOT_ENOUGH_MEMORY, err::MemoryExhausted},
    {win32::ERROR_INVALID_BLOCK, err::SystemBlocksDamaged},
    {win32::ERROR_BAD_ENVIRONMENT, err::SystemBlocksDamaged},
    {win32::ERROR_BAD_FORMAT, err::InternalError},
    {win32::ERROR_INVALID_ACCESS, err::InternalError},
    {win32::ERROR_INVALID_DATA, err::InternalError},
    {win32::ERROR_OUTOFMEMORY, err::MemoryExhausted},
    {win32::ERROR_INVALID_DRIVE, err::DeviceUnavailable},
    {win32::ERROR_CURRENT_DIRECTORY, err::PathFileAccessError},
    {win32::ERROR_NOT_SAME_DEVICE, err::NotSameDevice},
    {win32::ERROR_NO_MORE_FILES, err::FileNotFound},
    {win32::ERROR_WRITE_PROTECT, err::PermissionDenied},
    {win32::ERROR_BAD_UNIT, err::DeviceUnavailable},
    {win32::ERROR_NOT_READY, err::DiskNotReady},
    {win32::ERROR_BAD_COMMAND, err::InternalError},
    {win32::ERROR_CRC, err::DiskMediaError},
    {win32::ERROR_BAD_LENGTH, err::InternalError},
    {win32::ERROR_SEEK, err::DiskMediaError},
    {win32::ERROR_NOT_DOS_DISK, err::DiskMediaError},
    {win32::ERROR_SECTOR_NOT_FOUND, err::DiskMediaError},
    {win32::ERROR_OUT_OF_PAPER, err::DiskMediaError},
    {win32::ERROR_WRITE_FAULT, err::DiskMediaError},
    {win32::ERROR_READ_FAULT, err::DiskMediaError},
    {win32::ERROR_GEN_FAILURE, err::DiskMediaError},
    {win32::ERROR_SHARING_VIOLATION, err::PermissionDenied},
    {win32::ERROR_LOCK_VIOLATION, err::PermissionDenied},
    {win32::ERROR_WRONG_DISK, err::DiskMediaError},
    {35, err::PathFileAccessError},
    {win32::ERROR_SHARING_BUFFER_EXCEEDED, err::PermissionDenied},
    {37, err::PathFileAccessError},
    {win32::ERROR_HANDLE_EOF, err::InputPastEnd},
    {win32::ERROR_HANDLE_DISK_FULL, err::DiskFull},
    {40, err::PathFileAccessError},
};
constexpr std::size_t kAboveTable = 40;

constexpr bool InCodeOrder() {
  for (std::size_t i = 0; i < std::size(kSystemErrorTable); ++i) {
    if (kSystemErrorTable[i].code != i) return false;
  }
  return std::size(kSystemErrorTable) == kAboveTable + 1;
}
static_assert(InCodeOrder(), "each code at its own index");

}  // namespace

std::uint8_t MapSystemError(std::uint32_t code) {
  std::size_t index = kAboveTable;
  if (code < kAboveTable) {
    index = code;
  } else if (code == win32::ERROR_DISK_FULL) {
    index = win32::ERROR_HANDLE_DISK_FULL;
  }
  return kSystemErrorTable[index].number;
}

}  // namespace telgen
