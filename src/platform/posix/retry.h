// A system call that a signal interrupted is made again; any other answer,
// success or failure, is the caller's.
#pragma once

#include <cerrno>

namespace win32::posix {

template <typename Call>
auto RetryAfterSignal(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

}  // namespace win32::posix
