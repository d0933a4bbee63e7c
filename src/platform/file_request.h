// What a CreateFileA call asks for, read the one way that the POSIX layer and
// the memory store both read it: the rights its handle gets, the classes of
// the sharing rules those rights fall into, and whether the layer keeps every
// argument it was given (constants.def says, beside each constant, which it
// keeps).
#pragma once

#include <string_view>

#include "platform/win32.h"

namespace win32 {

// The rights of each class of the sharing rules. A right that reads the
// file's data is of the read class, one that changes it of the write class;
// DELETE is the delete class. Each class is written as its FILE_SHARE_ bit,
// so that a handle's classes and another's share mode compare bit by bit.
inline constexpr DWORD kReadClassRights = FILE_READ_DATA | FILE_EXECUTE;
inline constexpr DWORD kWriteClassRights = FILE_WRITE_DATA | FILE_APPEND_DATA;
inline constexpr DWORD kDeleteClassRights = DELETE;

inline constexpr DWORD kKeptRights =
    FILE_READ_DATA | FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_EA | FILE_WRITE_EA |
    FILE_EXECUTE | FILE_DELETE_CHILD | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE |
    READ_CONTROL | WRITE_DAC | WRITE_OWNER | SYNCHRONIZE;
inline constexpr DWORD kKeptShareModes = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
inline constexpr DWORD kKeptFlagsAndAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL |
    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_RANDOM_ACCESS |
    FILE_FLAG_WRITE_THROUGH;

// The specific rights that a generic one stands for on a file.
constexpr DWORD SpecificRights(DWORD access) {
  DWORD rights = access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
  if ((access & GENERIC_READ) != 0) {
    rights |= FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_READ_EA | READ_CONTROL | SYNCHRONIZE;
  }
  if ((access & GENERIC_WRITE) != 0) {
    rights |= FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA |
              READ_CONTROL | SYNCHRONIZE;
  }
  if ((access & GENERIC_EXECUTE) != 0) {
    rights |= FILE_EXECUTE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
  }
  if ((access & GENERIC_ALL) != 0) rights |= kKeptRights;
  return rights;
}

// The classes of `rights` (specific rights), as FILE_SHARE_ bits.
constexpr DWORD ShareClasses(DWORD rights) {
  return ((rights & kReadClassRights) != 0 ? FILE_SHARE_READ : 0) |
         ((rights & kWriteClassRights) != 0 ? FILE_SHARE_WRITE : 0) |
         ((rights & kDeleteClassRights) != 0 ? FILE_SHARE_DELETE : 0);
}

// Whether an open handle and a new opening admit each other: each must share
// every class the other has. A handle of no class takes no part.
constexpr bool SharesWith(DWORD openClasses, DWORD openShare, DWORD classes, DWORD share) {
  if (openClasses == 0 || classes == 0) return true;
  return (classes & ~openShare) == 0 && (openClasses & ~share) == 0;
}

// Whether the last component of `name` is a device name that Windows keeps
// in every directory: CON, PRN, AUX, NUL, COM0 to COM9 or LPT0 to LPT9, in any
// case, alone or followed by an extension, a space or a colon. Windows opens
// the device (which of them depends on its version); the layers have none of
// them and refuse the name (constants.def).
constexpr bool NamesADosDevice(std::string_view name) {
  const std::size_t slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const auto starts = [&](std::string_view word) {
    if (name.size() < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (lower(name[i]) != word[i]) return false;
    }
    return true;
  };
  std::size_t length = 0;
  for (const std::string_view device : {"con", "prn", "aux", "nul"}) {
    if (starts(device)) length = 3;
  }
  for (const std::string_view port : {"com", "lpt"}) {
    if (starts(port) && name.size() > 3 && name[3] >= '0' && name[3] <= '9') length = 4;
  }
  if (length == 0) return false;
  return name.size() == length || name[length] == '.' || name[length] == ' ' || name[length] == ':';
}

// How the caller says it will go through the file: a hint of the cache's,
// which changes no result.
enum class AccessPattern { Normal, Sequential, Random };

struct FileRequest {
  DWORD error = ERROR_SUCCESS;  // ERROR_INVALID_PARAMETER for what the layer does not keep
  DWORD rights = 0;             // specific rights
  DWORD classes = 0;            // of the sharing rules, as FILE_SHARE_ bits
  DWORD share = 0;
  bool readOnly = false;       // FILE_ATTRIBUTE_READONLY for the file the call makes or replaces
  bool directories = false;    // FILE_FLAG_BACKUP_SEMANTICS: a directory opens too
  bool writesThrough = false;  // FILE_FLAG_WRITE_THROUGH: each write reaches the disk
  AccessPattern pattern = AccessPattern::Normal;

  bool reads() const { return (rights & FILE_READ_DATA) != 0; }
  // Writes go to the end and the end cannot be set.
  bool appendsOnly() const { return (rights & kWriteClassRights) == FILE_APPEND_DATA; }
  bool changesData() const { return (rights & kWriteClassRights) != 0; }
};

// Whether an opening with `disposition` makes the file where it is missing.
constexpr bool MayCreate(DWORD disposition) {
  return disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING;
}

// Whether an opening with `disposition` empties the file that is there.
constexpr bool Empties(DWORD disposition) {
  return disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
}

// The last error that an opening which succeeded leaves: OPEN_ALWAYS and
// CREATE_ALWAYS say whether the file was there.
constexpr DWORD OpenedError(DWORD disposition, bool existed) {
  const bool reportsExisting = disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS;
  return existed && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS;
}

constexpr FileRequest MakeFileRequest(DWORD access, DWORD shareMode, DWORD disposition,
                                      DWORD flagsAndAttributes, bool security, bool templateFile) {
  FileRequest request;
  request.rights = SpecificRights(access);
  request.classes = ShareClasses(request.rights);
  request.share = shareMode;
  request.readOnly = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  request.directories = (flagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS) != 0;
  request.writesThrough = (flagsAndAttributes & FILE_FLAG_WRITE_THROUGH) != 0;
  // Both hints at once say nothing about the order.
  const DWORD hints = flagsAndAttributes & (FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_RANDOM_ACCESS);
  request.pattern = hints == FILE_FLAG_SEQUENTIAL_SCAN ? AccessPattern::Sequential
                    : hints == FILE_FLAG_RANDOM_ACCESS ? AccessPattern::Random
                                                       : AccessPattern::Normal;
  const bool kept = (request.rights & ~kKeptRights) == 0 && (shareMode & ~kKeptShareModes) == 0 &&
                    (flagsAndAttributes & ~kKeptFlagsAndAttributes) == 0 && !security &&
                    !templateFile && disposition >= CREATE_NEW &&
                    disposition <= TRUNCATE_EXISTING &&
                    (disposition != TRUNCATE_EXISTING || (access & GENERIC_WRITE) != 0);
  if (!kept) request.error = ERROR_INVALID_PARAMETER;
  return request;
}

}  // namespace win32
