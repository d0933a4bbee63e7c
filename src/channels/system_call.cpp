#include "channels/system_call.h"

#include <array>

namespace telgen {
namespace {

// Index: the Win32 code; 39 also serves ERROR_DISK_FULL, 40 every code above.
constexpr std::array<std::uint8_t, 41> kSystemErrorTable{
    0,   75, 53, 76, 67, 70, 51, 241, 7,  241,  // 0-9
    241, 51, 51, 51, 7,  68, 75, 74,  53, 70,   // 10-19
    68,  71, 51, 72, 51, 72, 72, 72,  72, 72,   // 20-29
    72,  72, 70, 70, 72, 75, 70, 75,  62, 61,   // 30-39
    75,                                         // 40 and up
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
