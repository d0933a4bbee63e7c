#include "channels/write_channel.h"

#include "channels/system_call.h"

namespace telgen {
namespace {

constexpr char kLineEnd[2] = {13, 10};

bool Writable(const ChannelRecord& record) {
  return (record.mode & ~(OpenFlags::ModeOutput | OpenFlags::ModeAppend)) == 0;
}

// One WriteFile of `count` bytes. On any failure `position` and `column` keep
// their values; the caller moves `column` on success.
Outcome WriteBytes(ChannelRecord& record, const void* bytes, win32::DWORD count) {
  if (!Writable(record)) [[unlikely]] {
    return Outcome::Failure(err::BadFileMode);
  }
  auto written = CallSystem([&] {
    return win32::Api().WriteFile(record.handle, bytes, count, &record.scratch, nullptr);
  });
  if (written.failed()) [[unlikely]] {
    return written.outcome;
  }
  const bool disk = record.kind == ChannelKind::Disk;
  if (record.scratch != count) [[unlikely]] {
    return Outcome::Failure(disk ? err::DiskFull : err::DeviceIoError);
  }
  if (disk) record.position += count;
  return Outcome::Success();
}

Outcome WriteText(std::int16_t channelNumber, const TextValue& text) {
  const Result<ChannelRecord*> found = FindChannel(channelNumber);
  if (found.failed()) return found.outcome;
  if (text.empty()) return Outcome::Success();  // the mode is not looked at
  const Outcome outcome = WriteBytes(*found.value, text.data(), text.size());
  if (!outcome.failed()) found.value->column += text.size();
  return outcome;
}

Outcome WriteLineEnd(std::int16_t channelNumber) {
  const Result<ChannelRecord*> found = FindChannel(channelNumber);
  if (found.failed()) return found.outcome;
  const Outcome outcome = WriteBytes(*found.value, kLineEnd, sizeof kLineEnd);
  if (!outcome.failed()) found.value->column = 0;
  return outcome;
}

}  // namespace

void WriteChannelText(std::int16_t channelNumber, TextValue text, ErrorSlot& slot) {
  const Outcome outcome = WriteText(channelNumber, text);
  text.Release();
  RecordError(slot, outcome);
}

void WriteChannelLineEnd(std::int16_t channelNumber, ErrorSlot& slot) {
  RecordError(slot, WriteLineEnd(channelNumber));
}

}  // namespace telgen
