// Thread-local slots, forwarded.
#include "platform/windows/windows_api.h"

namespace win32::windows {

DWORD TlsAlloc() {
  return static_cast<DWORD>(::TlsAlloc());
}
LPVOID TlsGetValue(DWORD index) {
  return ::TlsGetValue(index);
}
BOOL TlsSetValue(DWORD index, LPVOID value) {
  return ::TlsSetValue(index, value);
}
BOOL TlsFree(DWORD index) {
  return ::TlsFree(index);
}

}  // namespace win32::windows
