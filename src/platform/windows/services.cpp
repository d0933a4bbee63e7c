// The service table forwarded to the real Win32 and OLE API. Our declarations
// come first, so that the macros of <windows.h> cannot reach into them; after
// it, this file names only the real constants.
// clang-format off
#include "platform/win32.h"
#include "platform/readable.h"

#include <cstdint>

// Every constant of platform/win32.h that the system's headers define too,
// each read here before <windows.h> makes its name a macro, and held to the
// system's value after it.
#define TELGEN_SYSTEM_CONSTANTS(X) \
  X(FILE_READ_DATA) X(FILE_WRITE_DATA) X(FILE_APPEND_DATA) X(FILE_READ_EA) X(FILE_WRITE_EA) \
  X(FILE_EXECUTE) X(FILE_DELETE_CHILD) X(FILE_READ_ATTRIBUTES) X(FILE_WRITE_ATTRIBUTES) \
  X(DELETE) X(READ_CONTROL) X(WRITE_DAC) X(WRITE_OWNER) X(SYNCHRONIZE) \
  X(ACCESS_SYSTEM_SECURITY) X(MAXIMUM_ALLOWED) X(GENERIC_ALL) X(GENERIC_EXECUTE) \
  X(GENERIC_WRITE) X(GENERIC_READ) X(FILE_SHARE_READ) X(FILE_SHARE_WRITE) X(FILE_SHARE_DELETE) \
  X(CREATE_NEW) X(CREATE_ALWAYS) X(OPEN_EXISTING) X(OPEN_ALWAYS) X(TRUNCATE_EXISTING) \
  X(FILE_ATTRIBUTE_READONLY) X(FILE_ATTRIBUTE_HIDDEN) X(FILE_ATTRIBUTE_SYSTEM) \
  X(FILE_ATTRIBUTE_ARCHIVE) X(FILE_ATTRIBUTE_NORMAL) X(FILE_ATTRIBUTE_TEMPORARY) \
  X(FILE_ATTRIBUTE_OFFLINE) X(FILE_ATTRIBUTE_NOT_CONTENT_INDEXED) X(FILE_ATTRIBUTE_ENCRYPTED) \
  X(FILE_FLAG_OPEN_NO_RECALL) X(FILE_FLAG_OPEN_REPARSE_POINT) X(FILE_FLAG_POSIX_SEMANTICS) \
  X(FILE_FLAG_BACKUP_SEMANTICS) X(FILE_FLAG_DELETE_ON_CLOSE) X(FILE_FLAG_SEQUENTIAL_SCAN) \
  X(FILE_FLAG_RANDOM_ACCESS) X(FILE_FLAG_NO_BUFFERING) X(FILE_FLAG_OVERLAPPED) \
  X(FILE_FLAG_WRITE_THROUGH) X(FILE_BEGIN) X(FILE_CURRENT) X(FILE_END) \
  X(INVALID_SET_FILE_POINTER) X(FILE_TYPE_UNKNOWN) X(FILE_TYPE_DISK) X(FILE_TYPE_CHAR) \
  X(FILE_TYPE_PIPE) X(SEM_FAILCRITICALERRORS) X(SEM_NOOPENFILEERRORBOX) X(TLS_OUT_OF_INDEXES) \
  X(GMEM_FIXED) X(GMEM_ZEROINIT) X(STARTF_USESHOWWINDOW) X(SW_SHOWDEFAULT) X(KEY_READ) X(S_OK) \
  X(S_FALSE) X(E_OUTOFMEMORY) X(ERROR_SUCCESS) X(ERROR_INVALID_FUNCTION) \
  X(ERROR_FILE_NOT_FOUND) X(ERROR_PATH_NOT_FOUND) X(ERROR_TOO_MANY_OPEN_FILES) \
  X(ERROR_ACCESS_DENIED) X(ERROR_INVALID_HANDLE) X(ERROR_ARENA_TRASHED) \
  X(ERROR_NOT_ENOUGH_MEMORY) X(ERROR_INVALID_BLOCK) X(ERROR_BAD_ENVIRONMENT) \
  X(ERROR_BAD_FORMAT) X(ERROR_INVALID_ACCESS) X(ERROR_INVALID_DATA) X(ERROR_OUTOFMEMORY) \
  X(ERROR_INVALID_DRIVE) X(ERROR_CURRENT_DIRECTORY) X(ERROR_NOT_SAME_DEVICE) \
  X(ERROR_NO_MORE_FILES) X(ERROR_WRITE_PROTECT) X(ERROR_BAD_UNIT) X(ERROR_NOT_READY) \
  X(ERROR_BAD_COMMAND) X(ERROR_CRC) X(ERROR_BAD_LENGTH) X(ERROR_SEEK) X(ERROR_NOT_DOS_DISK) \
  X(ERROR_SECTOR_NOT_FOUND) X(ERROR_OUT_OF_PAPER) X(ERROR_WRITE_FAULT) X(ERROR_READ_FAULT) \
  X(ERROR_GEN_FAILURE) X(ERROR_SHARING_VIOLATION) X(ERROR_LOCK_VIOLATION) X(ERROR_WRONG_DISK) \
  X(ERROR_SHARING_BUFFER_EXCEEDED) X(ERROR_HANDLE_EOF) X(ERROR_HANDLE_DISK_FULL) \
  X(ERROR_NOT_SUPPORTED) X(ERROR_FILE_EXISTS) X(ERROR_INVALID_PARAMETER) X(ERROR_BROKEN_PIPE) \
  X(ERROR_DISK_FULL) X(ERROR_INSUFFICIENT_BUFFER) X(ERROR_INVALID_NAME) X(ERROR_MOD_NOT_FOUND) \
  X(ERROR_NEGATIVE_SEEK) X(ERROR_DIR_NOT_EMPTY) X(ERROR_BUSY) X(ERROR_ALREADY_EXISTS) \
  X(ERROR_FILENAME_EXCED_RANGE) X(ERROR_FILE_TOO_LARGE) X(ERROR_NO_DATA) \
  X(ERROR_PIPE_NOT_CONNECTED) X(ERROR_NOACCESS) X(ERROR_INVALID_USER_BUFFER) \
  X(ERROR_CANT_RESOLVE_FILENAME)
