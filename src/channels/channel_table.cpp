#include "channels/channel_table.h"

#include <cstddef>
#include <new>

#include "runtime/spin_lock.h"

namespace telgen {
namespace {

// The text allocator keeps a 4-byte length ahead of what it hands out, so its
// blocks promise 4-byte alignment at best, less than the header's pointers
// need on a 64-bit host. The header therefore sits at the first aligned
// address at least one byte into the block, and the byte just before it says
// how far in that is, so that the block can be found again.
constexpr std::size_t kRecordAlign = alignof(ChannelRecord);
static_assert(kRecordAlign <= 255);

}  // namespace

ChannelRecord* AllocateChannelRecord(std::int32_t recordLength) {
  if (recordLength < 0) return nullptr;
  const std::uint64_t bytes = std::uint64_t{kRecordAlign} + sizeof(ChannelRecord) +
                              static_cast<std::uint32_t>(recordLength);
  // Never true while a record length is 32-bit (branch unreachable); it guards
  // the conversion to UINT below.
  if (bytes > 0xFFFFFFFFu) return nullptr;  // GCOVR_EXCL_BR_LINE
  win32::BSTR block = win32::Api().SysAllocStringByteLen(nullptr, static_cast<win32::UINT>(bytes));
  if (block == nullptr) return nullptr;
  auto* start = reinterpret_cast<unsigned char*>(block);
  const std::size_t offset = kRecordAlign - reinterpret_cast<std::uintptr_t>(start) % kRecordAlign;
  start[offset - 1] = static_cast<unsigned char>(offset);
  return new (start + offset) ChannelRecord{};
}

void FreeChannelRecord(ChannelRecord* record) {
  if (record == nullptr) return;
  auto* header = reinterpret_cast<unsigned char*>(record);
  const std::size_t offset = header[-1];
  record->~ChannelRecord();  // releases fileName
  win32::Api().SysFreeString(reinterpret_cast<win32::BSTR>(header - offset));
}

Result<ChannelRecord*> FindChannel(std::int16_t channelNumber) {
  ChannelTableState& table = Runtime().channels;
  AcquireLock(table.tableLock);
  ChannelRecord* record = table.head;
  while (record != nullptr && record->channelNumber != channelNumber) record = record->next;
  ReleaseLock(table.tableLock);
  if (record == nullptr) return Outcome::Failure(err::BadChannelNumber);
  return record;
}

Outcome LinkChannel(ChannelRecord* record) {
  ChannelTableState& table = Runtime().channels;
  AcquireLock(table.tableLock);
  if (record == nullptr) {
    ReleaseLock(table.tableLock);
    return Outcome::Failure(err::ChannelListDamaged);
  }
  record->next = table.head;
  table.head = record;
  ReleaseLock(table.tableLock);
  return Outcome::Success();
}

Outcome UnlinkChannel(ChannelRecord* record) {
  if (record == nullptr) return Outcome::Failure(err::ChannelListDamaged);
  ChannelTableState& table = Runtime().channels;
  AcquireLock(table.tableLock);
  ChannelRecord* const after = record->next;
  record->next = nullptr;
  for (ChannelRecord** link = &table.head; *link != nullptr; link = &(*link)->next) {
    if (*link == record) {
      *link = after;
      ReleaseLock(table.tableLock);
      return Outcome::Success();
    }
  }
  ReleaseLock(table.tableLock);
  return Outcome::Failure(err::ChannelListDamaged);
}

}  // namespace telgen
