/*
 * Swaps the API table in use, which starts as the native one.
 */
#include "platform/win32.h"

namespace win32 {

namespace detail {
constinit const Win32Api* installedApi = &nativeApi;
}

const Win32Api& NativeApi() {
  return detail::nativeApi;
}

const Win32Api& InstallApi(const Win32Api& api) {
  const Win32Api& previous = *detail::installedApi;
  // Only the address is kept, so `api` must outlive its installation.
  detail::installedApi = &api;
  return previous;
}

}  // namespace win32
