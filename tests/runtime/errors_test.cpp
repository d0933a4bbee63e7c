#include "runtime/errors.h"

#include <gtest/gtest.h>

namespace telgen {
namespace {

// 0 stands for success, so a failure reported without a number is made 51.
TEST(Outcome, AFailureWithoutANumberIsFiftyOne) {
  EXPECT_FALSE(Outcome::Success().failed());
  EXPECT_TRUE(Outcome::Failure(0).failed());
  EXPECT_EQ(Outcome::Failure(0).number, err::InternalError);
  EXPECT_EQ(Outcome::Failure(err::DiskFull).number, err::DiskFull);
}

TEST(RecordError, WritesThePendingFlagPlusTheNumber) {
  struct Case {
    std::uint8_t number;
    std::uint32_t word;
  };
  for (const Case c :
       {Case{7, 0x8007}, Case{0, 0x8033}, Case{241, 0x80F1}, Case{255, 0x80FF}, Case{52, 0x8034}}) {
    ErrorSlot slot;
    slot.word = 0xFFFF7F00;  // every other bit is cleared
    RecordError(slot, Outcome::Failure(c.number));
    EXPECT_EQ(slot.word, c.word) << int{c.number};
    // The first failure too, so that a failure without a number still ends
    // the run with a status other than 0.
    EXPECT_EQ(slot.first, c.word & 0xFF) << int{c.number};
  }
}

TEST(RecordError, ALaterErrorReplacesTheEarlierWhileTheFirstIsKept) {
  ErrorSlot slot;
  EXPECT_EQ(slot.word, 0u);
  RecordError(slot, Outcome::Failure(err::PermissionDenied));
  RecordError(slot, Outcome::Failure(err::BadChannelNumber));
  EXPECT_EQ(slot.word, 0x8034u);
  EXPECT_EQ(slot.number(), err::BadChannelNumber);
  EXPECT_EQ(slot.first, err::PermissionDenied);
}

TEST(RecordError, AnOutcomeIsRecordedOnlyWhenItFailed) {
  ErrorSlot slot;
  RecordError(slot, Outcome::Success());
  EXPECT_EQ(slot.word, 0u);
  RecordError(slot, Outcome::Failure(err::DiskFull));
  EXPECT_EQ(slot.word, 0x803Du);
}

}  // namespace
}  // namespace telgen
