// The file services, forwarded; the counts go through our own types.
#include "platform/windows/windows_api.h"

namespace win32::windows {

HANDLE CreateFileA(LPCSTR name, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  // The system reports a failed open as INVALID_HANDLE_VALUE, not as null.
  return ::CreateFileA(name, desiredAccess, shareMode,
                       reinterpret_cast<::SECURITY_ATTRIBUTES*>(security), creationDisposition,
                       flagsAndAttributes, templateFile);
}

DWORD GetFileType(HANDLE file) {
  return static_cast<DWORD>(::GetFileType(file));
}

DWORD SetFilePointer(HANDLE file, LONG distanceLow, LONG* distanceHigh, DWORD moveMethod) {
  ::LONG high = distanceHigh != nullptr ? *distanceHigh : 0;
  // A null high word must stay null, because it changes how the distance is read: a low word of -1
  // alone moves back one byte, while beside a high word of 0 it moves forward 4294967295 bytes.
  const ::DWORD position =
      ::SetFilePointer(file, distanceLow, distanceHigh != nullptr ? &high : nullptr, moveMethod);
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(high);
  return static_cast<DWORD>(position);
}

BOOL SetEndOfFile(HANDLE file) {
  return ::SetEndOfFile(file);
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written,
               OVERLAPPED* overlapped) {
  ::DWORD done = 0;
  const BOOL ok =
      ::WriteFile(file, buffer, count, &done, reinterpret_cast<::OVERLAPPED*>(overlapped));
  // The count is stored after a failure too, and is 0 unless the system has set it; a caller that
  // passes null does without it.
  if (written != nullptr) *written = static_cast<DWORD>(done);
  return ok;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped) {
  ::DWORD done = 0;
  const BOOL ok =
      ::ReadFile(file, buffer, count, &done, reinterpret_cast<::OVERLAPPED*>(overlapped));
  // A read at the end of a disk file succeeds with a count of 0, so success alone does not mean
  // that bytes arrived.
  if (read != nullptr) *read = static_cast<DWORD>(done);
  return ok;
}

BOOL DeleteFileA(LPCSTR name) {
  return ::DeleteFileA(name);
}

BOOL CloseHandle(HANDLE object) {
  return ::CloseHandle(object);
}

}  // namespace win32::windows
