#include "platform/posix/posix.h"

namespace win32 {

constinit const Win32Api detail::nativeApi{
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

}  // namespace win32
