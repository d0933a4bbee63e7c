// Whether memory can be read, asked of the system's map of the process.
#include "platform/readable.h"

#include <cstdint>

#include "platform/windows/windows_api.h"

namespace win32 {

// The pages of the range, region by region as the system maps them.
bool BytesReadable(const void* bytes, std::size_t count) {
  if (count == 0) return true;
  const auto first = reinterpret_cast<std::uintptr_t>(bytes);
  std::uintptr_t last = 0;
  if (bytes == nullptr || __builtin_add_overflow(first, count - 1, &last)) return false;
  constexpr ::DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                                PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  for (std::uintptr_t at = first;;) {
    MEMORY_BASIC_INFORMATION region{};
    if (::VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0) {
      return false;
    }
    if (region.State != MEM_COMMIT || (region.Protect & kReadable) == 0 ||
        (region.Protect & PAGE_GUARD) != 0) {
      return false;
    }
    const auto end = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    if (end == 0 || end > last) return true;
    at = end;
  }
}

}  // namespace win32
