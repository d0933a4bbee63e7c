// The program's main procedure: two files of synthetic telephone-directory
// records, written through channel 9.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "runtime/errors.h"
#include "runtime/text.h"

namespace telgen {

inline constexpr std::int32_t kRecordsPerFile = 2500;

// Writes "telephone.txt", then "telephon2.txt". Its result, the exit status,
// is 0 when nothing failed, otherwise the number of the first error recorded.
std::uint32_t GenerateDirectoryFiles(win32::HMODULE moduleHandle, std::uint32_t reserved,
                                     const char* commandTail, std::uint32_t showWindow);

// One pass: opens the file for output, writes `records` records and closes
// it. Every error is recorded in `slot` and the pass goes on.
void WriteDirectoryFile(TextValue fileName, ErrorSlot& slot,
                        std::int32_t records = kRecordsPerFile);

}  // namespace telgen
