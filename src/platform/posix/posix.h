// Pieces of the POSIX implementation shared between its files.
#pragma once

#include <cstddef>

#include "platform/win32.h"

namespace win32::posix {

// The Win32 code that Windows reports in the situation POSIX reports as
// `error` (an errno value).
DWORD Win32ErrorFromErrno(int error);

// A handle names descriptor d as 4 * (d + 1): never 0, never all one bits,
// whatever descriptors are open.
HANDLE HandleFromDescriptor(int fd);
int DescriptorFromHandle(HANDLE handle);  // -1 when it names none

// Takes part in the share modes of the file open at `fd` (a regular file):
// ERROR_SUCCESS, or ERROR_SHARING_VIOLATION when an open handle of it and this
// opening do not share enough, or when this opening shares nothing and
// another program holds a lock on the file; ERROR_SHARING_BUFFER_EXCEEDED
// when so many handles are open that this one finds no room for its marks.
DWORD ClaimShareAccess(int fd, DWORD desiredAccess, DWORD shareMode);

UINT SetErrorMode(UINT mode);
void SetLastError(DWORD code);
DWORD GetLastError();

HANDLE CreateFileA(LPCSTR name, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
DWORD GetFileType(HANDLE file);
DWORD SetFilePointer(HANDLE file, LONG distanceLow, LONG* distanceHigh, DWORD moveMethod);
BOOL SetEndOfFile(HANDLE file);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written,
               OVERLAPPED* overlapped);
BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped);
BOOL CloseHandle(HANDLE object);

DWORD TlsAlloc();
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);
BOOL TlsFree(DWORD index);
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalFree(HGLOBAL memory);
HMODULE GetModuleHandleA(LPCSTR moduleName);
void ExitProcess(UINT exitCode);
BOOL GetVersionExA(OSVERSIONINFOA* info);
void GetStartupInfoA(STARTUPINFOA* info);
LPSTR GetCommandLineA();
LPCH GetEnvironmentStringsA();
void GetSystemInfo(SYSTEM_INFO* info);
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, HKEY* result);
LSTATUS RegCloseKey(HKEY key);

HRESULT OleInitialize(LPVOID reserved);
void OleUninitialize();
BSTR SysAllocStringByteLen(LPCSTR source, UINT length);
void SysFreeString(BSTR text);

// The command line Windows would show for these arguments, parsed back into
// the same arguments by the Windows rules: the program name quoted when it is
// empty or holds a character up to the blank, every other argument quoted
// when it is empty or holds white space or a quote. Writes at most `capacity`
// bytes to `line`, no terminator, and returns the whole length.
std::size_t QuoteCommandLine(int argc, const char* const* argv, char* line, std::size_t capacity);

}  // namespace win32::posix
