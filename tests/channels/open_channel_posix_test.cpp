// Opening where the host is Linux: its devices, and a read-only file that
// refuses writing even to root (Wine lets root write one).
#include <gtest/gtest.h>

#include "channel_fixture.h"
#include "channels/close_channel.h"
#include "channels/open_channel.h"
#include "channels/write_channel.h"

namespace telgen::testing {
namespace {

using F = OpenFlags;
using OpenChannelTest = ChannelTest;

TEST_F(OpenChannelTest, ARefusedCreationIsTriedAgainWithoutWriteWhereTheFlagsAllow) {
  WriteBytes("ro", "abcdefgh");
  fs::permissions("ro", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::uint8_t readWrite = F::AccessRead | F::AccessWrite | F::ShareNone;

  struct Case {
    const char* what;
    std::uint16_t flags;
    std::uint64_t attempts;
    bool opens;
  };
  const Case cases[] = {
      {"the main procedure's flags", kOutput, 1, false},
      {"fixed access", F::Make(F::ModeRead, readWrite | F::AccessFixed), 1, false},
      {"read mode", F::Make(F::ModeRead, readWrite), 2, true},
      // Opens read-only, and then cannot empty the file.
      {"output mode", F::Make(F::ModeOutput, F::AccessWrite | F::ShareNone), 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint64_t before = injector_.Calls(Service::CreateFileA);
    ErrorSlot slot;
    OpenChannel(9, Text("ro"), c.flags, 4, 1, nullptr, slot);
    ASSERT_TRUE(LocksFree());
    EXPECT_EQ(injector_.Calls(Service::CreateFileA) - before, c.attempts);
    ChannelRecord* record = Channel(9);
    if (c.opens) {
      EXPECT_EQ(slot.word, 0u);
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->access, F::AccessRead | F::ShareNone);
      EXPECT_EQ(record->bytesRead, 4u);
      EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(record->buffer()), 4), "abcd");
      CloseChannel(9, slot);
      EXPECT_EQ(slot.word, 0u);
    } else {
      EXPECT_EQ(record, nullptr);
      EXPECT_NE(slot.word & kErrorPending, 0u);
      if (c.attempts == 1) {
        EXPECT_EQ(slot.word, Recorded(70));
      }
    }
    ExpectNothingLeft();
    EXPECT_EQ(ReadBytes("ro"), "abcdefgh");
  }
}

// Linux lets /dev/full be opened but fails writes to it for lack of space, so the error appears at
// the first write and not at the opening.
TEST_F(OpenChannelTest, AFullDeviceRecordsDiskFull) {
  ErrorSlot slot;
  OpenChannel(9, Text("/dev/full"), kOutputShared, 128, 1, nullptr, slot);
  EXPECT_EQ(slot.word, 0u);
  ChannelRecord* record = Channel(9);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->kind, ChannelKind::Device);
  WriteChannelText(9, Text("abc"), slot);
  ASSERT_TRUE(LocksFree());
  EXPECT_EQ(slot.word, Recorded(61));
  // Text that was not written does not move the column.
  EXPECT_EQ(record->column, 0u);
  // A fresh slot shows that the line end reports its own failure, and does not merely leave the
  // earlier one standing.
  ErrorSlot lineEnd;
  WriteChannelLineEnd(9, lineEnd);
  ASSERT_TRUE(LocksFree());
  EXPECT_EQ(lineEnd.word, Recorded(61));
  // Earlier write errors do not carry over into the closing: a device is not cut, and its handle
  // closes normally.
  ErrorSlot closing;
  CloseChannel(9, closing);
  EXPECT_EQ(closing.word, 0u);
}

}  // namespace
}  // namespace telgen::testing
