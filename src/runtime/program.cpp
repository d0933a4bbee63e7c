#include "runtime/program.h"

#include <cstdlib>
#include <cstring>

#include "platform/processor.h"
#include "runtime/runtime_data.h"
#include "runtime/spin_lock.h"

namespace telgen {
namespace {

const char* kFloatingPointKey = "HARDWARE\\DESCRIPTION\\System\\FloatingPointProcessor";

void CaptureEnvironment(RuntimeData& data) {
  const win32::Win32Api& api = win32::Api();
  EnvironmentInfo& env = data.environment;
  env.platformFamily = data.version.dwPlatformId;
  env.buildNumber = data.version.dwBuildNumber & 0x7FFF;
  win32::SYSTEM_INFO system{};
  api.GetSystemInfo(&system);
  env.processorLevel = system.wProcessorLevel;
  env.hasMmx = host::ProcessorHasMmx();
  win32::HKEY key = nullptr;
  env.hasFloatingPointKey = api.RegOpenKeyExA(win32::HKEY_LOCAL_MACHINE, kFloatingPointKey, 0,
                                              win32::KEY_READ, &key) == 0;
  if (env.hasFloatingPointKey) api.RegCloseKey(key);
}

void Shutdown(RuntimeData& data) {
  // A block whose slot could not keep it is freed all the same.
  if (!ReleaseThreadBlock()) win32::Api().GlobalFree(data.threadBlock);
  data.threadBlock = nullptr;
  win32::Api().TlsFree(data.threadSlot);
  // Left held on purpose: no system call or opening may start after the
  // main procedure has returned.
  data.systemCall.lock.store(kLockHeld);
  data.channels.openingLock.store(kLockHeld);
  win32::Api().OleUninitialize();
}

}  // namespace

// Skips the program's name and the spaces after it, returning a pointer into the same text: both
// `"C:\a b\x.exe" foo` and `x.exe foo` give `foo`. A leading space means no name, so only spaces
// are skipped.
const char* CommandTail(const char* p) {
  if (*p == '"') {
    ++p;
    while (*p != '\0' && *p != '"') ++p;
    // With no closing quote the scan stopped at the terminator, and the tail is empty.
    if (*p == '"') ++p;
    while (*p == ' ') ++p;
  } else if (*p == ' ') {
    while (*p == ' ') ++p;
  } else if (*p != '\0') {
    // The name ends at any character up to a space, but only spaces are skipped after it, so a
    // tail may begin with a tab. The unsigned cast keeps bytes from 0x80 up inside the name.
    ++p;
    while (static_cast<unsigned char>(*p) > ' ') ++p;
    while (*p == ' ') ++p;
  }
  return p;
}

ThreadBlock* AcquireThreadBlock() {
  const win32::Win32Api& api = win32::Api();
  const win32::DWORD slot = Runtime().threadSlot;
  // Null means this thread has no block yet; later calls on the thread get the same one.
  if (auto* block = static_cast<ThreadBlock*>(api.TlsGetValue(slot))) return block;
  auto* block =
      static_cast<ThreadBlock*>(api.GlobalAlloc(win32::GMEM_ZEROINIT, sizeof(ThreadBlock)));
  if (block == nullptr) return nullptr;
  api.TlsSetValue(slot, block);
  return block;
}

bool ReleaseThreadBlock() {
  const win32::Win32Api& api = win32::Api();
  const win32::DWORD slot = Runtime().threadSlot;
  void* block = api.TlsGetValue(slot);
  if (block == nullptr) return false;
  api.GlobalFree(block);
  // Without this the next AcquireThreadBlock on the thread would return the freed block.
  api.TlsSetValue(slot, nullptr);
  return true;
}

void ResetRuntimeData() {
  RuntimeData& data = Runtime();
  data.channels.head = nullptr;
  data.channels.request = OpenRequest{};
  data.systemCall.lock.store(0);
  data.systemCall.savedErrorMode = 0;
  data.channels.tableLock.store(0);
  data.channels.openingLock.store(0);
  data.random = RandomState{};
  host::LoadFloatingPointControlWord(kFloatingPointControlWord);
}

std::uint32_t RunProgram(MainProcedure main) {
  const win32::Win32Api& api = win32::Api();
  RuntimeData& data = Runtime();

  api.OleInitialize(nullptr);
  data.version = {};
  data.version.dwOSVersionInfoSize = sizeof(win32::OSVERSIONINFOA);
  api.GetVersionExA(&data.version);

  win32::STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = 0;
  api.GetStartupInfoA(&startup);
  data.showWindow = (startup.dwFlags & win32::STARTF_USESHOWWINDOW) != 0 ? startup.wShowWindow
                                                                         : win32::SW_SHOWDEFAULT;
  const char* commandLine = api.GetCommandLineA();
  data.commandTail = CommandTail(commandLine != nullptr ? commandLine : "");
  data.environmentBlock = api.GetEnvironmentStringsA();
  data.moduleHandle = api.GetModuleHandleA(nullptr);

  data.threadSlot = api.TlsAlloc();
  data.threadBlock = data.threadSlot != win32::TLS_OUT_OF_INDEXES ? AcquireThreadBlock() : nullptr;
  if (data.threadBlock == nullptr) {
    api.OleUninitialize();
    return kStartupFailureStatus;
  }

  CaptureEnvironment(data);
  ResetRuntimeData();

  const std::uint32_t result = main(data.moduleHandle, 0, data.commandTail, data.showWindow);
  Shutdown(data);
  return result;
}

void ProgramEntry(MainProcedure main) {
  const std::uint32_t status = RunProgram(main);
  win32::Api().ExitProcess(status);
  std::_Exit(static_cast<int>(status));  // ExitProcess does not return
}

}  // namespace telgen
