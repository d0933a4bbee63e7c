#include "runtime/text.h"

#include <cstring>

namespace telgen {

TextResult AllocateText(std::int32_t length) {
  if (length < 0) return {{}, true};
  if (length == 0) return {};
  win32::BSTR text = win32::Api().SysAllocStringByteLen(nullptr, static_cast<win32::UINT>(length));
  if (text == nullptr) return {{}, true};
  return {TextValue(text), false};
}

TextResult CopyText(std::string_view bytes, ErrorSlot& slot) {
  TextResult result = AllocateText(static_cast<std::int32_t>(bytes.size()));
  if (result.failed) {
    RecordError(slot, err::MemoryExhausted);
  } else if (!bytes.empty()) {
    std::memcpy(result.text.data(), bytes.data(), bytes.size());
  }
  return result;
}

TextResult Concatenate(TextValue left, TextValue right, ErrorSlot& slot) {
  const std::uint64_t total = std::uint64_t{left.size()} + right.size();
  if (total > 0x7FFFFFFF) {
    RecordError(slot, err::MemoryExhausted);
    return {{}, true};
  }
  TextResult result = AllocateText(static_cast<std::int32_t>(total));
  if (result.failed) {
    RecordError(slot, err::MemoryExhausted);
    return result;
  }
  if (!left.empty()) std::memcpy(result.text.data(), left.data(), left.size());
  if (!right.empty()) std::memcpy(result.text.data() + left.size(), right.data(), right.size());
  return result;
}

}  // namespace telgen
