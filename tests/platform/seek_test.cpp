// The seek rule on its own: the new position from the pointer, the size, the
// distance as one or two words, and the method.
#include "platform/seek.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace win32 {
namespace {

constexpr LONG kMostNegative = -0x7FFFFFFF - 1;  // the bits 0x80000000
constexpr std::int64_t kLargest = INT64_MAX;

static_assert(SeekPosition(3, 10, -2, std::nullopt, FILE_END).position == 8);
static_assert(SeekPosition(0, 0, -1, std::nullopt, FILE_BEGIN).error == ERROR_NEGATIVE_SEEK);

TEST(SeekPosition, MovesByTheDistanceFromTheMethodsBase) {
  struct Case {
    std::int64_t current, size;
    LONG low;
    std::optional<LONG> high;
    DWORD method;
    std::int64_t position;  // when the move is allowed
    DWORD error;
  };
  const Case cases[] = {
      {3, 10, 5, std::nullopt, FILE_BEGIN, 5, ERROR_SUCCESS},
      {3, 10, 2, std::nullopt, FILE_CURRENT, 5, ERROR_SUCCESS},
      {3, 10, -3, std::nullopt, FILE_CURRENT, 0, ERROR_SUCCESS},
      {3, 10, -2, std::nullopt, FILE_END, 8, ERROR_SUCCESS},
      {3, 10, 0, 0, FILE_END, 10, ERROR_SUCCESS},
      {3, 99, 0, std::nullopt, FILE_CURRENT, 3, ERROR_SUCCESS},  // the size counts only at the end
      // Without the high word the low one is signed, and the result must fit it.
      {0, 0, 0x7FFFFFFF, std::nullopt, FILE_BEGIN, 0x7FFFFFFF, ERROR_SUCCESS},
      {0x7FFFFFFF, 0, 0x7FFFFFFF, std::nullopt, FILE_CURRENT, 0xFFFFFFFE, ERROR_SUCCESS},
      {0xFFFFFFFF, 0, kMostNegative, std::nullopt, FILE_CURRENT, 0x7FFFFFFF, ERROR_SUCCESS},
      {0xFFFFFFFF, 0, 0, std::nullopt, FILE_CURRENT, 0xFFFFFFFF, ERROR_SUCCESS},
      {0xFFFFFFFF, 0, 1, std::nullopt, FILE_CURRENT, 0, ERROR_INVALID_PARAMETER},
      {0x100000000, 0, 0, std::nullopt, FILE_CURRENT, 0, ERROR_INVALID_PARAMETER},
      {0, 0, kMostNegative, std::nullopt, FILE_BEGIN, 0, ERROR_NEGATIVE_SEEK},
      {3, 10, -4, std::nullopt, FILE_CURRENT, 0, ERROR_NEGATIVE_SEEK},
      {3, 10, -11, std::nullopt, FILE_END, 0, ERROR_NEGATIVE_SEEK},
      // With the high word the low one is unsigned.
      {3, 10, -1, 0, FILE_BEGIN, 0xFFFFFFFF, ERROR_SUCCESS},
      {3, 10, 6, 1, FILE_BEGIN, 0x100000006, ERROR_SUCCESS},
      {0x100000006, 0, -6, -1, FILE_CURRENT, 0x100000000, ERROR_SUCCESS},
      {0x100000006, 0, -6, -2, FILE_CURRENT, 0, ERROR_SUCCESS},
      {3, 10, -1, -1, FILE_CURRENT, 2, ERROR_SUCCESS},
      {3, 10, 0, -1, FILE_BEGIN, 0, ERROR_NEGATIVE_SEEK},
      {0, 0, -1, 0x7FFFFFFF, FILE_BEGIN, kLargest, ERROR_SUCCESS},
      {0, 0, 0, kMostNegative, FILE_BEGIN, 0, ERROR_NEGATIVE_SEEK},
      // A sum past the largest position is refused, not wrapped into a negative one.
      {3, 10, -1, 0x7FFFFFFF, FILE_END, 0, ERROR_INVALID_PARAMETER},
      {kLargest, 0, 1, 0, FILE_CURRENT, 0, ERROR_INVALID_PARAMETER},
      {kLargest, 0, 0, 0, FILE_CURRENT, kLargest, ERROR_SUCCESS},
      {kLargest, 0, kMostNegative, std::nullopt, FILE_CURRENT, kLargest - 0x80000000,
       ERROR_INVALID_PARAMETER},
      // Only the three methods move.
      {3, 10, 0, std::nullopt, FILE_END + 1, 0, ERROR_INVALID_PARAMETER},
      {3, 10, 0, 0, 0xFFFFFFFF, 0, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "current " << c.current << ", size " << c.size << ", low " << c.low << ", high "
                 << (c.high ? std::to_string(*c.high) : "none") << ", method " << c.method);
    const SeekTarget target = SeekPosition(c.current, c.size, c.low, c.high, c.method);
    EXPECT_EQ(target.error, c.error);
    if (c.error == ERROR_SUCCESS) {
      EXPECT_EQ(target.position, c.position);
    }
  }
}

}  // namespace
}  // namespace win32
