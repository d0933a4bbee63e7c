// The run time's process-wide record. Each subsystem's state is a plain data
// type here; the logic that uses it lives with its subsystem.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "runtime/spin_lock.h"

namespace telgen {

struct ChannelRecord;
struct ThreadBlock;

// The system-call wrapper's state.
struct SystemCallState {
  LockWord lock{0};
  std::uint32_t savedErrorMode = 0;
};

// The arguments of the opening in progress, guarded by the opening lock.
struct OpenRequest {
  std::uint16_t option = 0;
  ChannelRecord* record = nullptr;
  win32::HANDLE callerHandle = nullptr;
  std::uint16_t flags = 0;
  std::int32_t recordLength = 0;
};

// The open channels, newest first, and the locks around them.
struct ChannelTableState {
  ChannelRecord* head = nullptr;
  LockWord tableLock{0};
  LockWord openingLock{0};
  OpenRequest request;
};

// The random generator's state, at its start value: every byte 0xFF.
struct RandomState {
  std::uint32_t halved = 0xFFFFFFFFu;
  std::uint32_t current = 0xFFFFFFFFu;
};

// What start-up learns of its environment. Start-up captures it for any
// program on this run time that asks; this one never does.
struct EnvironmentInfo {
  std::uint32_t platformFamily = 0;
  std::uint32_t buildNumber = 0;
  std::uint16_t processorLevel = 0;
  bool hasMmx = false;
  bool hasFloatingPointKey = false;
};

struct RuntimeData {
  win32::HMODULE moduleHandle = nullptr;
  const char* commandTail = nullptr;
  std::uint32_t showWindow = 0;
  win32::DWORD threadSlot = win32::TLS_OUT_OF_INDEXES;
  ThreadBlock* threadBlock = nullptr;  // the block start-up made for the only thread
  win32::OSVERSIONINFOA version{};
  const char* environmentBlock = nullptr;
  EnvironmentInfo environment;

  SystemCallState systemCall;
  ChannelTableState channels;
  RandomState random;
};

RuntimeData& Runtime();

}  // namespace telgen
