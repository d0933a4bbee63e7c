// The calls of the Windows memory API that the tests need for pages that
// cannot be read or written, declared here: <windows.h> would turn the names
// of platform/win32.h into its macros.
#pragma once

#if defined(_WIN32)
#include <cstddef>

extern "C" {
__declspec(dllimport) void* __stdcall VirtualAlloc(void*, std::size_t, unsigned long,
                                                   unsigned long);
__declspec(dllimport) int __stdcall VirtualProtect(void*, std::size_t, unsigned long,
                                                   unsigned long*);
__declspec(dllimport) int __stdcall VirtualFree(void*, std::size_t, unsigned long);
}
#endif
