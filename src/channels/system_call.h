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

// What CallSystem gives: the function's own result, failure included (not a
// Result, whose failure holds no value); its outcome, failed exactly when the
// last error was non-zero right after the call; and the low half of that
// Win32 code. The error word is the two side by side, the number low; the
// callers here judge by the value and the number, and only the number ever
// reaches an error slot.
template <class T>
struct [[nodiscard]] SystemCall {
  T value;
  Outcome outcome{};
  std::uint16_t code = 0;

  constexpr bool failed() const { return outcome.failed(); }
  constexpr std::uint32_t errorWord() const { return outcome.number | std::uint32_t{code} << 16; }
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
  if (code == 0) return {value};
  return {value, Outcome::Failure(MapSystemError(code)), static_cast<std::uint16_t>(code)};
}

}  // namespace telgen
