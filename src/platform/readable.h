// Whether memory can be read or written, asked of the system rather than
// found out by a fault: a file service given a buffer it cannot use refuses
// the call before it moves a byte, as Windows does, instead of moving part of
// it (the kernel copies page by page) or ending the process.
#pragma once

#include <cstddef>

// What the platform layer answers beside the services, which Win32 does not
// have: in `host`, not `win32`.
namespace host {

// Whether every byte of [bytes, bytes + count) can be read; true for count 0.
bool BytesReadable(const void* bytes, std::size_t count);

// Whether every byte of [bytes, bytes + count) can be written; true for count
// 0. The bytes stay as they are, unless another thread writes them meanwhile:
// a byte of each page may be read and written back.
bool BytesWritable(void* bytes, std::size_t count);

}  // namespace host
