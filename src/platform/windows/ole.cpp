// OLE and its texts, forwarded.
#include <algorithm>
#include <cstring>

#include "platform/windows/windows_api.h"

namespace win32::windows {

HRESULT OleInitialize(LPVOID reserved) {
  return static_cast<HRESULT>(::OleInitialize(reserved));
}
void OleUninitialize() {
  ::OleUninitialize();
}

BSTR SysAllocStringByteLen(LPCSTR source, UINT length) {
  return reinterpret_cast<BSTR>(::SysAllocStringByteLen(source, length));
}

// OLE resizes only texts of whole characters: a text of any byte length
// moves to a new block.
BOOL ResizeText(BSTR* text, UINT length) {
  ::BSTR grown = ::SysAllocStringByteLen(nullptr, length);
  if (grown == nullptr) return FALSE;
  if (*text != nullptr) {
    const auto old = reinterpret_cast<::BSTR>(*text);
    std::memcpy(grown, old, std::min(::SysStringByteLen(old), length));
    ::SysFreeString(old);
  }
  *text = reinterpret_cast<BSTR>(grown);
  return TRUE;
}

void SysFreeString(BSTR text) {
  ::SysFreeString(reinterpret_cast<::BSTR>(text));
}

}  // namespace win32::windows
