#include "runtime/text.h"

#include <gtest/gtest.h>

#include <string>

#include "support/program.h"
#include "testing/fault_injector.h"

namespace telgen {
namespace {

using telgen::testing::FaultInjector;
using telgen::testing::Service;

constexpr Literal kName{"Name "};

TEST(Text, LiteralsKeepTheirLengthAheadOfTheirBytes) {
  EXPECT_EQ(kName.length, 5);
  EXPECT_EQ(kName.view(), "Name ");
  constexpr Literal kEmpty{""};
  EXPECT_EQ(kEmpty.length, 0);
}

TEST(Text, ConcatenationMakesANewTextAndReleasesBothInputs) {
  FaultInjector injector;
  ErrorSlot slot;
  TextValue left = CopyLiteral(kName, slot);
  Result<TextValue> right = CopyText(" 12");
  ASSERT_EQ(left.view(), "Name ");
  EXPECT_EQ(injector.LiveTexts(), 2);
  TextValue joined = Concatenate(std::move(left), std::move(right.value), slot);
  EXPECT_EQ(joined.view(), "Name  12");
  EXPECT_EQ(joined.size(), 8u);
  EXPECT_EQ(injector.LiveTexts(), 1);
  EXPECT_EQ(slot.word, 0u);
  joined.Release();
  EXPECT_EQ(injector.LiveTexts(), 0);
}

// The join copies short pieces by its own means: every length from none to
// past the longest it copies so, after texts of either kind of block.
TEST(Text, EveryJoinHoldsBothInputsByteForByte) {
  FaultInjector injector;
  ErrorSlot slot;
  for (const std::size_t leftLength : {0u, 1u, 5u, 14u, 15u, 30u, 254u, 255u, 300u}) {
    for (std::size_t rightLength = 0; rightLength <= 40; ++rightLength) {
      std::string left(leftLength, 'l');
      std::string right;
      for (std::size_t i = 0; i < rightLength; ++i) right += static_cast<char>('a' + i % 26);
      TextValue joined = Concatenate(CopyText(left).value, CopyText(right).value, slot);
      EXPECT_EQ(joined.view(), left + right) << leftLength << " + " << rightLength;
      // The length the value keeps beside its handle is the allocation's own.
      const auto handle = reinterpret_cast<win32::BSTR>(joined.data());
      EXPECT_EQ(win32::SysStringByteLen(handle), joined.size());
    }
  }
  EXPECT_EQ(slot.word, 0u);
  EXPECT_EQ(injector.LiveTexts(), 0);
}

TEST(Text, TheEmptyTextNeedsNoAllocation) {
  FaultInjector injector;
  ErrorSlot slot;
  Result<TextValue> empty = CopyText("");
  EXPECT_FALSE(empty.failed());
  EXPECT_TRUE(empty.value.empty());
  EXPECT_EQ(empty.value.size(), 0u);
  EXPECT_TRUE(CopyLiteral(Literal{""}, slot).empty());
  EXPECT_TRUE(Concatenate({}, {}, slot).empty());
  EXPECT_EQ(slot.word, 0u);
  EXPECT_EQ(injector.Calls(Service::SysAllocStringByteLen), 0u);
}

TEST(Text, AFailedAllocationRecordsSevenAndReleasesTheInputs) {
  FaultInjector injector;
  ErrorSlot slot;
  Result<TextValue> left = CopyText("abc");
  Result<TextValue> right = CopyText("def");
  injector.Add({Service::ResizeText, 1});  // the join grows `left`
  EXPECT_TRUE(Concatenate(std::move(left.value), std::move(right.value), slot).empty());
  EXPECT_EQ(slot.word, testing::Recorded(err::MemoryExhausted));
  EXPECT_EQ(injector.LiveTexts(), 0);

  // The empty text grown by the join, with no block to be had.
  ErrorSlot growing;
  injector.Add({Service::ResizeText, 2});
  EXPECT_TRUE(Concatenate({}, CopyText("def").value, growing).empty());
  EXPECT_EQ(growing.word, testing::Recorded(err::MemoryExhausted));
  EXPECT_EQ(injector.LiveTexts(), 0);

  ErrorSlot other;
  injector.Add({Service::SysAllocStringByteLen, 4});
  EXPECT_TRUE(CopyLiteral(kName, other).empty());
  EXPECT_EQ(other.word, testing::Recorded(err::MemoryExhausted));

  // Below the statements, a copy reports its failure and records nothing.
  injector.Add({Service::SysAllocStringByteLen, 5});
  Result<TextValue> copied = CopyText("abc");
  EXPECT_EQ(copied.outcome.number, err::MemoryExhausted);
  EXPECT_TRUE(copied.value.empty());
  EXPECT_EQ(injector.LiveTexts(), 0);
}

// Lengths are 32-bit and a text holds at most 0x7FFFFFFF bytes: a join that
// would be longer fails without asking for the memory.
TEST(Text, AJoinLongerThanATextCanBeFailsWithoutAllocating) {
  FaultInjector injector;
  Result<TextValue> left = AllocateText(0x40000000);
  Result<TextValue> right = AllocateText(0x40000000);
  if (left.failed() || right.failed()) GTEST_SKIP() << "two texts of 1 GiB do not fit this host";
  const std::uint64_t allocations = injector.Calls(Service::SysAllocStringByteLen);
  ErrorSlot slot;
  EXPECT_TRUE(Concatenate(std::move(left.value), std::move(right.value), slot).empty());
  EXPECT_EQ(slot.word, testing::Recorded(err::MemoryExhausted));
  EXPECT_EQ(injector.Calls(Service::SysAllocStringByteLen), allocations);
  EXPECT_EQ(injector.LiveTexts(), 0);
}

// Texts that claim a length without holding its bytes, and a table whose
// resizing notes the length asked for and refuses it: a join of exactly the
// longest length (2^31 - 1 bytes) is asked for, one byte more is not. The
// limit is reached only through this seam, as no test host is sure to hold
// two texts of 1 GiB and the join besides.
struct ClaimedText {
  std::uint32_t length;
  char bytes[4] = {};
  win32::BSTR text() { return reinterpret_cast<win32::BSTR>(bytes); }
};
constinit std::int64_t askedLength = -1;

TEST(Text, AJoinOfTheLongestLengthIsAskedForAndOneByteMoreIsNot) {
  win32::Win32Api seam = win32::NativeApi();
  seam.ResizeText = [](win32::BSTR*, win32::UINT length) -> win32::BOOL {
    askedLength = length;
    return win32::FALSE;
  };
  seam.SysFreeString = [](win32::BSTR) {};  // the claimed texts are the test's
  const win32::Win32Api& previous = win32::InstallApi(seam);
  for (const std::uint32_t leftLength : {0x7FFFFFFEu, 0x7FFFFFFFu}) {
    SCOPED_TRACE(leftLength);
    ClaimedText left{leftLength}, right{1};
    askedLength = -1;
    ErrorSlot slot;
    EXPECT_TRUE(Concatenate(TextValue(left.text()), TextValue(right.text()), slot).empty());
    EXPECT_EQ(slot.word, testing::Recorded(err::MemoryExhausted));
    EXPECT_EQ(askedLength, leftLength == 0x7FFFFFFEu ? 0x7FFFFFFF : -1);
  }
  win32::InstallApi(previous);
}

// A text moved from is the empty text, its length too: a join onto it then
// reads no bytes of the text that went.
TEST(Text, AMovedFromTextIsTheEmptyText) {
  FaultInjector injector;
  ErrorSlot slot;
  TextValue from = CopyText("moved").value;
  const TextValue to(std::move(from));
  EXPECT_EQ(to.view(), "moved");
  EXPECT_TRUE(from.empty());
  EXPECT_EQ(from.size(), 0u);
  const TextValue joined = Concatenate(std::move(from), CopyText("x").value, slot);
  EXPECT_EQ(joined.view(), "x");
  EXPECT_EQ(slot.word, 0u);
}

TEST(Text, MoveAssigningOntoATextReleasesTheOldOne) {
  FaultInjector injector;
  Result<TextValue> held = CopyText("old");
  Result<TextValue> incoming = CopyText("new");
  const char* newBytes = incoming.value.data();
  held.value = std::move(incoming.value);
  EXPECT_EQ(injector.LiveTexts(), 1) << "the old text is released at once";
  EXPECT_EQ(held.value.data(), newBytes);
  EXPECT_EQ(held.value.view(), "new");
  EXPECT_TRUE(incoming.value.empty());
  EXPECT_EQ(incoming.value.size(), 0u);

  TextValue& same = held.value;
  held.value = std::move(same);  // onto itself: kept, not released
  EXPECT_EQ(held.value.view(), "new");
  held.value = TextValue();  // the empty text in its place
  EXPECT_EQ(injector.LiveTexts(), 0);
  EXPECT_TRUE(held.value.empty());
}

TEST(Text, ANegativeLengthFailsWithoutAllocating) {
  FaultInjector injector;
  EXPECT_TRUE(AllocateText(-1).failed());
  EXPECT_EQ(injector.Calls(Service::SysAllocStringByteLen), 0u);
}

}  // namespace
}  // namespace telgen
