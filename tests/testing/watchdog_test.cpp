// The watchdog that every test program runs under: a case, or a run of a
// loop of runs, that hangs is ended within its limit and named; one that
// keeps arming it again in time is left alone.
#include "support/watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/emulator.h"

namespace telgen::testing {
namespace {

void Sleep(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// The child of a death test starts the program afresh (its own watchdog,
// its own listener), as it must on Windows. Under qemu-user the program
// cannot start itself again: the child would execute the target's machine
// code on the host.
class Watchdog : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

#define TELGEN_SKIP_UNDER_EMULATOR()                                                \
  if (!Emulator().empty()) {                                                        \
    GTEST_SKIP() << "a death test's child cannot be started again under qemu-user"; \
  }

TEST_F(Watchdog, AHangingRunIsEndedAndNamed) {
  TELGEN_SKIP_UNDER_EMULATOR();
  EXPECT_EXIT(
      {
        ArmWatchdog("the run with a lock left held", std::chrono::milliseconds(200));
        for (;;) Sleep(10);
      },
      ::testing::ExitedWithCode(kHangStatus),
      "watchdog: the run with a lock left held ran for more than 200 ms: a hang");
}

TEST_F(Watchdog, ArmingAgainInTimeIsNoHang) {
  TELGEN_SKIP_UNDER_EMULATOR();
  EXPECT_EXIT(
      {
        for (int run = 0; run < 6; ++run) {  // 600 ms in all
          ArmWatchdog("a run", std::chrono::milliseconds(500));
          Sleep(100);
        }
        DisarmWatchdog();
        Sleep(700);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Every case is watched from its start, by its name, without arming anything
// itself, within a minute.
TEST_F(Watchdog, EveryCaseIsWatchedByItsName) {
  EXPECT_EQ(Watched(), "Watchdog.EveryCaseIsWatchedByItsName");
  EXPECT_LE(HangSeconds(), 60);
}

}  // namespace
}  // namespace telgen::testing
