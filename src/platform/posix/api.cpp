/*
 * Gathers the POSIX services into one constant table and keeps a pointer to the table in force,
 * which starts here and can be swapped.
 */
#include "platform/posix/posix.h"

namespace win32 {
namespace {

// Filled by position, so the entries must keep the order of Win32Api's members.
constinit const Win32Api kPosixApi{
    posix::SetErrorMode,     posix::SetLastError,
    posix::GetLastError,     posix::CreateFileA,
    posix::GetFileType,      posix::SetFilePointer,
    posix::SetEndOfFile,     posix::WriteFile,
    posix::ReadFile,         posix::CloseHandle,
    posix::TlsAlloc,         posix::TlsGetValue,
    posix::TlsSetValue,      posix::TlsFree,
    posix::GlobalAlloc,      posix::GlobalFree,
    posix::GetModuleHandleA, posix::ExitProcess,
    posix::GetVersionExA,    posix::GetStartupInfoA,
    posix::GetCommandLineA,  posix::GetEnvironmentStringsA,
    posix::GetSystemInfo,    posix::RegOpenKeyExA,
    posix::RegCloseKey,      posix::OleInitialize,
    posix::OleUninitialize,  posix::SysAllocStringByteLen,
    posix::SysFreeString,
};

}  // namespace

namespace detail {
// Constant initialisation sets this before any static constructor runs.
constinit const Win32Api* installedApi = &kPosixApi;
}

const Win32Api& NativeApi() {
  return kPosixApi;
}

// Stores the address, not a copy: the table must outlive its installation. Passing the result back
// restores the earlier table.
const Win32Api& InstallApi(const Win32Api& api) {
  const Win32Api& previous = *detail::installedApi;
  detail::installedApi = &api;
  return previous;
}

}  // namespace win32
