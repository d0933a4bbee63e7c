// OLE and its texts, forwarded.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/windows/windows_api.h"

namespace win32::windows {
namespace {

// A text that grows is a line's few pieces long: it is copied four bytes at a
// time, and the last four overlapping, in place of the call of memcpy, which
// in this build goes through the C library's DLL.
void CopyText(char* to, const char* from, UINT count) {
  if (count < 4 || count > 64) {
    std::memcpy(to, from, count);
    return;
  }
  std::uint32_t word;
  for (UINT at = 0; at < count - 4; at += 4) {
    std::memcpy(&word, from + at, 4);
    std::memcpy(to + at, &word, 4);
  }
  std::memcpy(&word, from + count - 4, 4);
  std::memcpy(to + count - 4, &word, 4);
}

}  // namespace

HRESULT OleInitialize(LPVOID reserved) {
  return static_cast<HRESULT>(::OleInitialize(reserved));
}
void OleUninitialize() {
  ::OleUninitialize();
}

BSTR SysAllocStringByteLen(LPCSTR source, UINT length) {
  return reinterpret_cast<BSTR>(::SysAllocStringByteLen(source, length));
}

// OLE resizes only texts of whole characters, and keeps their bytes only by
// copying them from a source that holds the new length: a text of any byte
// length moves to a new block. Its old length is read from the count ahead of
// its bytes, as the run time reads it, not through one more call of OLE.
BOOL ResizeText(BSTR* text, UINT length) {
  ::BSTR grown = ::SysAllocStringByteLen(nullptr, length);
  if (grown == nullptr) return FALSE;
  if (*text != nullptr) {
    CopyText(reinterpret_cast<char*>(grown), reinterpret_cast<const char*>(*text),
             std::min(win32::SysStringByteLen(*text), length));
    ::SysFreeString(reinterpret_cast<::BSTR>(*text));
  }
  *text = reinterpret_cast<BSTR>(grown);
  return TRUE;
}

void SysFreeString(BSTR text) {
  ::SysFreeString(reinterpret_cast<::BSTR>(text));
}

}  // namespace win32::windows
