// The Windows table: each member is the forwarder of its name in windows/.
#include "platform/windows/windows_api.h"

namespace win32 {

// Our integer types have the widths of the real ones, not always the same
// C++ types (LONG is int here, long there), so values are copied across.
static_assert(sizeof(LONG) == sizeof(::LONG) && sizeof(DWORD) == sizeof(::DWORD));
static_assert(sizeof(OSVERSIONINFOA) == sizeof(::OSVERSIONINFOA));
static_assert(sizeof(STARTUPINFOA) == sizeof(::STARTUPINFOA));
static_assert(sizeof(SYSTEM_INFO) == sizeof(::SYSTEM_INFO));
static_assert(sizeof(OLECHAR) == sizeof(::OLECHAR));

constinit const Win32Api detail::nativeApi{
#define TELGEN_SERVICE(name, signature, canFail, failedResult, usualError) .name = windows::name,
#include "platform/services.def"
};

}  // namespace win32
