// Run-time texts: counted strings of 8-bit characters allocated with
// SysAllocStringByteLen, which keeps the byte length ahead of the bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/win32.h"
#include "runtime/errors.h"

namespace telgen {

// Owns one text allocation; the null handle is the empty text. Move-only, so a
// text handed to an operation that consumes it is released on every path. The
// length is kept beside the handle too, as the allocation holds it, so that a
// join of pieces whose lengths are known where they are made knows them
// without reading the allocations.
class TextValue {
 public:
  TextValue() = default;
  explicit TextValue(win32::BSTR owned) : text_(owned), length_(win32::SysStringByteLen(owned)) {}
  // A text just made with this length.
  TextValue(win32::BSTR owned, std::uint32_t length) : text_(owned), length_(length) {}
  TextValue(TextValue&& other) noexcept : text_(other.text_), length_(other.length_) {
    other.text_ = nullptr;
    other.length_ = 0;
  }
  TextValue& operator=(TextValue&& other) noexcept {
    if (this != &other) {
      Release();
      text_ = other.text_;
      length_ = other.length_;
      other.text_ = nullptr;
      other.length_ = 0;
    }
    return *this;
  }
  TextValue(const TextValue&) = delete;
  TextValue& operator=(const TextValue&) = delete;
  ~TextValue() { Release(); }

  bool empty() const { return text_ == nullptr; }
  std::uint32_t size() const { return length_; }
  const char* data() const { return reinterpret_cast<const char*>(text_); }
  char* data() { return reinterpret_cast<char*>(text_); }
  std::string_view view() const { return {data(), size()}; }

  // Makes the text `length` bytes long, keeping its bytes up to the shorter
  // length; false, and the text unchanged, when it cannot be allocated.
  bool Resize(std::uint32_t length) {
    // Through a copy of the handle, whose address is all the call sees, so
    // that the value itself can live in registers.
    win32::BSTR text = text_;
    if (win32::Api().ResizeText(&text, length) == win32::FALSE) return false;
    text_ = text;
    length_ = length;
    return true;
  }

  // Frees the allocation now; the value is the empty text afterwards.
  void Release() {
    if (text_ != nullptr) {
      win32::Api().SysFreeString(text_);
      text_ = nullptr;
      length_ = 0;
    }
  }

 private:
  win32::BSTR text_ = nullptr;
  std::uint32_t length_ = 0;
};

// Making texts. The operations that a statement of a procedure is made of
// (a temporary text from a literal, a join, and numeric/'s FormatNumber) end
// in RecordError themselves and give the text alone, the empty text when it
// could not be made; the operations below them report an outcome and leave
// every slot alone.

// A new text of `length` bytes with undefined contents. A length of 0 gives the
// empty text without allocating; a negative length or a failed allocation
// fails with 7.
Result<TextValue> AllocateText(std::int32_t length);

// A new text holding `bytes`; fails with 7 when it cannot be allocated.
Result<TextValue> CopyText(std::string_view bytes);

// A program literal: its 16-bit length stored ahead of its bytes.
template <std::size_t N>
struct Literal {
  std::uint16_t length;
  char bytes[N];

  consteval Literal(const char (&s)[N]) : length(static_cast<std::uint16_t>(N - 1)), bytes{} {
    for (std::size_t i = 0; i < N; ++i) bytes[i] = s[i];
  }
  std::string_view view() const { return {bytes, length}; }
};

// A new temporary text holding the literal; records 7 and gives the empty text
// when it cannot be allocated. The length is known here, so the bytes are
// copied as a block of that length rather than by a call.
template <std::size_t N>
TextValue CopyLiteral(const Literal<N>& literal, ErrorSlot& slot) {
  constexpr std::size_t kLength = N - 1;  // literal.length
  Result<TextValue> made = AllocateText(static_cast<std::int32_t>(kLength));
  if constexpr (kLength > 0) {
    if (!made.failed()) std::memcpy(made.value.data(), literal.bytes, kLength);
  }
  RecordError(slot, made.outcome);
  return std::move(made.value);
}

// A new text holding `left` followed by `right`. Both inputs are released
// whatever happens; records 7 and gives the empty text when the result cannot
// be allocated. The result is `left` grown, so that its bytes are not copied
// again where its block has room.
TextValue Concatenate(TextValue left, TextValue right, ErrorSlot& slot);

}  // namespace telgen
