// Pieces of the POSIX implementation shared between its files.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/win32.h"

namespace win32::posix {

// The Win32 code that Windows reports in the situation POSIX reports as
// `error` (an errno value).
DWORD Win32ErrorFromErrno(int error);

// A handle names descriptor d with limits l as 64 * (d + 1) + 4 * l: never 0,
// never all one bits, whatever descriptors are open. A character device's
// handle always has kAsksForBuffers: HandleFromDescriptor asks fstat whether
// the descriptor is one, HandleOfOpened, for CreateFileA, takes the mode that
// its fstat saw and keeps the file's type for GetFileType (handles.cpp).
HANDLE HandleFromDescriptor(int fd, unsigned limits = 0);
HANDLE HandleOfOpened(int fd, unsigned limits, mode_t mode);
int DescriptorFromHandle(HANDLE handle);  // -1 when it names none
unsigned LimitsOfHandle(HANDLE handle);   // of a handle that names a descriptor
// The descriptor of a handle that may write and needs no buffer asked about,
// or -1 (handles.cpp).
int WritingDescriptor(HANDLE handle);

// Takes part in the share modes of the file open at `fd` (a regular file) for
// a handle of the sharing classes `classes` (FILE_SHARE_ bits, not 0, as
// platform/file_request.h reads them) that shares `shareMode`; `readable`
// tells whether the descriptor was opened for reading. ERROR_SUCCESS, or
// ERROR_SHARING_VIOLATION when an open handle of it and this opening do not
// share enough, or when this opening shares nothing and another program holds
// a lock on the file; ERROR_SHARING_BUFFER_EXCEEDED when so many handles are
// open that this one finds no room for its marks.
DWORD ClaimShareAccess(int fd, bool readable, DWORD classes, DWORD shareMode);

// What a handle of CreateFileA may not do, whatever its descriptor allows:
// Windows' rights are finer than a descriptor's access mode; and what its
// services must ask first. Carried in the handle's value; a handle made of
// another descriptor has only kAsksForBuffers, where it applies.
enum HandleLimit : unsigned {
  kNoRead = 1,          // no FILE_READ_DATA
  kNoWrite = 2,         // neither FILE_WRITE_DATA nor FILE_APPEND_DATA
  kNoCut = 4,           // FILE_APPEND_DATA alone: the end stays where the writes put it
  kAsksForBuffers = 8,  // a device, which may not touch a buffer the kernel would refuse
};

// Every service of the list, each defined in the file of its kind.
#define TELGEN_SERVICE(name, signature, canFail, failedResult, usualError) \
  std::type_identity_t<signature> name;
#include "platform/services.def"

// The file services' shared pieces, each defined in the file of its topic:
// handles.cpp, opening.cpp, transfer.cpp and deletion.cpp.

// FALSE, with `code` as the last error.
inline BOOL Fail(DWORD code) {
  SetLastError(code);
  return FALSE;
}

// Makes a vanished reader or an exceeded file-size limit an error code of the
// write, as on Windows, in place of a signal that ends the process
// (transfer.cpp).
void QuietWriteSignals();

bool SameFile(const struct stat& a, const struct stat& b);

// Why `name` cannot be opened with `disposition` as Windows reads it, or
// ERROR_SUCCESS (opening.cpp).
DWORD NameError(const char* name, DWORD disposition);
// The code of an ENOENT from the opening of `name`: the file or its path is
// missing, or, where the call would have created the file, its directory
// refused the new entry.
DWORD MissingEntryError(const char* name, bool creates);

// The text cache (text_cache.cpp), which serves SysAllocStringByteLen,
// ResizeText and SysFreeString with their contracts.
BSTR AllocateCachedText(LPCSTR source, UINT length);
BOOL ResizeCachedText(BSTR* text, UINT length);
void FreeCachedText(BSTR text);

// The command line Windows would show for these arguments, parsed back into
// the same arguments by the Windows rules: the program name quoted when it is
// empty or holds a character up to the blank, every other argument quoted
// when it is empty or holds white space or a quote. Writes at most `capacity`
// bytes to `line`, no terminator, and returns the whole length.
std::size_t QuoteCommandLine(int argc, const char* const* argv, char* line, std::size_t capacity);

// The file systems that the kernel itself answers for.
enum class KernelFileSystem : long {
  Proc = 0x9fa0,     // PROC_SUPER_MAGIC
  Sys = 0x62656572,  // SYSFS_MAGIC
};

// Reads the file at `path` on the kernel's file system `system` into
// `bytes`, which has room for `room` bytes (at least 2), with a zero byte
// behind what it read; the length without that byte. -1 where the path leads
// to anything else (a plain directory or another file system in the kernel's
// place, a FIFO or a device planted there, a symbolic link at the end) or
// cannot be read, or where the file fills the room. Made for the kernel's
// attributes, which one read gives whole where it has room for them. Never
// waits for a writer.
long ReadKernelFile(const char* path, KernelFileSystem system, char* bytes, std::size_t room);

// GetSystemInfo's wProcessorLevel and wProcessorRevision for an x86 processor
// whose identification (cpuid leaf 1) gives `signature` in eax: the family,
// and the model and stepping, each with the extended bits where they count.
struct ProcessorIdentity {
  WORD level;
  WORD revision;
};
ProcessorIdentity IdentifyProcessor(std::uint32_t signature);

}  // namespace win32::posix
