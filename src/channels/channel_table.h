// The table of open channels: one record per open channel number, newest
// first, guarded by the table lock.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "runtime/errors.h"
#include "runtime/runtime_data.h"
#include "runtime/text.h"

namespace telgen {

enum class ChannelKind : std::uint16_t { Disk = 1, Device = 2 };

// The 16-bit word of an opening: the mode in the high byte, access and
// sharing in the low byte.
struct OpenFlags {
  // Mode byte. The run time opens in every mode; this program only in ModeOutput.
  static constexpr std::uint8_t ModeRead = 0x01;
  static constexpr std::uint8_t ModeOutput = 0x02;
  static constexpr std::uint8_t ModeRecord = 0x04;
  static constexpr std::uint8_t ModeAppend = 0x08;
  static constexpr std::uint8_t ModeUnpositioned = 0x10;
  static constexpr std::uint8_t ModeByteRecords = 0x20;

  // Access and sharing byte.
  static constexpr std::uint8_t AccessRead = 0x80;
  static constexpr std::uint8_t AccessWrite = 0x40;
  static constexpr std::uint8_t AccessFixed = 0x20;  // no second attempt without write
  // The share mode is the sharing code less one; this program passes ShareNone.
  static constexpr std::uint8_t SharingMask = 0x07;
  static constexpr std::uint8_t ShareNone = 1;
  static constexpr std::uint8_t ShareRead = 2;
  static constexpr std::uint8_t ShareWrite = 3;
  static constexpr std::uint8_t ShareBoth = 4;

  static constexpr std::uint16_t Make(std::uint8_t mode, std::uint8_t access) {
    return static_cast<std::uint16_t>(mode << 8 | access);
  }
  static constexpr std::uint8_t Mode(std::uint16_t flags) {
    return static_cast<std::uint8_t>(flags >> 8);
  }
  static constexpr std::uint8_t Access(std::uint16_t flags) {
    return static_cast<std::uint8_t>(flags & 0xFF);
  }
};

struct ChannelFlags {
  static constexpr std::uint16_t HandleGiven = 4;  // the caller's handle: never closed here
};

// One open channel. Lives in one allocation of the text allocator, the header
// followed by `recordLength` bytes of buffer; see AllocateChannelRecord.
struct ChannelRecord {
  ChannelRecord* next = nullptr;
  std::int16_t channelNumber = 0;
  win32::HANDLE handle = nullptr;
  ChannelKind kind{};
  std::uint8_t mode = 0;
  std::uint8_t access = 0;
  TextValue fileName;
  std::uint64_t position = 0;
  std::int32_t recordLength = 0;
  std::uint32_t column = 0;  // bytes since the last line end: kept, read by nothing here
  std::uint32_t bytesRead = 0;
  std::uint16_t channelFlags = 0;
  std::uint16_t option = 0;
  std::uint32_t scratch = 0;  // out-parameter of the channel's system calls

  std::uint8_t* buffer() { return reinterpret_cast<std::uint8_t*>(this + 1); }
};

// A record with every header field zero and `recordLength` bytes of buffer,
// or null when it cannot be allocated.
ChannelRecord* AllocateChannelRecord(std::int32_t recordLength);

// Releases the record's file name, then its allocation. Null does nothing.
void FreeChannelRecord(ChannelRecord* record);

// The record open under `channelNumber`, or failure 52.
Result<ChannelRecord*> FindChannel(std::int16_t channelNumber);

// Puts the record at the head of the table; a null record fails with 242.
Outcome LinkChannel(ChannelRecord* record);

// Takes the record out of the table; 242 when it is null or not in it.
Outcome UnlinkChannel(ChannelRecord* record);

}  // namespace telgen
