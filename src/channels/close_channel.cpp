/*
 * Tears down one channel in a fixed order, carrying on past failed steps, and hands the first
 * failure to the caller's slot at the end.
 */
#include "channels/close_channel.h"

#include "channels/channel_table.h"
#include "channels/system_call.h"

namespace telgen {

void CloseChannel(std::int16_t channelNumber, ErrorSlot& slot) {
  const ChannelLookup found = FindChannel(channelNumber);
  if (found.outcome.failed) return;
  ChannelRecord* const record = found.record;

  // Every step runs; the first failure is the one reported.
  Outcome first = UnlinkChannel(record);
  const auto keep = [&first](Outcome outcome) {
    if (!first.failed) first = outcome;
  };
  // The cut needs the handle still open, so it comes before the close.
  if ((record->mode & OpenFlags::ModeOutput) != 0 && record->kind == ChannelKind::Disk) {
    auto cut = CallSystem([&] { return win32::Api().SetEndOfFile(record->handle); });
    if (cut.failed) keep(Outcome::Failure(cut.number()));
  }
  if ((record->channelFlags & ChannelFlags::HandleGiven) == 0) {
    auto closed = CallSystem([&] { return win32::Api().CloseHandle(record->handle); });
    if (closed.failed) keep(Outcome::Failure(closed.number()));
  }
  // Freed only now, since the steps above read the handle and flags from the record.
  FreeChannelRecord(record);
  RecordError(slot, first);
}

}  // namespace telgen
