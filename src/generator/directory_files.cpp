#include "generator/directory_files.h"

#include <utility>

#include "channels/close_channel.h"
#include "channels/open_channel.h"
#include "channels/write_channel.h"
#include "numeric/extended.h"
#include "numeric/number_text.h"
#include "numeric/random.h"

namespace telgen {
namespace {

constexpr std::int16_t kChannel = 9;
constexpr std::uint16_t kOutputFlags = OpenFlags::Make(
    OpenFlags::ModeOutput, OpenFlags::AccessWrite | OpenFlags::AccessFixed | OpenFlags::ShareNone);
constexpr std::int32_t kRecordLength = 128;
constexpr std::uint16_t kOption = 1;
constexpr std::int16_t kIndexOffset = 100;
constexpr std::int32_t kRandomHigh = 9999;
constexpr std::int32_t kRandomLow = 1000;

constexpr Literal kFirstFile{"telephone.txt"};
constexpr Literal kSecondFile{"telephon2.txt"};
constexpr Literal kName{"Name "};
constexpr Literal kComma{","};
constexpr Literal kFunction{"function "};
constexpr Literal kLocationNumber{"location,number"};

// A record text built from left to right. Once a piece or a join could not be
// allocated the record is broken: later pieces are still made, then dropped,
// so that the file never holds a record cut short.
class RecordText {
 public:
  RecordText(Result<TextValue> first, ErrorSlot& slot)
      : slot_(slot), text_(std::move(first.value)), broken_(first.failed()) {}

  void Append(Result<TextValue> piece) {
    if (broken_ || piece.failed()) {
      broken_ = true;
      return;  // the piece is released here
    }
    Result<TextValue> joined = Concatenate(std::move(text_), std::move(piece.value), slot_);
    broken_ = joined.failed();
    text_ = std::move(joined.value);
  }

  bool whole() const { return !broken_; }
  TextValue Take() { return std::move(text_); }

 private:
  ErrorSlot& slot_;
  TextValue text_;
  bool broken_;
};

}  // namespace

// The program's one hot loop. Flattened, every run-time operation it calls is
// inlined into it where the whole program is optimised at once (release).
[[gnu::flatten]] void WriteDirectoryFile(TextValue fileName, ErrorSlot& slot,
                                         std::int32_t records) {
  OpenChannel(kChannel, std::move(fileName), kOutputFlags, kRecordLength, kOption, nullptr, slot);
  for (std::int32_t i = 1; i <= records; ++i) {
    const Extended index = IntegerToReal(i);
    RecordText record(CopyLiteral(kName, slot), slot);
    record.Append(FormatNumber(index, slot));
    record.Append(CopyLiteral(kComma, slot));
    record.Append(CopyLiteral(kFunction, slot));
    record.Append(FormatNumber(index, slot));
    record.Append(CopyLiteral(kComma, slot));
    record.Append(FormatNumber(Add(Extended::FromInt16(kIndexOffset), index), slot));
    record.Append(CopyLiteral(kComma, slot));
    record.Append(CopyLiteral(kLocationNumber, slot));
    const std::int32_t r = RandomInRange(kRandomHigh, kRandomLow);
    record.Append(FormatNumber(IntegerToReal(r), slot));
    if (record.whole()) {
      WriteChannelText(kChannel, record.Take(), slot);
      WriteChannelLineEnd(kChannel, slot);
    }
  }
  CloseChannel(kChannel, slot);
}

std::uint32_t GenerateDirectoryFiles(win32::HMODULE, std::uint32_t, const char*, std::uint32_t) {
  ErrorSlot slot;
  WriteDirectoryFile(CopyLiteral(kFirstFile, slot).value, slot);
  WriteDirectoryFile(CopyLiteral(kSecondFile, slot).value, slot);
  return slot.first;
}

}  // namespace telgen
