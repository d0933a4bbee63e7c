// The process entry: start-up, the one call of the main procedure, shutdown.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "runtime/errors.h"

namespace telgen {

// The main procedure's contract: module handle, 0, command tail, show-window
// value; its result becomes the exit status.
using MainProcedure = std::uint32_t (*)(win32::HMODULE moduleHandle, std::uint32_t reserved,
                                        const char* commandTail, std::uint32_t showWindow);

inline constexpr std::uint32_t kStartupFailureStatus = 255;

// 64-bit significand, round to nearest even, every exception masked.
inline constexpr std::uint16_t kFloatingPointControlWord = 0x133F;

// Starts the run time, calls `main` once, shuts down and ends the process
// with the main procedure's result through ExitProcess.
[[noreturn]] void ProgramEntry(MainProcedure main);

// Everything ProgramEntry does but ending the process: returns the status it
// would pass to ExitProcess.
std::uint32_t RunProgram(MainProcedure main);

// Where the arguments begin in a zero-terminated command line: past the
// program name and the blanks behind it.
const char* CommandTail(const char* commandLine);

// The per-thread block of the run time's record: made, kept and freed, its
// bytes read by nothing here.
struct ThreadBlock {
  std::uint8_t bytes[84];
};

// The calling thread's block, made zero-filled on first use; null after a
// failed allocation (run-time error 7).
ThreadBlock* AcquireThreadBlock();

// Frees the calling thread's block; false when its slot held none.
bool ReleaseThreadBlock();

// Empty channel table, free locks, the random generator's start value, and
// the floating-point control word.
void ResetRuntimeData();

}  // namespace telgen
