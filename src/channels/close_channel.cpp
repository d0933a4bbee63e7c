/*
 * Closing finds the record by its number and unlinks it first, so that later lookups miss it; the
 * system calls then use its handle, and only after them is the record freed and the outcome
 * recorded.
 */
#include "channels/close_channel.h"

#include "channels/channel_table.h"
#include "channels/system_call.h"

namespace telgen {

void CloseChannel(std::int16_t channelNumber, ErrorSlot& slot) {
  const Result<ChannelRecord*> found = FindChannel(channelNumber);
  if (found.failed()) return;
  ChannelRecord* const record = found.value;

  // Every step runs; the first failure is the one reported.
  Outcome first = UnlinkChannel(record);
  const auto keep = [&first](Outcome outcome) {
    if (!first.failed()) first = outcome;
  };
  if ((record->mode & OpenFlags::ModeOutput) != 0 && record->kind == ChannelKind::Disk) {
    // SetEndOfFile cuts at the handle's current file pointer, so it has to run before CloseHandle.
    auto cut = CallSystem([&] { return win32::Api().SetEndOfFile(record->handle); });
    if (cut.failed()) keep(cut.outcome);
  }
  if ((record->channelFlags & ChannelFlags::HandleGiven) == 0) {
    auto closed = CallSystem([&] { return win32::Api().CloseHandle(record->handle); });
    if (closed.failed()) keep(closed.outcome);
  }
  FreeChannelRecord(record);
  RecordError(slot, first);
}

}  // namespace telgen
