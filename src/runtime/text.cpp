#include "runtime/text.h"

#include <cstring>
#include <utility>

namespace telgen {
namespace {

constexpr std::uint64_t kLongestText = 0x7FFFFFFF;
constexpr Outcome kNoMemory = Outcome::Failure(err::MemoryExhausted);

// A join that could not be allocated: recorded, and no text.
TextValue NoMemory(ErrorSlot& slot) {
  RecordError(slot, kNoMemory);
  return {};
}

// A piece of a line is a few bytes long: up to 16 are moved by two
// overlapping loads and stores, which costs less than the call of memcpy.
void CopyBytes(char* to, const char* from, std::uint32_t count) {
  if (count >= 8) {
    if (count > 16) {
      std::memcpy(to, from, count);
      return;
    }
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + count - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + count - 8, &tail, 8);
  } else if (count >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + count - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + count - 4, &tail, 4);
  } else {
    for (std::uint32_t i = 0; i < count; ++i) to[i] = from[i];
  }
}

}  // namespace

Result<TextValue> AllocateText(std::int32_t length) {
  if (length < 0) return kNoMemory;
  if (length == 0) return {};
  win32::BSTR text = win32::Api().SysAllocStringByteLen(nullptr, static_cast<win32::UINT>(length));
  if (text == nullptr) return kNoMemory;
  return TextValue(text, static_cast<std::uint32_t>(length));
}

Result<TextValue> CopyText(std::string_view bytes) {
  Result<TextValue> result = AllocateText(static_cast<std::int32_t>(bytes.size()));
  if (!result.failed() && !bytes.empty()) {
    std::memcpy(result.value.data(), bytes.data(), bytes.size());
  }
  return result;
}

TextValue Concatenate(TextValue left, TextValue right, ErrorSlot& slot) {
  const std::uint32_t leftLength = left.size();
  const std::uint32_t rightLength = right.size();
  const std::uint64_t total = std::uint64_t{leftLength} + rightLength;
  // One test for both of the joins that ask for nothing: empty to empty,
  // which needs no allocation, and a sum beyond the longest text, which is
  // refused as a negative length is.
  if (total - 1 >= kLongestText) {
    if (total == 0) return left;
    return NoMemory(slot);
  }
  if (!left.Resize(static_cast<std::uint32_t>(total))) return NoMemory(slot);
  CopyBytes(left.data() + leftLength, right.data(), rightLength);
  return left;
}

}  // namespace telgen
