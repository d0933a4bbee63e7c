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

// OLE resizes only texts of whole characters, and keeps their bytes only by
// copying them from a source that holds the new length: a text of any byte
// length moves to a new block. Its old length is read from the count ahead of
// its bytes, as the run time reads it, not through one more call of OLE.
BOOL ResizeText(BSTR* text, UINT length) {
  ::BSTR grown = ::SysAllocStringByteLen(nullptr, length);
  if (grown == nullptr) return FALSE;
  if (*text != nullptr) {
    std::memcpy(grown, *text, std::min(win32::SysStringByteLen(*text), length));
    ::SysFreeString(reinterpret_cast<::BSTR>(*text));
  }
  *text = reinterpret_cast<BSTR>(grown);
  return TRUE;
}

void SysFreeString(BSTR text) {
  ::SysFreeString(reinterpret_cast<::BSTR>(text));
}

}  // namespace win32::windows
