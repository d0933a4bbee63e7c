/*
 * Exercises the channel table on bare records, with no file opened behind them. The tests allocate
 * records, link and unlink them in the list that starts at Runtime().channels.head, and free them
 * themselves, since unlinking leaves the memory alone. A record has to leave the list before it is
 * freed: the fixture's teardown expects a null head and no live text.
 */
#include "channels/channel_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "channel_fixture.h"

namespace telgen::testing {
namespace {

using ChannelTableTest = ChannelTest;

TEST_F(ChannelTableTest, ARecordIsOneZeroedAlignedAllocationWithItsBuffer) {
  for (const std::int32_t length : {1, 7, 128, 4096}) {
    ChannelRecord* record = AllocateChannelRecord(length);
    ASSERT_NE(record, nullptr);
    // Record and buffer count as one live text; a buffer allocated apart would make it two.
    EXPECT_EQ(injector_.LiveTexts(), 1);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(record) % alignof(ChannelRecord), 0u);
    EXPECT_EQ(record->next, nullptr);
    EXPECT_EQ(record->handle, nullptr);
    EXPECT_TRUE(record->fileName.empty());
    EXPECT_EQ(record->position, 0u);
    EXPECT_EQ(record->column, 0u);
    EXPECT_EQ(record->bytesRead, 0u);
    EXPECT_EQ(record->scratch, 0u);
    EXPECT_EQ(record->channelFlags, 0u);
    // The whole buffer belongs to the allocation (the sanitizer build sees it).
    std::memset(record->buffer(), 0xA5, static_cast<std::size_t>(length));
    // The record owns its file name, so freeing it must release both texts and take the count from
    // 2 to 0.
    record->fileName = Text("name");
    EXPECT_EQ(injector_.LiveTexts(), 2);
    FreeChannelRecord(record);
    EXPECT_EQ(injector_.LiveTexts(), 0);
  }
  FreeChannelRecord(nullptr);
}

TEST_F(ChannelTableTest, AFailedAllocationGivesNoRecord) {
  FailNext(Service::SysAllocStringByteLen);
  EXPECT_EQ(AllocateChannelRecord(1), nullptr);
  // The fault covered one call and is used up, so this null comes from the negative length alone.
  EXPECT_EQ(AllocateChannelRecord(-1), nullptr);
}

TEST_F(ChannelTableTest, LinksNewestFirstAndUnlinksFromAnyPlace) {
  ChannelRecord* records[3];
  for (std::int16_t i = 0; i < 3; ++i) {
    records[i] = AllocateChannelRecord(1);
    records[i]->channelNumber = static_cast<std::int16_t>(i + 1);
    EXPECT_FALSE(LinkChannel(records[i]).failed());
  }
  // A reference, so the checks below see the head as each unlink leaves it.
  ChannelRecord*& head = Runtime().channels.head;
  EXPECT_EQ(head, records[2]);
  EXPECT_EQ(records[2]->next, records[1]);
  EXPECT_EQ(records[1]->next, records[0]);
  EXPECT_EQ(records[0]->next, nullptr);

  for (std::int16_t i = 0; i < 3; ++i) {
    const Result<ChannelRecord*> found = FindChannel(static_cast<std::int16_t>(i + 1));
    EXPECT_FALSE(found.failed());
    EXPECT_EQ(found.value, records[i]);
  }
  const Result<ChannelRecord*> missing = FindChannel(4);
  EXPECT_TRUE(missing.failed());
  EXPECT_EQ(missing.outcome.number, err::BadChannelNumber);
  EXPECT_EQ(missing.value, nullptr);

  // The middle one, then again (no longer there), then the head, the last.
  EXPECT_FALSE(UnlinkChannel(records[1]).failed());
  // The list 3, 2, 1 is now 3, 1, and the removed record no longer points into it.
  EXPECT_EQ(records[2]->next, records[0]);
  EXPECT_EQ(records[1]->next, nullptr);
  const Outcome again = UnlinkChannel(records[1]);
  EXPECT_TRUE(again.failed());
  EXPECT_EQ(again.number, err::ChannelListDamaged);
  EXPECT_FALSE(UnlinkChannel(records[2]).failed());
  EXPECT_EQ(head, records[0]);
  EXPECT_TRUE(FindChannel(3).failed());

  const Outcome linkNull = LinkChannel(nullptr);
  EXPECT_EQ(linkNull.number, err::ChannelListDamaged);
  EXPECT_EQ(head, records[0]);
  const Outcome unlinkNull = UnlinkChannel(nullptr);
  EXPECT_EQ(unlinkNull.number, err::ChannelListDamaged);

  EXPECT_FALSE(UnlinkChannel(records[0]).failed());
  EXPECT_EQ(head, nullptr);
  // Unlinked records still belong to the test, the refused second unlink included, so each is
  // freed once here.
  for (ChannelRecord* record : records) FreeChannelRecord(record);
}

TEST_F(ChannelTableTest, ARecordNotInTheTableIsRefusedAndCutLoose) {
  ChannelRecord* inTable = AllocateChannelRecord(1);
  ChannelRecord* stray = AllocateChannelRecord(1);
  EXPECT_FALSE(LinkChannel(inTable).failed());
  stray->next = inTable;  // points into the table but is not in it
  EXPECT_EQ(UnlinkChannel(stray).number, err::ChannelListDamaged);
  // Even a refused unlink clears the link, so the stray cannot lead into the table.
  EXPECT_EQ(stray->next, nullptr);
  EXPECT_EQ(Runtime().channels.head, inTable);
  EXPECT_FALSE(UnlinkChannel(inTable).failed());
  FreeChannelRecord(inTable);
  FreeChannelRecord(stray);
}

}  // namespace
}  // namespace telgen::testing
