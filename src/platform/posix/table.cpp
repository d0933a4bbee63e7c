// The POSIX table: each member is the function of its name in posix/.
#include "platform/posix/posix.h"

namespace win32 {

constinit const Win32Api detail::nativeApi{
#define TELGEN_SERVICE(name, signature, canFail, failedResult, usualError) .name = posix::name,
#include "platform/services.def"
};

}  // namespace win32
