// Pieces of the Windows forwarders shared between their files. Our
// declarations come first, so that the macros of <windows.h> cannot reach
// into them; after it, the forwarders name only the real constants.
#pragma once

// clang-format off
#include "platform/win32.h"

#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
// clang-format on

#include <type_traits>

// <windows.h> makes this name a macro for the unsuffixed function.
#undef GetEnvironmentStringsA

namespace win32::windows {

// Every service of the list, each forwarded to the real API in the file of
// its kind. The table names them here, so that one left out fails the link
// rather than taking the system's function of the same name.
#define TELGEN_SERVICE(name, signature, canFail, failedResult, usualError) \
  std::type_identity_t<signature> name;
#include "platform/services.def"

}  // namespace win32::windows
