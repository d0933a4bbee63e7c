// The GoogleTest listener that arms the watchdog (watchdog.h) for every case:
// linked into every test program. Test code, compiled as the test sources
// are; it builds no string, so that no unoptimised copy of a string function
// of its is what the libraries' calls reach (cmake/test-build.cmake).
#include <gtest/gtest.h>

#include "support/watchdog.h"

namespace telgen::testing {
namespace {

class WatchEachCase : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& test) override {
    ArmWatchdogForCase(test.test_suite_name(), test.name());
  }
  void OnTestEnd(const ::testing::TestInfo&) override { DisarmWatchdog(); }
};

// Before main: every program links this file.
[[maybe_unused]] const bool kListening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new WatchEachCase);
  return true;
}();

}  // namespace
}  // namespace telgen::testing
