#include "channels/write_channel.h"

#include "channels/system_call.h"

namespace telgen {
namespace {

constexpr char kLineEnd[2] = {13, 10};

// The steps below report a failure by its run-time number and success as 0:
// a plain byte, which stays in a register on the common path. A failure
// without a number is 51 here already, as recording it would make it.
constexpr std::uint8_t kWritten = 0;

std::uint8_t Failure(std::uint8_t number) {
  return number != kWritten ? number : err::InternalError;
}

bool Writable(const ChannelRecord& record) {
  return (record.mode & ~(OpenFlags::ModeOutput | OpenFlags::ModeAppend)) == 0;
}

// One WriteFile of `count` bytes. On any failure `position` and `column` keep
// their values; the caller moves `column` on success.
std::uint8_t WriteBytes(ChannelRecord& record, const void* bytes, win32::DWORD count) {
  if (!Writable(record)) return err::BadFileMode;
  auto written = CallSystem([&] {
    return win32::Api().WriteFile(record.handle, bytes, count, &record.scratch, nullptr);
  });
  if (written.failed) return Failure(written.number());
  const bool disk = record.kind == ChannelKind::Disk;
  if (record.scratch != count) return disk ? err::DiskFull : err::DeviceIoError;
  if (disk) record.position += count;
  return kWritten;
}

std::uint8_t WriteText(std::int16_t channelNumber, const TextValue& text) {
  const ChannelLookup found = FindChannel(channelNumber);
  if (found.outcome.failed) return Failure(found.outcome.number);
  if (text.empty()) return kWritten;  // the mode is not looked at
  const std::uint8_t failure = WriteBytes(*found.record, text.data(), text.size());
  if (failure == kWritten) found.record->column += text.size();
  return failure;
}

std::uint8_t WriteLineEnd(std::int16_t channelNumber) {
  const ChannelLookup found = FindChannel(channelNumber);
  if (found.outcome.failed) return Failure(found.outcome.number);
  const std::uint8_t failure = WriteBytes(*found.record, kLineEnd, sizeof kLineEnd);
  if (failure == kWritten) found.record->column = 0;
  return failure;
}

}  // namespace

void WriteChannelText(std::int16_t channelNumber, TextValue text, ErrorSlot& slot) {
  const std::uint8_t failure = WriteText(channelNumber, text);
  text.Release();
  if (failure != kWritten) RecordError(slot, failure);
}

void WriteChannelLineEnd(std::int16_t channelNumber, ErrorSlot& slot) {
  const std::uint8_t failure = WriteLineEnd(channelNumber);
  if (failure != kWritten) RecordError(slot, failure);
}

}  // namespace telgen
