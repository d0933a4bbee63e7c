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

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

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

// What CreateFileA takes. Beside each constant: what both file layers (the
// POSIX one and the memory store) do with it. "Kept" is Windows' behaviour;
// "refused" fails the call with ERROR_INVALID_PARAMETER before anything is
// opened. Any bit not named here is refused. The sharing rules class each
// access right as read, write or delete, or as none: a handle whose rights
// are all of no class takes no part in sharing (platform/file_request.h).
//
// Access rights. The layers have no service for attributes, extended
// attributes or security, so the rights for them are granted as asked and
// matter to sharing only, as Windows classes them.
inline constexpr DWORD FILE_READ_DATA = 0x1;                // kept: ReadFile; class read
inline constexpr DWORD FILE_WRITE_DATA = 0x2;               // kept: WriteFile, SetEndOfFile; write
inline constexpr DWORD FILE_APPEND_DATA = 0x4;              // kept: without FILE_WRITE_DATA every
                                                            // write goes to the end; write
inline constexpr DWORD FILE_READ_EA = 0x8;                  // kept; none
inline constexpr DWORD FILE_WRITE_EA = 0x10;                // kept; none
inline constexpr DWORD FILE_EXECUTE = 0x20;                 // kept (does not read); class read
inline constexpr DWORD FILE_DELETE_CHILD = 0x40;            // kept (a directory's right); none
inline constexpr DWORD FILE_READ_ATTRIBUTES = 0x80;         // kept; none
inline constexpr DWORD FILE_WRITE_ATTRIBUTES = 0x100;       // kept; none
inline constexpr DWORD DELETE = 0x10000;                    // kept (used by no service); delete
inline constexpr DWORD READ_CONTROL = 0x20000;              // kept; none
inline constexpr DWORD WRITE_DAC = 0x40000;                 // kept; none
inline constexpr DWORD WRITE_OWNER = 0x80000;               // kept; none
inline constexpr DWORD SYNCHRONIZE = 0x100000;              // kept; none
inline constexpr DWORD ACCESS_SYSTEM_SECURITY = 0x1000000;  // refused
inline constexpr DWORD MAXIMUM_ALLOWED = 0x2000000;         // refused
inline constexpr DWORD GENERIC_ALL = 0x10000000u;           // kept: every right above; all three
inline constexpr DWORD GENERIC_EXECUTE = 0x20000000u;  // kept: FILE_EXECUTE and none-class ones
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;    // kept: FILE_WRITE_DATA, FILE_APPEND_DATA
inline constexpr DWORD GENERIC_READ = 0x80000000u;     // kept: FILE_READ_DATA

// Share modes, all kept between the handles of the layer. Other programs on
// POSIX are kept out only as far as they honour flock(2) (no sharing at all).
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD FILE_SHARE_DELETE = 0x4;

// Creation dispositions, all kept; any other value is refused.
inline constexpr DWORD CREATE_NEW = 1;
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD OPEN_ALWAYS = 4;
inline constexpr DWORD TRUNCATE_EXISTING = 5;  // refused without the GENERIC_WRITE bit itself,
                                               // as CreateFile asks: FILE_WRITE_DATA or
                                               // GENERIC_ALL is not enough

// Attributes and flags. The layers keep no attribute but read-only; a hint
// is taken as far as the system can take it, and changes no result.
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;     // kept for a file the call creates or
                                                          // CREATE_ALWAYS replaces; the handle
                                                          // itself may still write
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;       // refused: no file keeps it
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;       // refused: no file keeps it
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;     // kept: Windows gives it to every file
                                                          // it makes or replaces anyway
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;      // kept: no attribute
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;  // refused: no file keeps it
inline constexpr DWORD FILE_ATTRIBUTE_OFFLINE = 0x1000;   // refused: no file keeps it
inline constexpr DWORD FILE_ATTRIBUTE_NOT_CONTENT_INDEXED = 0x2000;  // refused: no file keeps it
inline constexpr DWORD FILE_ATTRIBUTE_ENCRYPTED = 0x4000;            // refused: nothing encrypts
inline constexpr DWORD FILE_FLAG_OPEN_NO_RECALL = 0x100000;          // refused: no remote storage
inline constexpr DWORD FILE_FLAG_OPEN_REPARSE_POINT = 0x200000;      // refused: a symbolic link
                                                                     // itself holds no data
