// One opening for the tests, through the table in force: CreateFileA with no
// security attributes, FILE_ATTRIBUTE_NORMAL and no template, and the last
// error it left. The last error is made stale first, so that a test sees
// whether the service set it itself.
#pragma once

#include <string>

#include "platform/win32.h"

namespace telgen::testing {

// A value no service leaves behind on its own.
inline constexpr win32::DWORD kStale = win32::ERROR_GEN_FAILURE;

struct Opened {
  win32::HANDLE handle;
  win32::DWORD error;

  bool ok() const { return handle != win32::INVALID_HANDLE_VALUE; }
  operator win32::HANDLE() const { return handle; }  // NOLINT: a test reads it as the handle
};

inline Opened Open(const std::string& name, win32::DWORD access, win32::DWORD disposition,
                   win32::DWORD share = 0) {
  const win32::Win32Api& api = win32::Api();
  api.SetLastError(kStale);
  const win32::HANDLE h = api.CreateFileA(name.c_str(), access, share, nullptr, disposition,
                                          win32::FILE_ATTRIBUTE_NORMAL, nullptr);
  return {h, api.GetLastError()};
}

}  // namespace telgen::testing
