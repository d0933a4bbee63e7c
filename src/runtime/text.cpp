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
  TextResult result = AllocateText(static_cast<std::int32_t>(bytes.size()), slot);
  if (!result.failed && !bytes.empty()) {
    std::memcpy(result.text.data(), bytes.data(), bytes.size());
  }
  return result;
}

TextResult Concatenate(TextValue left, TextValue right, ErrorSlot& slot) {
  // A sum beyond the longest text is refused as a negative length is.
  const std::uint64_t total = std::uint64_t{left.size()} + right.size();
  const std::int32_t length = total > 0x7FFFFFFF ? -1 : static_cast<std::int32_t>(total);
  TextResult result = AllocateText(length, slot);
  if (result.failed) return result;
  if (!left.empty()) std::memcpy(result.text.data(), left.data(), left.size());
  if (!right.empty()) std::memcpy(result.text.data() + left.size(), right.data(), right.size());
  return result;
}

}  // namespace telgen
