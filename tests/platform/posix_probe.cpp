// Started by the process tests: writes its command line as GetCommandLineA
// gives it, then leaves through ExitProcess with status 7.
#include <unistd.h>

#include <cstring>

#include "platform/posix/posix.h"

int main() {
  const char* line = win32::posix::GetCommandLineA();
  const std::size_t length = std::strlen(line);
  if (::write(1, line, length) != static_cast<ssize_t>(length)) return 1;
  win32::posix::ExitProcess(7);
}
