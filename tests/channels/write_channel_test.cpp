#include "channels/write_channel.h"

#include <gtest/gtest.h>

#include "channel_fixture.h"
#include "channels/close_channel.h"
#include "channels/open_channel.h"

namespace telgen::testing {
namespace {

using F = OpenFlags;

using WriteChannelTest = ChannelTest;

TEST_F(WriteChannelTest, LinesAreTheTextsAndCrLfByteForByte) {
  // Shared for reading, so that the test can read the file while it is open.
  ChannelRecord* record =
      OpenOutput("f", F::Make(F::ModeOutput, F::AccessWrite | F::AccessFixed | F::ShareRead));
  ASSERT_NE(record, nullptr);
  TextValue first = Text("Name 1,x");
  TextValue more = Text(",yz");
  TextValue second = Text("abc");
  const std::uint64_t allocations = injector_.Calls(Service::SysAllocStringByteLen);
  const std::uint64_t writes = injector_.Calls(Service::WriteFile);

  ErrorSlot slot;
  WriteChannelText(9, std::move(first), slot);
  EXPECT_EQ(record->position, 8u);
  EXPECT_EQ(record->column, 8u);
  WriteChannelText(9, std::move(more), slot);  // the column is the line's so far
  EXPECT_EQ(record->position, 11u);
  EXPECT_EQ(record->column, 11u);
  WriteChannelLineEnd(9, slot);
  EXPECT_EQ(record->position, 13u);
  EXPECT_EQ(record->column, 0u);
  WriteChannelText(9, std::move(second), slot);
  EXPECT_EQ(record->position, 16u);
  EXPECT_EQ(record->column, 3u);
  WriteChannelLineEnd(9, slot);
  EXPECT_EQ(record->position, 18u);
  EXPECT_EQ(record->column, 0u);
  WriteChannelLineEnd(9, slot);
  EXPECT_EQ(slot.word, 0u);

  // One system write per text and per line end, and no allocation.
  EXPECT_EQ(injector_.Calls(Service::WriteFile) - writes, 6u);
  EXPECT_EQ(injector_.Calls(Service::SysAllocStringByteLen), allocations);
  EXPECT_EQ(injector_.LiveTexts(), 2);  // the record and its name
  // Unbuffered: the bytes are in the file before the channel is closed.
  EXPECT_EQ(ReadBytes("f"), "Name 1,x,yz\r\nabc\r\n\r\n");

  CloseChannel(9, slot);
  EXPECT_EQ(slot.word, 0u);
  EXPECT_EQ(ReadBytes("f"), "Name 1,x,yz\r\nabc\r\n\r\n");
}

TEST_F(WriteChannelTest, AnEmptyTextWritesNothingEvenWhereWritingIsForbidden) {
  WriteBytes("f", "content");
  ErrorSlot slot;
  OpenChannel(9, Text("f"), F::Make(F::ModeRead, F::AccessRead | F::ShareNone), 16, 1, nullptr,
              slot);
  ChannelRecord* record = Channel(9);
  ASSERT_NE(record, nullptr);
  const std::uint64_t writes = injector_.Calls(Service::WriteFile);

  // The empty text leaves the slot at 0 although the channel is read-only; the one-byte text after
  // it gets 54. The check for emptiness therefore comes before the check for access.
  WriteChannelText(9, Text(""), slot);
  EXPECT_EQ(slot.word, 0u);
  WriteChannelText(9, Text("x"), slot);
  ASSERT_TRUE(LocksFree());
  EXPECT_EQ(slot.word, Recorded(54));
  // A fresh slot, so that the 54 expected below can only come from the line end.
  ErrorSlot lineEnd;
  WriteChannelLineEnd(9, lineEnd);
  ASSERT_TRUE(LocksFree());
  EXPECT_EQ(lineEnd.word, Recorded(54));
  EXPECT_EQ(injector_.Calls(Service::WriteFile), writes);
  EXPECT_EQ(record->column, 0u);

  ErrorSlot closing;
  CloseChannel(9, closing);
  EXPECT_EQ(closing.word, 0u);
  EXPECT_EQ(ReadBytes("f"), "content");
}

TEST_F(WriteChannelTest, WritesToAnUnopenedChannelRecord52AndReleaseTheirText) {
  // Unlike the access check, the lookup of the channel comes before the shortcut for empty texts:
  // even "" records 52 here.
  for (const char* text : {"abc", ""}) {
    ErrorSlot slot;
    WriteChannelText(5, Text(text), slot);
    ASSERT_TRUE(LocksFree());
    EXPECT_EQ(slot.word, Recorded(52));
    EXPECT_EQ(injector_.LiveTexts(), 0);
  }
  ErrorSlot slot;
  WriteChannelLineEnd(5, slot);
  ASSERT_TRUE(LocksFree());
  EXPECT_EQ(slot.word, Recorded(52));
  EXPECT_EQ(injector_.Calls(Service::WriteFile), 0u);
}

// A fault at the next write, after "hello" went out: the number, and position
// and column as they were; the bytes that did get written stay in the file.
TEST_F(WriteChannelTest, AFailedWriteKeepsPositionAndColumn) {
  struct Case {
    const char* what;
    bool lineEnd;
    FaultKind kind;
    win32::DWORD error;
    // A short write carries system error 0 and is still expected to give 61, the same number as a
    // full disk.
    std::uint8_t number;
    const char* contents;
  };
  const Case cases[] = {
      {"text, disk full", false, FaultKind::Failure, win32::ERROR_DISK_FULL, 61, "hello"},
      {"text, access denied", false, FaultKind::Failure, win32::ERROR_ACCESS_DENIED, 70, "hello"},
      {"text, short", false, FaultKind::ShortWrite, 0, 61, "hellowo"},
      {"line end, disk full", true, FaultKind::Failure, win32::ERROR_DISK_FULL, 61, "hello"},
      {"line end, short", true, FaultKind::ShortWrite, 0, 61, "hello\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChannelRecord* record = OpenOutput();
    ASSERT_NE(record, nullptr);
    ErrorSlot slot;
    WriteChannelText(9, Text("hello"), slot);
    TextValue text = Text("world");
    // Armed only after "hello" is written and the second text exists, so the fault hits the write
    // under test.
    FailNext(Service::WriteFile, c.error, c.kind);
    if (c.lineEnd) {
      WriteChannelLineEnd(9, slot);
    } else {
      WriteChannelText(9, std::move(text), slot);
    }
    ASSERT_TRUE(LocksFree());
    EXPECT_EQ(slot.word, Recorded(c.number));
    // In the short text case the file holds 7 bytes, "hellowo", yet the position stays 5: a
    // partial write is not counted.
    EXPECT_EQ(record->position, 5u);
    EXPECT_EQ(record->column, 5u);
    ErrorSlot closing;
    CloseChannel(9, closing);
    EXPECT_EQ(closing.word, 0u);
    EXPECT_EQ(ReadBytes("f"), c.contents);
    // The line-end cases never hand this text over, so it has to be released before the check for
    // leftovers.
    text.Release();
    ExpectNothingLeft();
    injector_.Clear();
  }
}

}  // namespace
}  // namespace telgen::testing