inline constexpr DWORD FILE_FLAG_POSIX_SEMANTICS = 0x1000000;        // refused
// Kept: a directory opens too (OPEN_EXISTING, OPEN_ALWAYS; another
// disposition finds it there, ERROR_FILE_EXISTS), and its handle moves no
// data (ERROR_INVALID_FUNCTION).
inline constexpr DWORD FILE_FLAG_BACKUP_SEMANTICS = 0x2000000;
// Refused: only a name can be removed, and by the last close it may lead to
// another file (docs/architecture.md).
inline constexpr DWORD FILE_FLAG_DELETE_ON_CLOSE = 0x4000000;
inline constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x8000000;  // kept: a hint (posix_fadvise)
inline constexpr DWORD FILE_FLAG_RANDOM_ACCESS = 0x10000000;   // kept: a hint (posix_fadvise)
// Refused: its rules for aligned transfers are not kept.
inline constexpr DWORD FILE_FLAG_NO_BUFFERING = 0x20000000;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;  // refused: no asynchronous transfers
// Kept: each write reaches the disk before it returns (O_DSYNC); the memory
// store has no disk.
inline constexpr DWORD FILE_FLAG_WRITE_THROUGH = 0x80000000u;
// A security descriptor or a template file (a pointer that is not null) is
// refused too.
//
// Names. A name holding a control character or one of "*<>?| is refused with
// ERROR_INVALID_NAME, and so is one whose last component is a device name of
// Windows (NamesADosDevice in platform/file_request.h): "nul" is not the null
// device, nor "con" the console, since the layers have no such devices, and
// which names Windows takes for them depends on its version. A separator at
// the end names a directory: over a file, or where the call would create
// one, the name is invalid (ERROR_INVALID_NAME); a missing one is not found.

inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

// SetFilePointer.
inline constexpr DWORD FILE_BEGIN = 0;
inline constexpr DWORD FILE_CURRENT = 1;
inline constexpr DWORD FILE_END = 2;
inline constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

// GetFileType.
inline constexpr DWORD FILE_TYPE_UNKNOWN = 0;
inline constexpr DWORD FILE_TYPE_DISK = 1;
inline constexpr DWORD FILE_TYPE_CHAR = 2;
inline constexpr DWORD FILE_TYPE_PIPE = 3;

// SetErrorMode.
inline constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
inline constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

// Process and thread services.
inline constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;
inline constexpr UINT GMEM_FIXED = 0x0000;
inline constexpr UINT GMEM_ZEROINIT = 0x0040;
inline constexpr DWORD STARTF_USESHOWWINDOW = 0x1;
inline constexpr WORD SW_SHOWDEFAULT = 10;

// Registry.
inline const HKEY HKEY_LOCAL_MACHINE =
    reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u));
inline constexpr REGSAM KEY_READ = 0x20019;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);

// Error codes as the system reports them through GetLastError.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_ARENA_TRASHED = 7;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_BLOCK = 9;
inline constexpr DWORD ERROR_BAD_ENVIRONMENT = 10;
inline constexpr DWORD ERROR_BAD_FORMAT = 11;
inline constexpr DWORD ERROR_INVALID_ACCESS = 12;
inline constexpr DWORD ERROR_INVALID_DATA = 13;
inline constexpr DWORD ERROR_OUTOFMEMORY = 14;
inline constexpr DWORD ERROR_INVALID_DRIVE = 15;
inline constexpr DWORD ERROR_CURRENT_DIRECTORY = 16;
inline constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
inline constexpr DWORD ERROR_NO_MORE_FILES = 18;
inline constexpr DWORD ERROR_WRITE_PROTECT = 19;
inline constexpr DWORD ERROR_BAD_UNIT = 20;
inline constexpr DWORD ERROR_NOT_READY = 21;
inline constexpr DWORD ERROR_BAD_COMMAND = 22;
inline constexpr DWORD ERROR_CRC = 23;
inline constexpr DWORD ERROR_BAD_LENGTH = 24;
inline constexpr DWORD ERROR_SEEK = 25;
inline constexpr DWORD ERROR_NOT_DOS_DISK = 26;
inline constexpr DWORD ERROR_SECTOR_NOT_FOUND = 27;
inline constexpr DWORD ERROR_OUT_OF_PAPER = 28;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_WRONG_DISK = 34;
inline constexpr DWORD ERROR_SHARING_BUFFER_EXCEEDED = 36;
inline constexpr DWORD ERROR_HANDLE_EOF = 38;
inline constexpr DWORD ERROR_HANDLE_DISK_FULL = 39;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BROKEN_PIPE = 109;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
inline constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr DWORD ERROR_FILE_TOO_LARGE = 223;
inline constexpr DWORD ERROR_NO_DATA = 232;
inline constexpr DWORD ERROR_PIPE_NOT_CONNECTED = 233;
inline constexpr DWORD ERROR_NOACCESS = 998;
inline constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;
inline constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;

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
