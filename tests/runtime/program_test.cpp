#include "runtime/program.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runtime/runtime_data.h"
#include "testing/fault_injector.h"

namespace telgen {
namespace {

using telgen::testing::FaultInjector;
using telgen::testing::Service;

// A quoted name ends at its closing quote or at the end of the line; an unquoted one ends at a
// space or a tab. Only spaces are skipped after it, so "telgen.exe\tone" keeps its tab in the
// tail.
TEST(CommandTail, SkipsTheProgramNameByTheRule) {
  struct Case {
    const char* line;
    const char* tail;
  };
  for (const Case c : {
           Case{"", ""},
           Case{"\"C:\\Program Files\\telgen.exe\"  one two", "one two"},
           Case{"\"unterminated name", ""},
           Case{"\"\"", ""},
           Case{"telgen.exe one", "one"},
           Case{"telgen.exe   one  two", "one  two"},
           Case{"telgen.exe", ""},
           Case{"telgen.exe\tone", "\tone"},
           Case{"   one", "one"},
           Case{"t", ""},
           // Bytes from 0x80 up are part of the name, not blanks.
           Case{"t\xE9l\xE9gen.exe one", "one"},
           Case{"\"C:\\\xC9t\xFF\"  one", "one"},
       }) {
    EXPECT_EQ(std::string(CommandTail(c.line)), c.tail) << c.line;
  }
}

TEST(CommandTail, StopsAtTheTerminatingZero) {
  const char line[] = "\"abc";
  // The quote and three letters fill offsets 0 to 3, so offset 4 is the terminating zero.
  // Comparing pointers shows that the scan stopped there, which comparing empty strings would not.
  EXPECT_EQ(CommandTail(line), line + 4);
}

// The defaults differ from what a good run records, so a field that was never filled in fails its
// check.
struct Seen {
  int calls = 0;
  std::uint32_t reserved = 1;
  std::uint32_t showWindow = 0;
  bool handle = false;
  RandomState random;
  bool channelsEmpty = false;
  std::uint32_t locks = 1;
  bool block = false;
};
Seen seen;

// Copies the state while the main procedure runs, because shutdown then frees the block and
// changes the locks.
std::uint32_t Observe(win32::HMODULE module, std::uint32_t reserved, const char* tail,
                      std::uint32_t showWindow) {
  RuntimeData& data = Runtime();
  ++seen.calls;
  seen.reserved = reserved;
  seen.showWindow = showWindow;
  seen.handle = module != nullptr && tail == data.commandTail;
  seen.random = data.random;
  seen.channelsEmpty = data.channels.head == nullptr;
  // Joined by OR, the four words give zero only if each of them is zero.
  seen.locks = data.systemCall.lock | data.channels.tableLock | data.channels.openingLock |
               data.systemCall.savedErrorMode;
  seen.block = win32::Api().TlsGetValue(data.threadSlot) != nullptr;
  return 42;
}

TEST(RunProgram, PreparesTheRunTimeAndPassesOnTheMainProcedureResult) {
  FaultInjector injector;
  seen = {};
  // Values start-up must overwrite: without them, state left by an earlier run could satisfy the
  // checks below.
  Runtime().random = {1, 2};
  Runtime().systemCall.lock = 0xFFFFFFFF;
  EXPECT_EQ(RunProgram(Observe), 42u);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.reserved, 0u);
  EXPECT_EQ(seen.showWindow, win32::SW_SHOWDEFAULT);
  EXPECT_TRUE(seen.handle);
  EXPECT_EQ(seen.random.current, 0xFFFFFFFFu);
  EXPECT_EQ(seen.random.halved, 0xFFFFFFFFu);
  EXPECT_TRUE(seen.channelsEmpty);
  EXPECT_EQ(seen.locks, 0u);
  EXPECT_TRUE(seen.block);

