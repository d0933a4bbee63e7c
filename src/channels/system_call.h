// The one wrapper around every system call of the channel layer, and the
// table that turns Win32 error codes into run-time error numbers.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "runtime/errors.h"
#include "runtime/runtime_data.h"
#include "runtime/spin_lock.h"

namespace telgen {

// The run-time number for a non-zero Win32 error code.
std::uint8_t MapSystemError(std::uint32_t code);

// What CallSystem gives: the function's own result, failure included; its
// outcome, failed exactly when the last error was non-zero right after the
// call; and the low half of that Win32 code, which the error word keeps
// beside the number.
template <class T>
struct [[nodiscard]] SystemCall : Result<T> {
  std::uint16_t code = 0;

  std::uint32_t errorWord() const { return this->outcome.number | std::uint32_t{code} << 16; }
};

// Runs `operation` with the critical-error and open-file boxes off, between a
// cleared and a read last error, under the system-call lock. Not re-entrant.
template <class Operation>
auto CallSystem(Operation&& operation) -> SystemCall<decltype(operation())> {
  const win32::Win32Api& api = win32::Api();
  SystemCallState& state = Runtime().systemCall;
  AcquireLock(state.lock);
  state.savedErrorMode =
      api.SetErrorMode(win32::SEM_NOOPENFILEERRORBOX | win32::SEM_FAILCRITICALERRORS);
  api.SetLastError(0);
  auto value = operation();
  const win32::DWORD code = api.GetLastError();
  api.SetErrorMode(state.savedErrorMode);
  ReleaseLock(state.lock);
  if (code == 0) return {{value}};
  return {{value, Outcome::Failure(MapSystemError(code))}, static_cast<std::uint16_t>(code)};
}

}  // namespace telgen
