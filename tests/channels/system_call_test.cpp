#include "channels/system_call.h"

#include <gtest/gtest.h>

#include "runtime/program.h"
#include "testing/fault_injector.h"

namespace telgen {
namespace {

TEST(MapSystemError, FollowsTheSystemErrorTable) {
  // Entry 0 only fills the slot so that codes index the table directly; the loop starts at 1.
  const std::uint8_t expected[41] = {
      0,  75, 53, 76, 67, 70, 51, 241, 7,  241, 241, 51, 51, 51, 7,  68, 75, 74, 53, 70, 68,
      71, 51, 72, 51, 72, 72, 72, 72,  72, 72,  72,  70, 70, 72, 75, 70, 75, 62, 61, 75,
  };
  for (std::uint32_t code = 1; code <= 40; ++code) {
    EXPECT_EQ(MapSystemError(code), expected[code]) << code;
  }
  struct Case {
    std::uint32_t code;
    std::uint8_t number;
  };
  // 65648 is 0x10070: its low half equals 112, yet it maps to 75, not 61, so the whole code must
  // be compared.
  for (const Case c : {Case{112, 61}, Case{183, 75}, Case{65648, 75}, Case{41, 75},
                       Case{0xFFFFFFFF, 75}, Case{111, 75}, Case{113, 75}}) {
    EXPECT_EQ(MapSystemError(c.code), c.number) << c.code;
  }
}

class CallSystemTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRuntimeData(); }
};

TEST_F(CallSystemTest, RestoresTheErrorModeAndFreesTheLockOnBothPaths) {
  const win32::Win32Api& api = win32::Api();
  api.SetErrorMode(0x0004);
  for (const std::uint32_t code : {0u, 5u}) {
    win32::UINT modeDuringCall = 0;
    std::uint32_t lockDuringCall = 0;
    auto result = CallSystem([&] {
      modeDuringCall = api.SetErrorMode(0x8001);
      lockDuringCall = Runtime().systemCall.lock;
      api.SetLastError(code);
      return 17;
    });
    EXPECT_EQ(result.value, 17);
    EXPECT_EQ(result.failed(), code != 0);
    EXPECT_EQ(modeDuringCall, 0x8001u);
    EXPECT_EQ(lockDuringCall, kLockHeld);
    EXPECT_EQ(Runtime().systemCall.lock.load(), 0u);
    EXPECT_EQ(Runtime().systemCall.savedErrorMode, 0x0004u);
    EXPECT_EQ(api.SetErrorMode(0x0004), 0x0004u);
  }
  api.SetErrorMode(0);
}

TEST_F(CallSystemTest, ClearsTheLastErrorSoAFailureWithoutOneIsASuccess) {
  win32::Api().SetLastError(5);
  auto result = CallSystem([] { return win32::FALSE; });
  EXPECT_FALSE(result.failed());
  EXPECT_EQ(result.value, win32::FALSE);
  EXPECT_EQ(result.errorWord(), 0u);
}

TEST_F(CallSystemTest, TheErrorWordKeepsTheCodesLowHalfBesideTheNumber) {
  struct Case {
    std::uint32_t code;
    std::uint32_t word;
  };
  for (const Case c : {Case{5, 0x00050046}, Case{112, 0x0070003D}, Case{65648, 0x0070004B},
                       Case{183, 0x00B7004B}}) {
    auto result = CallSystem([&] {
      win32::Api().SetLastError(c.code);
      return 0;
    });
    EXPECT_TRUE(result.failed());
    EXPECT_EQ(result.errorWord(), c.word) << c.code;
    EXPECT_EQ(result.outcome.number, c.word & 0xFF);
  }
}

}  // namespace
}  // namespace telgen
