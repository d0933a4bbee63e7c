#include "channels/open_channel.h"

#include <algorithm>
#include <cstring>

#include "channels/system_call.h"
#include "runtime/spin_lock.h"

namespace telgen {
namespace {

constexpr std::uint32_t kMaxNameLength = 255;
constexpr std::int32_t kMaxRecordModeLength = 32768;

std::int32_t EffectiveRecordLength(std::uint8_t mode, std::int32_t requested) {
  if ((mode & OpenFlags::ModeRecord) != 0) return requested;
  if ((mode & (OpenFlags::ModeOutput | OpenFlags::ModeAppend | OpenFlags::ModeByteRecords)) != 0)
    return 1;
  return requested;
}

// Codes 1 to 4 give the share mode code - 1. Any other code has no meaning,
// and code - 1 would hand the system either every sharing bit (code 0) or the
// delete-sharing bit (5 to 7), letting other openers in where the caller
// asked for nothing of the sort. Such a code is read as "no sharing": the
// strictest reading can only keep others out, never let them in.
win32::DWORD ShareMode(std::uint8_t access) {
  const unsigned code = access & OpenFlags::SharingMask;
  if (code < OpenFlags::ShareNone || code > OpenFlags::ShareBoth) return 0;
  return code - 1;
}

win32::DWORD DesiredAccess(std::uint8_t access) {
  return static_cast<win32::DWORD>(access & (OpenFlags::AccessRead | OpenFlags::AccessWrite)) << 24;
}

// A zero-distance seek to the position it gives; `scratch` carries the
// distance's and the result's high half.
Result<std::uint64_t> SeekTo(ChannelRecord& record, win32::DWORD method) {
  record.scratch = 0;
  auto call = CallSystem([&] {
    return win32::Api().SetFilePointer(record.handle, 0,
                                       reinterpret_cast<win32::LONG*>(&record.scratch), method);
  });
  if (call.failed()) return call.outcome;
  return std::uint64_t{call.value} | std::uint64_t{record.scratch} << 32;
}

// Positions the file as the channel's mode asks; the first matching rule wins.
// The append, record and read modes are the run time's, which this program
// never opens in.
Outcome Position(ChannelRecord& record) {
  const bool disk = record.kind == ChannelKind::Disk;
  const std::uint8_t mode = record.mode;
  if (mode == OpenFlags::ModeOutput) {
    if (!disk) return Outcome::Success();
    if (const auto start = SeekTo(record, win32::FILE_BEGIN); start.failed()) return start.outcome;
    return CallSystem([&] { return win32::Api().SetEndOfFile(record.handle); }).outcome;
  }
  if ((mode & OpenFlags::ModeAppend) != 0) {
    const Result<std::uint64_t> end = SeekTo(record, win32::FILE_END);
    if (end.failed()) return end.outcome;
    if (!disk) return Outcome::Failure(err::BadFileMode);
    record.position = end.value;
    return Outcome::Success();
  }
  if ((mode & OpenFlags::ModeRecord) != 0) {
    if (record.recordLength > kMaxRecordModeLength) {
      return Outcome::Failure(err::ArgumentOutOfRange);
    }
    if (record.option == 0) record.position = ~std::uint64_t{0};
    return SeekTo(record, win32::FILE_BEGIN).outcome;
  }
  if ((mode & OpenFlags::ModeRead) != 0) {
    if (!disk) return Outcome::Success();
    if (const auto start = SeekTo(record, win32::FILE_BEGIN); start.failed()) return start.outcome;
    return CallSystem([&] {
             return win32::Api().ReadFile(record.handle, record.buffer(),
                                          static_cast<win32::DWORD>(record.recordLength),
                                          &record.bytesRead, nullptr);
           })
        .outcome;
  }
  if ((mode & OpenFlags::ModeUnpositioned) != 0) return Outcome::Success();
  return SeekTo(record, win32::FILE_BEGIN).outcome;
}

// CreateFileA, and once more without write access where the flags allow it.
// The handle alone decides: OPEN_ALWAYS on an existing file succeeds with a
// non-zero last error.
Outcome CreateHandle(const char* name, std::uint8_t mode, std::uint8_t& access,
                     win32::HANDLE& handle) {
  const win32::DWORD disposition =
      (mode & OpenFlags::ModeRead) != 0 ? win32::OPEN_EXISTING : win32::OPEN_ALWAYS;
  for (;;) {
    auto created = CallSystem([&] {
      return win32::Api().CreateFileA(name, DesiredAccess(access), ShareMode(access), nullptr,
                                      disposition, win32::FILE_ATTRIBUTE_NORMAL, nullptr);
    });
    if (created.value != win32::INVALID_HANDLE_VALUE) {
      handle = created.value;
      return Outcome::Success();
    }
    // Refused without a last error, it fails all the same (51).
    if ((access & OpenFlags::AccessFixed) != 0 || (access & OpenFlags::AccessWrite) == 0) {
      return Outcome::Failure(created.outcome.number);
    }
    access = static_cast<std::uint8_t>(access & ~OpenFlags::AccessWrite);
  }
}

// The opening itself: checks the request, makes and links the record, gets
// the handle, positions the file and allocates the name text. What it has
// built is noted in `request.record` for the failure exit to undo.
Outcome BuildChannel(OpenRequest& request, std::int16_t channelNumber, const char* name,
                     std::uint32_t nameLength, bool forbiddenByte) {
  const std::uint8_t mode = OpenFlags::Mode(request.flags);
  std::uint8_t access = OpenFlags::Access(request.flags);

  if (request.callerHandle == nullptr && nameLength == 0) {
    return Outcome::Failure(err::BadFileName);
  }
  if (forbiddenByte) return Outcome::Failure(err::BadFileName);
  request.recordLength = EffectiveRecordLength(mode, request.recordLength);
  if (channelNumber < 0) return Outcome::Failure(err::BadChannelNumber);
  if (request.recordLength < 1) return Outcome::Failure(err::ArgumentOutOfRange);
  if (!FindChannel(channelNumber).failed()) {
    return Outcome::Failure(err::ChannelAlreadyOpen);
  }

  // Allocated with every header field zero.
  ChannelRecord* record = AllocateChannelRecord(request.recordLength);
  if (record == nullptr) return Outcome::Failure(err::MemoryExhausted);
  request.record = record;
  // Linking fails only for a null record, which returned above (branch unreachable).
  if (Outcome linked = LinkChannel(record); linked.failed()) return linked;  // GCOVR_EXCL_BR_LINE

  win32::HANDLE handle = request.callerHandle;
  if (handle == nullptr) {
    if (Outcome created = CreateHandle(name, mode, access, handle); created.failed()) {
      return created;
    }
  }
  record->handle = handle;
  record->kind = ChannelKind::Disk;
  record->channelFlags = request.callerHandle != nullptr ? ChannelFlags::HandleGiven : 0;
  record->mode = mode;
  record->access = access;
  record->channelNumber = channelNumber;
  record->recordLength = request.recordLength;
  record->option = request.option;

  // Any type but a disk makes a Device channel. A query that failed outright
  // fails the opening: taking a disk file for a device would leave its old
  // bytes behind the new ones, as a device is neither emptied nor cut.
  auto type = CallSystem([&] { return win32::Api().GetFileType(handle); });
  if (type.value == win32::FILE_TYPE_UNKNOWN && type.failed()) return type.outcome;
  if (type.value != win32::FILE_TYPE_DISK) record->kind = ChannelKind::Device;

  if (Outcome positioned = Position(*record); positioned.failed()) return positioned;

  Result<TextValue> text = AllocateText(static_cast<std::int32_t>(nameLength));
  if (text.failed()) return text.outcome;
  record->fileName = std::move(text.value);
  return Outcome::Success();
}

}  // namespace

void OpenChannel(std::int16_t channelNumber, TextValue fileName, std::uint16_t flags,
                 std::int32_t recordLength, std::uint16_t option, win32::HANDLE callerHandle,
                 ErrorSlot& slot) {
  ChannelTableState& table = Runtime().channels;
  AcquireLock(table.openingLock);

  char name[kMaxNameLength + 1];
  OpenRequest& request = table.request;
  request = {.option = static_cast<std::uint16_t>(option & 1),
             .record = nullptr,
             .callerHandle = callerHandle,
             .flags = flags,
             .recordLength = recordLength};

  // A zero byte would end the name early for the system and so open another
  // file than the one named: it is refused like the wildcards.
  const std::uint32_t nameLength = std::min(fileName.size(), kMaxNameLength);
  bool forbiddenByte = false;
  for (std::uint32_t i = 0; i < nameLength; ++i) {
    const char c = fileName.data()[i];
    forbiddenByte = forbiddenByte || c == '*' || c == '?' || c == '\0';
    name[i] = c;
  }
  name[nameLength] = '\0';
  fileName.Release();

  const Outcome outcome = BuildChannel(request, channelNumber, name, nameLength, forbiddenByte);
  ChannelRecord* const record = request.record;
  request = {};  // nothing of this opening is left to point at

  if (!outcome.failed()) {
    ReleaseLock(table.openingLock);
    if (nameLength != 0) std::memcpy(record->fileName.data(), name, nameLength);
    return;
  }

  // Nothing of a failed opening remains in the run time: not the record, not
  // a handle that it obtained itself. A caller's handle stays open. A file
  // that the opening made stays, empty: its name may lead to another
  // program's file by now, and only a name is left to remove it by.
  if (record != nullptr) {
    (void)UnlinkChannel(record);
    if (record->handle != nullptr && (record->channelFlags & ChannelFlags::HandleGiven) == 0) {
      (void)CallSystem([&] { return win32::Api().CloseHandle(record->handle); });
    }
    FreeChannelRecord(record);
  }
  ReleaseLock(table.openingLock);
  RecordError(slot, outcome);
}

}  // namespace telgen
