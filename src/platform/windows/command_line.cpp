// The command line as the system keeps it.
#include "platform/windows/windows_api.h"

namespace win32::windows {

LPSTR GetCommandLineA() {
  return ::GetCommandLineA();
}

}  // namespace win32::windows