// The cast to an unsigned 32-bit value lets signed constants, such as the HRESULT codes, be
// compared by their bits with the system's. Pasting the name after kOur_ gives each copy a name
// that no system macro replaces.
#define TELGEN_OURS(name) constexpr std::uint32_t kOur_##name = static_cast<std::uint32_t>(win32::name);
// This expansion must stay ahead of <windows.h>: after it, win32::FILE_END would have its last
// part replaced by the macro's number and would not compile.
TELGEN_SYSTEM_CONSTANTS(TELGEN_OURS)
#undef TELGEN_OURS

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

// At global scope, so that a name the headers do not define fails to build.
#define TELGEN_SAME(name) \
  static_assert(kOur_##name == static_cast<std::uint32_t>(name), #name " differs from the system's");
TELGEN_SYSTEM_CONSTANTS(TELGEN_SAME)
#undef TELGEN_SAME
#undef TELGEN_SYSTEM_CONSTANTS
// clang-format on

#include <algorithm>
#include <cstring>

// <windows.h> makes this name a macro for the unsuffixed function.
#undef GetEnvironmentStringsA

namespace win32 {
namespace {

// Our integer types have the widths of the real ones, not always the same
// C++ types (LONG is int here, long there), so values are copied across.
static_assert(sizeof(LONG) == sizeof(::LONG) && sizeof(DWORD) == sizeof(::DWORD));
// The sizes catch a member that is absent or of another width, but not two members of equal width
// in the wrong order; the copies below go by member name, so they do not depend on the order.
static_assert(sizeof(OSVERSIONINFOA) == sizeof(::OSVERSIONINFOA));
static_assert(sizeof(STARTUPINFOA) == sizeof(::STARTUPINFOA));
static_assert(sizeof(SYSTEM_INFO) == sizeof(::SYSTEM_INFO));
// Both character types must be two bytes wide, because texts are passed between the two BSTR types
// by a cast, without conversion.
static_assert(sizeof(OLECHAR) == sizeof(::OLECHAR));

::HKEY RealKey(HKEY key) {
  // The two HKEY types point to different undefined structs, so only a cast joins them; the
  // handle's value does not change.
  return reinterpret_cast<::HKEY>(key);
}

UINT SetErrorMode(UINT mode) {
  // The result is the mode that was in force before, which a caller needs if it is to restore it.
  return ::SetErrorMode(mode);
}
void SetLastError(DWORD code) {
  ::SetLastError(code);
}
DWORD GetLastError() {
  // The system keeps this code for each thread, and a later call may replace it. The forwarding
  // functions therefore make no system call after the one whose error the caller may want to read.
  return static_cast<DWORD>(::GetLastError());
}

HANDLE CreateFileA(LPCSTR name, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
  // Failure is INVALID_HANDLE_VALUE, so a test for null would miss it. The security record is only
  // declared in our header, and its pointer is passed on by a cast.
  return ::CreateFileA(name, desiredAccess, shareMode,
                       reinterpret_cast<::SECURITY_ATTRIBUTES*>(security), creationDisposition,
                       flagsAndAttributes, templateFile);
}

DWORD GetFileType(HANDLE file) {
  // FILE_TYPE_UNKNOWN can be a real answer or a failure; only the last error tells them apart.
  return static_cast<DWORD>(::GetFileType(file));
}

DWORD SetFilePointer(HANDLE file, LONG distanceLow, LONG* distanceHigh, DWORD moveMethod) {
  ::LONG high = distanceHigh != nullptr ? *distanceHigh : 0;
  // The system gets the address of a local copy, since a pointer to our LONG is not a pointer to
  // its own. Null is passed on as null: without a high word the low word is a signed distance,
  // with one it is the unsigned lower half of 64 bits.
  const ::DWORD position =
      ::SetFilePointer(file, distanceLow, distanceHigh != nullptr ? &high : nullptr, moveMethod);
  // The high word goes back even when the move fails; the copy began with the caller's value, so
  // it is unchanged unless the system wrote to it.
  if (distanceHigh != nullptr) *distanceHigh = static_cast<LONG>(high);
  // With a high word, INVALID_SET_FILE_POINTER may also be the low half of a valid position, so
  // the caller has to consult the last error before it takes this for a failure.
  return static_cast<DWORD>(position);
}

BOOL SetEndOfFile(HANDLE file) {
  return ::SetEndOfFile(file);
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written,
               OVERLAPPED* overlapped) {
  ::DWORD done = 0;
  // The system always gets a place for the count, even if the caller gave none, because it
  // requires one when there is no overlapped record.
  const BOOL ok =
      ::WriteFile(file, buffer, count, &done, reinterpret_cast<::OVERLAPPED*>(overlapped));
  if (written != nullptr) *written = static_cast<DWORD>(done);
  return ok;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped) {
  ::DWORD done = 0;
  const BOOL ok =
      ::ReadFile(file, buffer, count, &done, reinterpret_cast<::OVERLAPPED*>(overlapped));
  // Success with a count of 0 is how the end of a disk file shows, so the count is passed on
  // whatever the result.
  if (read != nullptr) *read = static_cast<DWORD>(done);
  return ok;
}

BOOL DeleteFileA(LPCSTR name) {
  return ::DeleteFileA(name);
}

BOOL CloseHandle(HANDLE object) {
  return ::CloseHandle(object);
}

DWORD TlsAlloc() {
  // TLS_OUT_OF_INDEXES means that no slot was left; 0 is an ordinary index.
  return static_cast<DWORD>(::TlsAlloc());
}
LPVOID TlsGetValue(DWORD index) {
  // Null is both the value of a slot never set in this thread and the failure result. A successful
  // call also sets the last error to ERROR_SUCCESS, so an earlier code must be read before this
  // call.
  return ::TlsGetValue(index);
}
BOOL TlsSetValue(DWORD index, LPVOID value) {
  return ::TlsSetValue(index, value);
}
BOOL TlsFree(DWORD index) {
  return ::TlsFree(index);
}
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  return ::GlobalAlloc(flags, bytes);
}
HGLOBAL GlobalFree(HGLOBAL memory) {
  // Success is null and failure is the same handle again, the opposite of the services that return
  // BOOL.
  return ::GlobalFree(memory);
}
HMODULE GetModuleHandleA(LPCSTR moduleName) {
  // A null name asks for the program's own module. The call adds no reference, so the handle must
  // not be released.
  return ::GetModuleHandleA(moduleName);
}
void ExitProcess(UINT exitCode) {
  ::ExitProcess(exitCode);
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  // The size is read from the record before the system sees it, so null has to be refused here,
  // with an error code as the system would leave.
  if (info == nullptr) {
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  ::OSVERSIONINFOA real{};
  // The size is the caller's own, not sizeof real, so the system judges what the caller declared.
  real.dwOSVersionInfoSize = info->dwOSVersionInfoSize;
  const BOOL ok = ::GetVersionExA(&real);
  if (ok) {
    info->dwMajorVersion = static_cast<DWORD>(real.dwMajorVersion);
    info->dwMinorVersion = static_cast<DWORD>(real.dwMinorVersion);
    info->dwBuildNumber = static_cast<DWORD>(real.dwBuildNumber);
    info->dwPlatformId = static_cast<DWORD>(real.dwPlatformId);
    // All 128 bytes are copied, including those after the terminating null; the size check above
    // holds both records to one layout size.
    std::memcpy(info->szCSDVersion, real.szCSDVersion, sizeof info->szCSDVersion);
  }
  return ok;
}

void GetStartupInfoA(STARTUPINFOA* info) {
  ::STARTUPINFOA real{};
  // The system's record needs its own size, whatever the caller has left in cb; that member is
  // overwritten below.
  real.cb = sizeof real;
  ::GetStartupInfoA(&real);
  info->cb = static_cast<DWORD>(real.cb);
  // The three texts and lpReserved2 below still belong to the system, because their pointers are
  // copied and not what they point to.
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

LPSTR GetCommandLineA() {
  return ::GetCommandLineA();
}
LPCH GetEnvironmentStringsA() {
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
  // This member is as wide as a pointer in both records, so it is copied without the cast to DWORD
  // that would cut it in a 64-bit build.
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
  // After a failed open the caller's key becomes null, unless the system stored something else,
  // rather than keeping an old value that might be closed by mistake.
  if (result != nullptr) *result = reinterpret_cast<HKEY>(opened);
  return static_cast<LSTATUS>(status);
}

LSTATUS RegCloseKey(HKEY key) {
  return static_cast<LSTATUS>(::RegCloseKey(RealKey(key)));
}

HRESULT OleInitialize(LPVOID reserved) {
  // S_FALSE also counts as success: OLE was already initialized on this thread. Each successful
  // call, S_FALSE included, needs its own OleUninitialize.
  return static_cast<HRESULT>(::OleInitialize(reserved));
}
void OleUninitialize() {
  ::OleUninitialize();
}

BSTR SysAllocStringByteLen(LPCSTR source, UINT length) {
  // The length counts bytes, not characters, and may be odd. With a null source the block is
  // allocated but its text is left unset.
  return reinterpret_cast<BSTR>(::SysAllocStringByteLen(source, length));
}

// OLE resizes only texts of whole characters: a text of any byte length
// moves to a new block.
BOOL SysReAllocStringByteLen(BSTR* text, UINT length) {
  ::BSTR grown = ::SysAllocStringByteLen(nullptr, length);
  // The new block is obtained before the old one is touched, so on failure the caller still owns a
  // whole, unchanged text.
  if (grown == nullptr) return FALSE;
  if (*text != nullptr) {
    const auto old = reinterpret_cast<::BSTR>(*text);
    // The shorter length bounds the copy: growing from 3 bytes to 10 copies 3 and leaves 7 for the
    // caller to fill, and shrinking from 10 to 3 copies 3. The copy must come before the old block
    // is freed.
    std::memcpy(grown, old, std::min(::SysStringByteLen(old), length));
    ::SysFreeString(old);
  }
  *text = reinterpret_cast<BSTR>(grown);
  return TRUE;
}

void SysFreeString(BSTR text) {
  ::SysFreeString(reinterpret_cast<::BSTR>(text));
}

}  // namespace

// Each member is the forwarding function of its name above.
constinit const Win32Api detail::nativeApi{
#define TELGEN_SERVICE(name, signature, canFail, failedResult, usualError) .name = name,
#include "platform/services.def"
};

namespace {

// Whether every page of the range is committed with one of the protections
// of `allowed` and is no guard page, region by region as the system maps them.
bool EveryRegion(const void* bytes, std::size_t count, ::DWORD allowed) {
  // An empty range passes even at null, and it must leave here, since count - 1 below would wrap
  // round for 0.
  if (count == 0) return true;
  const auto first = reinterpret_cast<std::uintptr_t>(bytes);
  std::uintptr_t last = 0;
  // The last byte is inclusive, so that a range may end at the very top of the address space: in
  // 32 bits, 16 bytes from 0xFFFFFFF0 give 0xFFFFFFFF, while 17 overflow and are refused.
  if (bytes == nullptr || __builtin_add_overflow(first, count - 1, &last)) return false;
  for (std::uintptr_t at = first;;) {
    MEMORY_BASIC_INFORMATION region{};
    // The query fails for an address outside the part of memory that the process may use, which
    // counts as no access.
    if (::VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0) {
      return false;
    }
    // The state is tested first because the protection has no meaning for a free region.
    // PAGE_GUARD is a flag added to an ordinary protection, so it needs its own test: the first
    // touch of such a page raises an exception.
    if (region.State != MEM_COMMIT || (region.Protect & allowed) == 0 ||
        (region.Protect & PAGE_GUARD) != 0) {
      return false;
    }
    // The region starts at the page that holds the address, not at the address itself. For 0x2000
    // bytes from 0x10010, last is 0x1200F; a region of 0x1000 at 0x10000 ends at 0x11000, and the
    // walk goes on from there.
    const auto end = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    // An end of 0 means that the region reaches the top of the address space and the sum wrapped
    // round; without this test the walk would start again at address 0.
    if (end == 0 || end > last) return true;
    at = end;
  }
}

// Copy-on-write pages are included, because a write to one succeeds and gives the process its own
// copy.
constexpr ::DWORD kWritable =
    PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

}  // namespace

bool BytesReadable(const void* bytes, std::size_t count) {
  // Each writable protection also permits reading, so the read-only ones are added to it.
  // PAGE_EXECUTE alone and PAGE_NOACCESS are in neither set and are refused.
  return EveryRegion(bytes, count, kWritable | PAGE_READONLY | PAGE_EXECUTE_READ);
}

bool BytesWritable(void* bytes, std::size_t count) {
  // The answer holds only for the moment of the query: another thread can change the protection or
  // release the memory before it is used.
  return EveryRegion(bytes, count, kWritable);
}

}  // namespace win32
