// Where SetFilePointer moves a file's pointer, worked out before anything
// moves, so that a refused move leaves the pointer where it was. The POSIX
// layer and the memory store both follow this one rule.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/win32.h"

namespace win32 {

constexpr bool IsMoveMethod(DWORD method) {
  return method == FILE_BEGIN || method == FILE_CURRENT || method == FILE_END;
}

struct SeekTarget {
  std::int64_t position = 0;
  DWORD error = ERROR_SUCCESS;  // why the move is refused, or ERROR_SUCCESS
};

// With the high word the distance is the 64-bit pair, its low word unsigned;
// without it the low word alone is a signed distance, and the new position
// must fit the low word. `size` counts only for FILE_END.
constexpr SeekTarget SeekPosition(std::int64_t current, std::int64_t size, LONG distanceLow,
                                  std::optional<LONG> distanceHigh, DWORD method) {
  if (!IsMoveMethod(method)) return {0, ERROR_INVALID_PARAMETER};
  const std::int64_t distance =
      distanceHigh
          ? static_cast<std::int64_t>(std::uint64_t{static_cast<DWORD>(*distanceHigh)} << 32 |
                                      static_cast<DWORD>(distanceLow))
          : std::int64_t{distanceLow};
  const std::int64_t base = method == FILE_BEGIN ? 0 : method == FILE_CURRENT ? current : size;
  std::int64_t target = 0;
  if (__builtin_add_overflow(base, distance, &target)) return {0, ERROR_INVALID_PARAMETER};
  if (target < 0) return {0, ERROR_NEGATIVE_SEEK};
  if (!distanceHigh && target > 0xFFFFFFFF) return {0, ERROR_INVALID_PARAMETER};
  return {target, ERROR_SUCCESS};
}

// The same with SetFilePointer's own high word, where null is none.
constexpr SeekTarget SeekPosition(std::int64_t current, std::int64_t size, LONG distanceLow,
                                  const LONG* distanceHigh, DWORD method) {
  return SeekPosition(current, size, distanceLow,
                      distanceHigh != nullptr ? std::optional<LONG>(*distanceHigh) : std::nullopt,
                      method);
}

}  // namespace win32
