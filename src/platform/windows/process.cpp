// The process, its memory blocks, what start-up asks of the system, and the
// registry, forwarded; each record is copied member by member.
#include <cstring>

#include "platform/windows/windows_api.h"

namespace win32::windows {

namespace {

::HKEY RealKey(HKEY key) {
  // Both types are opaque pointers, so the cast keeps the value, and a predefined key such as
  // HKEY_LOCAL_MACHINE passes through as it is.
  return reinterpret_cast<::HKEY>(key);
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  return ::GlobalAlloc(flags, bytes);
}
HGLOBAL GlobalFree(HGLOBAL memory) {
  // Null means success here; on failure the system gives back the handle it was passed.
  return ::GlobalFree(memory);
}
HMODULE GetModuleHandleA(LPCSTR moduleName) {
  return ::GetModuleHandleA(moduleName);
}
void ExitProcess(UINT exitCode) {
  ::ExitProcess(exitCode);
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  // The check has to come first, because the record's size is read through this pointer below.
  if (info == nullptr) {
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  ::OSVERSIONINFOA real{};
  real.dwOSVersionInfoSize = info->dwOSVersionInfoSize;
  const BOOL ok = ::GetVersionExA(&real);
  // When the system refuses, nothing is copied and the caller's record keeps what it held.
  if (ok) {
    info->dwMajorVersion = static_cast<DWORD>(real.dwMajorVersion);
    info->dwMinorVersion = static_cast<DWORD>(real.dwMinorVersion);
    info->dwBuildNumber = static_cast<DWORD>(real.dwBuildNumber);
    info->dwPlatformId = static_cast<DWORD>(real.dwPlatformId);
    std::memcpy(info->szCSDVersion, real.szCSDVersion, sizeof info->szCSDVersion);
  }
  return ok;
}

void GetStartupInfoA(STARTUPINFOA* info) {
  ::STARTUPINFOA real{};
  real.cb = sizeof real;
  ::GetStartupInfoA(&real);
  info->cb = static_cast<DWORD>(real.cb);
  // Only the pointers are copied: the texts stay where the system keeps them, and the caller must
  // not free them.
  info->lpReserved = real.lpReserved;
  info->lpDesktop = real.lpDesktop;
  info->lpTitle = real.lpTitle;
  info->dwX = static_cast<DWORD>(real.dwX);
  info->dwY = static_cast<DWORD>(real.dwY);
  info->dwXSize = static_cast<DWORD>(real.dwXSize);
  info->dwYSize = static_cast<DWORD>(real.dwYSize);
  info->dwXCountChars = static_cast<DWORD>(real.dwXCountChars);
  info->dwYCountChars = static_cast<DWORD>(real.dwYCountChars);
  info->dwFillAttribute = static_cast<DWORD>(real.dwFillAttribute);
  info->dwFlags = static_cast<DWORD>(real.dwFlags);
  info->wShowWindow = real.wShowWindow;
  info->cbReserved2 = real.cbReserved2;
  info->lpReserved2 = real.lpReserved2;
  info->hStdInput = real.hStdInput;
  info->hStdOutput = real.hStdOutput;
  info->hStdError = real.hStdError;
}

LPCH GetEnvironmentStringsA() {
  // The system's ANSI function has no suffix in its name. The block holds null-terminated strings
  // one after another, with an empty string to end it.
  return ::GetEnvironmentStrings();
}

void GetSystemInfo(SYSTEM_INFO* info) {
  ::SYSTEM_INFO real{};
  ::GetSystemInfo(&real);
  info->wProcessorArchitecture = real.wProcessorArchitecture;
  info->wReserved = real.wReserved;
  info->dwPageSize = static_cast<DWORD>(real.dwPageSize);
  info->lpMinimumApplicationAddress = real.lpMinimumApplicationAddress;
  info->lpMaximumApplicationAddress = real.lpMaximumApplicationAddress;
  // The mask has one bit for each processor and the width of a pointer; a cast to DWORD, as on the
  // counts below, would lose its upper half in a 64-bit build.
  info->dwActiveProcessorMask = real.dwActiveProcessorMask;
  info->dwNumberOfProcessors = static_cast<DWORD>(real.dwNumberOfProcessors);
  info->dwProcessorType = static_cast<DWORD>(real.dwProcessorType);
  info->dwAllocationGranularity = static_cast<DWORD>(real.dwAllocationGranularity);
  info->wProcessorLevel = real.wProcessorLevel;
  info->wProcessorRevision = real.wProcessorRevision;
}

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, HKEY* result) {
  ::HKEY opened = nullptr;
  const ::LSTATUS status = ::RegOpenKeyExA(RealKey(key), subKey, options, desired, &opened);
  // The local key starts as null, so a failed open for which the system stores nothing hands null
  // to the caller. The reason for the failure is in the returned status, not in the last error.
  if (result != nullptr) *result = reinterpret_cast<HKEY>(opened);
  return static_cast<LSTATUS>(status);
}

LSTATUS RegCloseKey(HKEY key) {
  return static_cast<LSTATUS>(::RegCloseKey(RealKey(key)));
}

}  // namespace win32::windows