  // Shutdown freed the block and the slot and left the locks held.
  EXPECT_EQ(injector.LiveGlobals(), 0);
  EXPECT_EQ(injector.Calls(Service::TlsFree), 1u);
  EXPECT_EQ(Runtime().systemCall.lock.load(), 0xFFFFFFFFu);
  EXPECT_EQ(Runtime().channels.openingLock.load(), 0xFFFFFFFFu);
  EXPECT_EQ(injector.Calls(Service::OleInitialize), 1u);
  EXPECT_EQ(injector.Calls(Service::OleUninitialize), 1u);
}

TEST(RunProgram, WithoutAThreadSlotOrBlockEndsWith255AndNeverCallsMain) {
  for (const Service service : {Service::TlsAlloc, Service::GlobalAlloc}) {
    FaultInjector injector;
    injector.Add({service, 1});
    seen = {};
    EXPECT_EQ(RunProgram(Observe), kStartupFailureStatus) << telgen::testing::ServiceName(service);
    EXPECT_EQ(seen.calls, 0);
    // OLE is shut down even though the main procedure never ran.
    EXPECT_EQ(injector.Calls(Service::OleUninitialize), 1u);
    EXPECT_EQ(injector.Calls(Service::RegOpenKeyExA), 0u);  // the environment is not captured
  }
}

TEST(RunProgram, IgnoresTheOutcomeOfEveryOtherStartUpStep) {
  for (const Service service :
       {Service::OleInitialize, Service::GetVersionExA, Service::GetModuleHandleA,
        Service::GetEnvironmentStringsA, Service::TlsGetValue, Service::TlsSetValue,
        Service::RegOpenKeyExA, Service::GlobalFree, Service::TlsFree}) {
    FaultInjector injector;
    injector.Add({service, 1, true});
    seen = {};
    EXPECT_EQ(RunProgram(Observe), 42u) << telgen::testing::ServiceName(service);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(injector.LiveGlobals(), 0);  // the block is freed even when its slot lost it
  }
}

// What a Windows host may answer where the POSIX layer never does: the
// floating-point key is there (and is closed again), the starter asked for a
// show-window value, and no command line is given.
constinit int keysClosed = 0;

TEST(RunProgram, TakesTheStartersShowWindowAndClosesTheKeyItOpened) {
  FaultInjector injector;
  win32::Win32Api host = win32::Api();
  host.RegOpenKeyExA = [](win32::HKEY, win32::LPCSTR, win32::DWORD, win32::REGSAM,
                          win32::HKEY* key) -> win32::LSTATUS {
    *key = reinterpret_cast<win32::HKEY>(std::uintptr_t{0x40});
    return 0;
  };
  // Counts only the handle that the replaced open call gave out; closing another one leaves the
  // count at 0.
  host.RegCloseKey = [](win32::HKEY key) -> win32::LSTATUS {
    keysClosed += key == reinterpret_cast<win32::HKEY>(std::uintptr_t{0x40});
    return 0;
  };
  host.GetStartupInfoA = [](win32::STARTUPINFOA* info) {
    *info = {};
    info->cb = sizeof *info;
    // Marks wShowWindow as valid, so 7 is passed on instead of SW_SHOWDEFAULT.
    info->dwFlags = win32::STARTF_USESHOWWINDOW;
    info->wShowWindow = 7;  // SW_SHOWMINNOACTIVE
  };
  host.GetCommandLineA = []() -> win32::LPSTR { return nullptr; };
  const win32::Win32Api& previous = win32::InstallApi(host);
  keysClosed = 0;
  seen = {};
  EXPECT_EQ(RunProgram(Observe), 42u);
  // Restored ahead of the checks, since a failing ASSERT_NE returns from the test at once.
  win32::InstallApi(previous);
  EXPECT_EQ(seen.showWindow, 7u);
  EXPECT_TRUE(Runtime().environment.hasFloatingPointKey);
  EXPECT_EQ(keysClosed, 1);
  ASSERT_NE(Runtime().commandTail, nullptr);
  EXPECT_STREQ(Runtime().commandTail, "");
  EXPECT_EQ(injector.LiveGlobals(), 0);
}

TEST(AcquireThreadBlock, GivesTheSameZeroFilledBlockUntilReleased) {
  FaultInjector injector;
  // RunProgram is not used here, so the test allocates the slot itself and frees it at the end.
  Runtime().threadSlot = win32::Api().TlsAlloc();
  ThreadBlock* block = AcquireThreadBlock();
  ASSERT_NE(block, nullptr);
  for (std::uint8_t byte : block->bytes) EXPECT_EQ(byte, 0);
  EXPECT_EQ(AcquireThreadBlock(), block);
  // Still one allocation after two acquisitions: the second found the block in the slot.
  EXPECT_EQ(injector.Calls(Service::GlobalAlloc), 1u);
  EXPECT_TRUE(ReleaseThreadBlock());
  EXPECT_EQ(win32::Api().TlsGetValue(Runtime().threadSlot), nullptr);
  EXPECT_EQ(injector.LiveGlobals(), 0);
  EXPECT_FALSE(ReleaseThreadBlock());  // nothing left to release
  EXPECT_EQ(injector.Calls(Service::GlobalFree), 1u);
  win32::Api().TlsFree(Runtime().threadSlot);
}

}  // namespace
}  // namespace telgen
