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
static_assert(kName.length > 0 && kComma.length > 0 && kFunction.length > 0 &&
                  kLocationNumber.length > 0,
              "an empty piece stands for one that could not be made");

// A record text built from left to right. Every piece is at least a byte
// long (a literal, or a number's sign and digits), so an empty piece or join
// is one that could not be allocated, its failure recorded where it was made.
// The record is then broken and left empty: later pieces are still made, then
// dropped, so that the file never holds a record cut short.
class RecordText {
 public:
  RecordText(TextValue first, ErrorSlot& slot) : slot_(slot), text_(std::move(first)) {}

  void Append(TextValue piece) {
    if (text_.empty() || piece.empty()) [[unlikely]] {
      text_.Release();
      return;  // the piece is released here
    }
    text_ = Concatenate(std::move(text_), std::move(piece), slot_);
  }

  bool whole() const { return !text_.empty(); }
  TextValue Take() { return std::move(text_); }

 private:
  ErrorSlot& slot_;
  TextValue text_;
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
  WriteDirectoryFile(CopyLiteral(kFirstFile, slot), slot);
  WriteDirectoryFile(CopyLiteral(kSecondFile, slot), slot);
  return slot.first;
}

}  // namespace telgen
