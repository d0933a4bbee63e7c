// Whether memory can be read or written, asked of the system's map of the
// process.
#include "platform/readable.h"

#include <cstdint>

#include "platform/windows/windows_api.h"

namespace host {

namespace {

// Whether every page of the range is committed with one of the protections
// of `allowed` and is no guard page, region by region as the system maps them.
bool EveryRegion(const void* bytes, std::size_t count, ::DWORD allowed) {
  if (count == 0) return true;
  const auto first = reinterpret_cast<std::uintptr_t>(bytes);
  std::uintptr_t last = 0;
  if (bytes == nullptr || __builtin_add_overflow(first, count - 1, &last)) return false;
  for (std::uintptr_t at = first;;) {
    MEMORY_BASIC_INFORMATION region{};
    if (::VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0) {
      return false;
    }
    if (region.State != MEM_COMMIT || (region.Protect & allowed) == 0 ||
        (region.Protect & PAGE_GUARD) != 0) {
      return false;
    }
    const auto end = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    if (end == 0 || end > last) return true;
    at = end;
  }
}

constexpr ::DWORD kWritable =
    PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

}  // namespace

bool BytesReadable(const void* bytes, std::size_t count) {
  return EveryRegion(bytes, count, kWritable | PAGE_READONLY | PAGE_EXECUTE_READ);
}

bool BytesWritable(void* bytes, std::size_t count) {
  return EveryRegion(bytes, count, kWritable);
}

}  // namespace host
