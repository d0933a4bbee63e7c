// The last error and the error mode, the system's own.
#include "platform/windows/windows_api.h"

namespace win32::windows {

UINT SetErrorMode(UINT mode) {
  return ::SetErrorMode(mode);
}
void SetLastError(DWORD code) {
  ::SetLastError(code);
}
DWORD GetLastError() {
  return static_cast<DWORD>(::GetLastError());
}

}  // namespace win32::windows
