// Every constant of platform/constants.def held to the system's value. A file
// of its own, outside the library's single translation unit: our constants
// are read here before <windows.h> makes their names macros.
#include <cstdint>

#include "platform/win32.h"

namespace {

#define TELGEN_CONSTANT(type, name, value) \
  constexpr std::uint32_t kOur_##name = static_cast<std::uint32_t>(win32::name);
#include "platform/constants.def"

}  // namespace

// <windows.h> ahead of the OLE headers, which build on it.
// clang-format off
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
// clang-format on

// Each name is expanded here as the system's headers define it, a macro or
// an enumerator; a name they do not define fails to build.
#define TELGEN_CONSTANT(type, name, value)                       \
  static_assert(kOur_##name == static_cast<std::uint32_t>(name), \
                #name " differs from the system's");
#include "platform/constants.def"
