// The Windows layer's start-up records, seen by a process of its own: what
// the starter put in its STARTUPINFO reaches the main procedure.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// The probe started with `flags` and `show`, and its exit status: the
// show-window value its main procedure was handed.
DWORD ShowWindowHandedOn(DWORD flags, WORD show) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = flags;
  startup.wShowWindow = show;
  PROCESS_INFORMATION process{};
  std::string line = "\"" TELGEN_WINDOWS_PROBE "\"";
  if (!CreateProcessA(TELGEN_WINDOWS_PROBE, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    ADD_FAILURE() << "CreateProcessA failed: " << GetLastError();
    return 0xFFFFFFFF;
  }
  EXPECT_EQ(WaitForSingleObject(process.hProcess, 30000), WAIT_OBJECT_0);
  DWORD status = 0xFFFFFFFF;
  EXPECT_TRUE(GetExitCodeProcess(process.hProcess, &status));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

TEST(GetStartupInfoA, PassesTheStartersShowWindowToTheMainProcedure) {
  EXPECT_EQ(ShowWindowHandedOn(STARTF_USESHOWWINDOW, SW_HIDE), DWORD{SW_HIDE});
  EXPECT_EQ(ShowWindowHandedOn(STARTF_USESHOWWINDOW, SW_SHOWMINNOACTIVE),
            DWORD{SW_SHOWMINNOACTIVE});
  // Without the flag its wShowWindow means nothing: the default.
  EXPECT_EQ(ShowWindowHandedOn(0, SW_HIDE), DWORD{SW_SHOWDEFAULT});
}

}  // namespace
