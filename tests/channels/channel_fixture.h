// A fresh temporary directory as the current one, a fault injector over the
// real services, and the checks that nothing of a channel was left behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "channels/channel_table.h"
#include "channels/open_channel.h"
#include "runtime/program.h"
#include "runtime/runtime_data.h"
#include "runtime/text.h"
#include "support/files.h"
#include "support/open.h"
#include "support/program.h"
#include "testing/fault_injector.h"

namespace telgen::testing {

namespace fs = std::filesystem;
using telgen::testing::FaultKind;
using telgen::testing::Service;

// The main procedure's flags: output, write access, one attempt, no sharing.
inline constexpr std::uint16_t kOutput = OpenFlags::Make(
    OpenFlags::ModeOutput, OpenFlags::AccessWrite | OpenFlags::AccessFixed | OpenFlags::ShareNone);
static_assert(kOutput == 0x261);
// Output that other openers may share, reading and writing.
inline constexpr std::uint16_t kOutputShared =
    OpenFlags::Make(OpenFlags::ModeOutput, OpenFlags::AccessWrite | OpenFlags::ShareBoth);

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRuntimeData();
    ASSERT_TRUE(directory_.ok());
  }

  void TearDown() override { ExpectNothingLeft(); }

  // No channel, no lock held, no text and no handle alive.
  void ExpectNothingLeft() {
    EXPECT_EQ(Runtime().channels.head, nullptr);
    ExpectLocksFree();
    EXPECT_EQ(injector_.LiveTexts(), 0);
    EXPECT_EQ(injector_.OpenHandles(), 0);
  }

  static void ExpectLocksFree() { EXPECT_TRUE(LocksFree()); }

  // For ASSERT_TRUE right after a call that failed: a lock left held would
  // make the next operation spin for ever, so the test stops here instead.
  static ::testing::AssertionResult LocksFree() {
    const RuntimeData& data = Runtime();
    if (data.channels.openingLock.load() != 0) {
      return ::testing::AssertionFailure() << "OpeningLock left held";
    }
    if (data.channels.tableLock.load() != 0) {
      return ::testing::AssertionFailure() << "ChannelTableLock left held";
    }
    if (data.systemCall.lock.load() != 0) {
      return ::testing::AssertionFailure() << "SystemCallLock left held";
    }
    return ::testing::AssertionSuccess();
  }

  static TextValue Text(std::string_view bytes) {
    Result<TextValue> made = CopyText(bytes);
    EXPECT_FALSE(made.failed());
    return std::move(made.value);
  }

  // The open channel under the number, or null.
  static ChannelRecord* Channel(std::int16_t number) {
    const Result<ChannelRecord*> found = FindChannel(number);
    return found.failed() ? nullptr : found.value;
  }

  // Channel 9 opened on `name`, as the main procedure opens its files.
  ChannelRecord* OpenOutput(const char* name = "f", std::uint16_t flags = kOutput) {
    ErrorSlot slot;
    OpenChannel(9, Text(name), flags, 128, 1, nullptr, slot);
    EXPECT_EQ(slot.word, 0u);
    return Channel(9);
  }

  // Makes the `nth` next call of the service fail.
  void FailNext(Service service, win32::DWORD error = 0, FaultKind kind = FaultKind::Failure,
                std::uint64_t nth = 1) {
    injector_.Add({service, injector_.Calls(service) + nth, false, error, kind});
  }

  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_.path())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  // A handle of the test's own, as a caller of OpenChannel would hold one.
  static win32::HANDLE OwnHandle(const char* name) {
    return Open(name, win32::GENERIC_READ | win32::GENERIC_WRITE, win32::OPEN_ALWAYS,
                win32::FILE_SHARE_READ | win32::FILE_SHARE_WRITE);
  }

  telgen::testing::FaultInjector injector_;
  TemporaryCurrentDirectory directory_;
};

}  // namespace telgen::testing
