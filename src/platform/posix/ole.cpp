// The OLE services the run time uses: initialisation and the text allocator.
#include <cstdlib>
#include <cstring>

#include "platform/posix/posix.h"

namespace win32::posix {

HRESULT OleInitialize(LPVOID) {
  return S_OK;
}
void OleUninitialize() {}

// The byte length in the four bytes ahead of the text, the bytes, then two
// zero bytes, as the OLE allocator lays a text out.
BSTR SysAllocStringByteLen(LPCSTR source, UINT length) {
  if (length > 0xFFFFFFFFu - sizeof(std::uint32_t) - 2) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(sizeof(std::uint32_t) + length + 2));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &length, sizeof length);
  unsigned char* bytes = block + sizeof(std::uint32_t);
  if (source != nullptr) std::memcpy(bytes, source, length);
  bytes[length] = 0;
  bytes[length + 1] = 0;
  return reinterpret_cast<BSTR>(bytes);
}

void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  std::free(reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t));
}

}  // namespace win32::posix
