#include "channels/close_channel.h"

#include <gtest/gtest.h>

#include "channel_fixture.h"
#include "channels/write_channel.h"

namespace telgen::testing {
namespace {

using CloseChannelTest = ChannelTest;

// Closing a number that is not open is no error: the slot keeps what it held,
// and a fresh one stays clear.
TEST_F(CloseChannelTest, ClosingAChannelThatIsNotOpenChangesNothing) {
  ChannelRecord* record = OpenOutput();
  ErrorSlot fresh;
  CloseChannel(5, fresh);
  EXPECT_EQ(fresh.word, 0u);
  EXPECT_EQ(fresh.first, 0u);
  ErrorSlot slot;
  RecordError(slot, Outcome::Failure(err::DiskFull));
  const std::uint32_t before = slot.word;
  const std::uint64_t cuts = injector_.Calls(Service::SetEndOfFile);
  CloseChannel(5, slot);
  CloseChannel(-1, slot);
  EXPECT_EQ(slot.word, before);
  EXPECT_EQ(slot.first, err::DiskFull);
  EXPECT_EQ(Runtime().channels.head, record);
  EXPECT_EQ(injector_.Calls(Service::SetEndOfFile), cuts);
  EXPECT_EQ(injector_.Calls(Service::CloseHandle), 0u);
  EXPECT_EQ(injector_.OpenHandles(), 1);
  CloseChannel(9, slot);
}

TEST_F(CloseChannelTest, TheCallersHandleOutlivesClosing) {
  win32::HANDLE given = OwnHandle("f");
  ASSERT_NE(given, win32::INVALID_HANDLE_VALUE);
  ErrorSlot slot;
  // The empty name is accepted because a handle is given; without one it is refused with 64.
  OpenChannel(9, Text(""), kOutput, 128, 1, given, slot);
  EXPECT_EQ(slot.word, 0u);
  ChannelRecord* record = Channel(9);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->handle, given);
  // This flag marks the handle as the caller's. The closing below then makes no CloseHandle call,
  // and one handle stays open.
  EXPECT_EQ(record->channelFlags, ChannelFlags::HandleGiven);
  EXPECT_TRUE(record->fileName.empty());
  EXPECT_EQ(record->kind, ChannelKind::Disk);
  WriteChannelText(9, Text("abc"), slot);
  CloseChannel(9, slot);
  EXPECT_EQ(slot.word, 0u);
  EXPECT_EQ(Channel(9), nullptr);
  EXPECT_EQ(injector_.Calls(Service::CloseHandle), 0u);
  EXPECT_EQ(injector_.OpenHandles(), 1);

  // The file pointer stays where the channel left it, behind "abc", so these two bytes land at
  // offset 3 and the file reads "abcde".
  win32::DWORD written = 0;
  EXPECT_TRUE(win32::Api().WriteFile(given, "de", 2, &written, nullptr));
  EXPECT_EQ(written, 2u);
  EXPECT_TRUE(win32::Api().CloseHandle(given));
  EXPECT_EQ(ReadBytes("f"), "abcde");
}

// Every step of a closing runs whatever an earlier one reported; the first
// failure is recorded and the number is free afterwards.
TEST_F(CloseChannelTest, AFailedCloseStillFreesTheChannel) {
  struct Case {
    const char* what;
    win32::DWORD cutError;    // 0: SetEndOfFile succeeds
    win32::DWORD closeError;  // 0: CloseHandle succeeds
    std::uint8_t number;
  };
  const Case cases[] = {
      {"truncation", win32::ERROR_ACCESS_DENIED, 0, 70},
      {"close", 0, win32::ERROR_INVALID_HANDLE, 51},
      {"both, the first counts", win32::ERROR_DISK_FULL, win32::ERROR_ACCESS_DENIED, 61},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(OpenOutput(), nullptr);
    const std::uint64_t closes = injector_.Calls(Service::CloseHandle);
    // The faults are set after the opening. Set earlier, the one for SetEndOfFile would be used up
    // by the cut that the opening itself makes.
    if (c.cutError != 0) FailNext(Service::SetEndOfFile, c.cutError);
    if (c.closeError != 0) FailNext(Service::CloseHandle, c.closeError);
    ErrorSlot slot;
    CloseChannel(9, slot);
    ASSERT_TRUE(LocksFree());
    EXPECT_EQ(slot.word, Recorded(c.number));
    // The handle is closed once even when the cut before it failed; skipping that step would leak
    // it.
    EXPECT_EQ(injector_.Calls(Service::CloseHandle) - closes, 1u);
    EXPECT_EQ(Channel(9), nullptr);
    ExpectNothingLeft();
    injector_.Clear();

    // Opening 9 again proves that the number is free; a record left in the table would make it
    // fail as busy.
    ASSERT_NE(OpenOutput(), nullptr);
    ErrorSlot again;
    CloseChannel(9, again);
    EXPECT_EQ(again.word, 0u);
  }
}

}  // namespace
}  // namespace telgen::testing
