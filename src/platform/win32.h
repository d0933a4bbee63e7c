// The operating-system services the run time stands on, declared with the
// names, types and constants of the Win32 and OLE API. These declarations are
// our own; platform/posix implements them over POSIX and platform/windows
// forwards them to the real API.
//
// Every call goes through one table, so that a test can install a decorator
// that makes any single call fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace win32 {

using BOOL = std::int32_t;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;
using SIZE_T = std::size_t;
using HRESULT = std::int32_t;
using LSTATUS = LONG;
using REGSAM = DWORD;
using CHAR = char;
using LPSTR = CHAR*;
using LPCSTR = const CHAR*;
using LPCH = CHAR*;
using LPVOID = void*;
using LPBYTE = BYTE*;
using OLECHAR = char16_t;
using BSTR = OLECHAR*;

using HANDLE = void*;
using HMODULE = void*;
using HGLOBAL = void*;

struct HKEY__;
using HKEY = HKEY__*;

struct SECURITY_ATTRIBUTES;  // never passed but as null
struct OVERLAPPED;           // never passed but as null

struct OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

struct STARTUPINFOA {
  DWORD cb;
  LPSTR lpReserved;
  LPSTR lpDesktop;
  LPSTR lpTitle;
  DWORD dwX;
  DWORD dwY;
  DWORD dwXSize;
  DWORD dwYSize;
  DWORD dwXCountChars;
  DWORD dwYCountChars;
  DWORD dwFillAttribute;
  DWORD dwFlags;
  WORD wShowWindow;
  WORD cbReserved2;
  LPBYTE lpReserved2;
  HANDLE hStdInput;
  HANDLE hStdOutput;
  HANDLE hStdError;
};
static_assert(sizeof(void*) != 4 || sizeof(STARTUPINFOA) == 68);

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  std::uintptr_t dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};

// The constants, each once in platform/constants.def, with what the file
// layers do with each that CreateFileA takes.
#define TELGEN_CONSTANT(type, name, value) inline constexpr type name = value;
#include "platform/constants.def"

// Pointers, and so outside the list of constants that the Windows build
// holds to the system's headers at compile time.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});
inline const HKEY HKEY_LOCAL_MACHINE =
    reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));

// The table of services. Every member has the signature of the Win32 function
// of the same name.
struct Win32Api {
#define TELGEN_SERVICE(name, signature, canFail, failedResult, usualError) \
  std::add_pointer_t<signature> name;
#include "platform/services.def"
};

// The platform's own table: POSIX on Linux, the real API on Windows.
const Win32Api& NativeApi();

namespace detail {
extern const Win32Api nativeApi;  // each OS defines its own
extern const Win32Api* installedApi;
}  // namespace detail

// The table in force; the native one until a test installs another.
inline const Win32Api& Api() {
  return *detail::installedApi;
}

// Puts a table in force and returns the one it replaces. The table must
// outlive its use.
const Win32Api& InstallApi(const Win32Api& api);

// The byte length that SysAllocStringByteLen keeps in the four bytes ahead of
// a text, as every implementation of it does.
inline std::uint32_t SysStringByteLen(const BSTR text) {
  if (text == nullptr) return 0;
  std::uint32_t length;
  const auto* prefix = reinterpret_cast<const unsigned char*>(text) - sizeof length;
  __builtin_memcpy(&length, prefix, sizeof length);
  return length;
}

}  // namespace win32
