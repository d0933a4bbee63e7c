// The OLE services the run time uses: initialisation and the texts, which
// are the text cache's (text_cache.cpp).
#include "platform/posix/posix.h"

namespace win32::posix {
namespace {

thread_local unsigned oleInitializations = 0;

}  // namespace

HRESULT OleInitialize(LPVOID) {
  return oleInitializations++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize() {
  if (oleInitializations > 0) --oleInitializations;
}

BSTR SysAllocStringByteLen(LPCSTR source, UINT length) {
  return AllocateCachedText(source, length);
}

BOOL ResizeText(BSTR* text, UINT length) {
  return ResizeCachedText(text, length);
}

void SysFreeString(BSTR text) {
  FreeCachedText(text);
}

}  // namespace win32::posix
