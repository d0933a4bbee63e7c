#include "channels/system_call.h"

#include <array>

#include "runtime/errors.h"

namespace telgen {
namespace {

// Index: the Win32 code; 39 also serves ERROR_DISK_FULL, 40 every code above.
constexpr std::array<std::uint8_t, 41> kSystemErrorTable{
    0,                         // 0 ERROR_SUCCESS, never looked up
    err::PathFileAccessError,  // 1 ERROR_INVALID_FUNCTION
    err::FileNotFound,         // 2 ERROR_FILE_NOT_FOUND
    err::PathNotFound,         // 3 ERROR_PATH_NOT_FOUND
    err::TooManyFiles,         // 4 ERROR_TOO_MANY_OPEN_FILES
    err::PermissionDenied,     // 5 ERROR_ACCESS_DENIED
    err::InternalError,        // 6 ERROR_INVALID_HANDLE
    err::SystemBlocksDamaged,  // 7 ERROR_ARENA_TRASHED
    err::MemoryExhausted,      // 8 ERROR_NOT_ENOUGH_MEMORY
    err::SystemBlocksDamaged,  // 9 ERROR_INVALID_BLOCK
    err::SystemBlocksDamaged,  // 10 ERROR_BAD_ENVIRONMENT
    err::InternalError,        // 11 ERROR_BAD_FORMAT
    err::InternalError,        // 12 ERROR_INVALID_ACCESS
    err::InternalError,        // 13 ERROR_INVALID_DATA
    err::MemoryExhausted,      // 14 ERROR_OUTOFMEMORY
    err::DeviceUnavailable,    // 15 ERROR_INVALID_DRIVE
    err::PathFileAccessError,  // 16 ERROR_CURRENT_DIRECTORY
    err::NotSameDevice,        // 17 ERROR_NOT_SAME_DEVICE
    err::FileNotFound,         // 18 ERROR_NO_MORE_FILES
    err::PermissionDenied,     // 19 ERROR_WRITE_PROTECT
    err::DeviceUnavailable,    // 20 ERROR_BAD_UNIT
    err::DiskNotReady,         // 21 ERROR_NOT_READY
    err::InternalError,        // 22 ERROR_BAD_COMMAND
    err::DiskMediaError,       // 23 ERROR_CRC
    err::InternalError,        // 24 ERROR_BAD_LENGTH
    err::DiskMediaError,       // 25 ERROR_SEEK
    err::DiskMediaError,       // 26 ERROR_NOT_DOS_DISK
    err::DiskMediaError,       // 27 ERROR_SECTOR_NOT_FOUND
    err::DiskMediaError,       // 28 ERROR_OUT_OF_PAPER
    err::DiskMediaError,       // 29 ERROR_WRITE_FAULT
    err::DiskMediaError,       // 30 ERROR_READ_FAULT
    err::DiskMediaError,       // 31 ERROR_GEN_FAILURE
    err::PermissionDenied,     // 32 ERROR_SHARING_VIOLATION
    err::PermissionDenied,     // 33 ERROR_LOCK_VIOLATION
    err::DiskMediaError,       // 34 ERROR_WRONG_DISK
    err::PathFileAccessError,  // 35
    err::PermissionDenied,     // 36 ERROR_SHARING_BUFFER_EXCEEDED
    err::PathFileAccessError,  // 37
    err::InputPastEnd,         // 38 ERROR_HANDLE_EOF
    err::DiskFull,             // 39 ERROR_HANDLE_DISK_FULL, and ERROR_DISK_FULL
    err::PathFileAccessError,  // 40 and every code above
};

}  // namespace

std::uint8_t MapSystemError(std::uint32_t code) {
  std::size_t index = 40;
  if (code < 40) {
    index = code;
  } else if (code == win32::ERROR_DISK_FULL) {
    index = 39;
  }
  return kSystemErrorTable[index];
}

}  // namespace telgen
