#include "testing/fault_injector.h"

#include <cstdlib>

namespace win32::faults {
namespace {

FaultInjector* active = nullptr;

constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);

}  // namespace

const char* ServiceName(Service service) {
  static constexpr const char* kNames[kServiceCount] = {
      "SetErrorMode",     "SetLastError",
      "GetLastError",     "CreateFileA",
      "GetFileType",      "SetFilePointer",
      "SetEndOfFile",     "WriteFile",
      "ReadFile",         "CloseHandle",
      "TlsAlloc",         "TlsGetValue",
      "TlsSetValue",      "TlsFree",
      "GlobalAlloc",      "GlobalFree",
      "GetModuleHandleA", "ExitProcess",
      "GetVersionExA",    "GetStartupInfoA",
      "GetCommandLineA",  "GetEnvironmentStringsA",
      "GetSystemInfo",    "RegOpenKeyExA",
      "RegCloseKey",      "OleInitialize",
      "OleUninitialize",  "SysAllocStringByteLen",
      "SysFreeString",
  };
  return kNames[static_cast<std::size_t>(service)];
}

bool CanFail(Service service) {
  switch (service) {
    case Service::SetErrorMode:
    case Service::SetLastError:
    case Service::GetLastError:
    case Service::ExitProcess:
    case Service::GetStartupInfoA:
    case Service::GetCommandLineA:
    case Service::GetSystemInfo:
    case Service::OleUninitialize:
    case Service::SysFreeString:
    case Service::Count:
      return false;
    default:
      return true;
  }
}

DWORD UsualError(Service service) {
  switch (service) {
    case Service::CreateFileA:
      return ERROR_ACCESS_DENIED;
    case Service::GetFileType:
      return ERROR_INVALID_HANDLE;
    case Service::SetFilePointer:
      return ERROR_SEEK;
    case Service::SetEndOfFile:
      return ERROR_ACCESS_DENIED;
    case Service::WriteFile:
      return ERROR_DISK_FULL;
    case Service::ReadFile:
      return ERROR_READ_FAULT;
    case Service::CloseHandle:
      return ERROR_INVALID_HANDLE;
    case Service::TlsAlloc:
      return ERROR_NOT_ENOUGH_MEMORY;
    case Service::TlsGetValue:
    case Service::TlsSetValue:
    case Service::TlsFree:
      return ERROR_INVALID_PARAMETER;
    case Service::GlobalAlloc:
      return ERROR_NOT_ENOUGH_MEMORY;
    case Service::GlobalFree:
      return ERROR_INVALID_HANDLE;
    case Service::GetModuleHandleA:
      return ERROR_MOD_NOT_FOUND;
    case Service::GetVersionExA:
      return ERROR_INVALID_PARAMETER;
    case Service::GetEnvironmentStringsA:
      return ERROR_NOT_ENOUGH_MEMORY;
    case Service::RegOpenKeyExA:
      return ERROR_ACCESS_DENIED;
    case Service::RegCloseKey:
      return ERROR_INVALID_HANDLE;
    case Service::OleInitialize:
      return ERROR_NOT_ENOUGH_MEMORY;
    case Service::SysAllocStringByteLen:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_SUCCESS;
  }
}

FaultInjector::Decision FaultInjector::Next(Service service) {
  const std::uint64_t call = ++calls_[static_cast<std::size_t>(service)];
  if (!CanFail(service)) return {};
  for (const Fault& fault : faults_) {
    if (fault.service != service) continue;
    if (call == fault.call || (fault.persistent && call > fault.call)) {
      ++injected_;
      return {true, fault.error != 0 ? fault.error : UsualError(service), fault.kind};
    }
  }
  return {};
}

// The decorating functions: each counts its call, and either fails as the real
// service would or hands the call on. A failed release or close still releases,
// so that what the sweep sees is the run time's handling, not a leak of ours.
struct Decorators {
  static FaultInjector& I() { return *active; }
  static const Win32Api& Inner() { return active->inner_; }
  static void Fail(DWORD code) { Inner().SetLastError(code); }

  static UINT SetErrorMode(UINT mode) {
    I().Next(Service::SetErrorMode);
    return Inner().SetErrorMode(mode);
  }
  static void SetLastError(DWORD code) {
    I().Next(Service::SetLastError);
    Inner().SetLastError(code);
  }
  static DWORD GetLastError() {
    I().Next(Service::GetLastError);
    return Inner().GetLastError();
  }

  static HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                            DWORD disposition, DWORD attributes, HANDLE templateFile) {
    if (auto d = I().Next(Service::CreateFileA); d.fail) {
      Fail(d.error);
      return INVALID_HANDLE_VALUE;
    }
    HANDLE h =
        Inner().CreateFileA(name, access, share, security, disposition, attributes, templateFile);
    if (h != INVALID_HANDLE_VALUE) ++I().openHandles_;
    return h;
  }
  static DWORD GetFileType(HANDLE file) {
    if (auto d = I().Next(Service::GetFileType); d.fail) {
      Fail(d.error);
      return FILE_TYPE_UNKNOWN;
    }
    return Inner().GetFileType(file);
  }
  static DWORD SetFilePointer(HANDLE file, LONG low, LONG* high, DWORD method) {
    if (auto d = I().Next(Service::SetFilePointer); d.fail) {
      Fail(d.error);
      return INVALID_SET_FILE_POINTER;
    }
    return Inner().SetFilePointer(file, low, high, method);
  }
  static BOOL SetEndOfFile(HANDLE file) {
    if (auto d = I().Next(Service::SetEndOfFile); d.fail) {
      Fail(d.error);
      return FALSE;
    }
    return Inner().SetEndOfFile(file);
  }
  static BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written,
                        OVERLAPPED* overlapped) {
    if (auto d = I().Next(Service::WriteFile); d.fail) {
      if (d.kind == FaultKind::ShortWrite) {
        return Inner().WriteFile(file, buffer, count / 2, written, overlapped);
      }
      if (written != nullptr) *written = 0;
      Fail(d.error);
      return FALSE;
    }
    return Inner().WriteFile(file, buffer, count, written, overlapped);
  }
  static BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read,
                       OVERLAPPED* overlapped) {
    if (auto d = I().Next(Service::ReadFile); d.fail) {
      if (read != nullptr) *read = 0;
      Fail(d.error);
      return FALSE;
    }
    return Inner().ReadFile(file, buffer, count, read, overlapped);
  }
  static BOOL CloseHandle(HANDLE object) {
    const auto d = I().Next(Service::CloseHandle);
    const BOOL closed = Inner().CloseHandle(object);
    if (closed) --I().openHandles_;
    if (d.fail) {
      Fail(d.error);
      return FALSE;
    }
    return closed;
  }

  static DWORD TlsAlloc() {
    if (auto d = I().Next(Service::TlsAlloc); d.fail) {
      Fail(d.error);
      return TLS_OUT_OF_INDEXES;
    }
    return Inner().TlsAlloc();
  }
  static LPVOID TlsGetValue(DWORD index) {
    if (auto d = I().Next(Service::TlsGetValue); d.fail) {
      Fail(d.error);
      return nullptr;
    }
    return Inner().TlsGetValue(index);
  }
  static BOOL TlsSetValue(DWORD index, LPVOID value) {
    if (auto d = I().Next(Service::TlsSetValue); d.fail) {
      Fail(d.error);
      return FALSE;
    }
    return Inner().TlsSetValue(index, value);
  }
  static BOOL TlsFree(DWORD index) {
    const auto d = I().Next(Service::TlsFree);
    const BOOL freed = Inner().TlsFree(index);
    if (d.fail) {
      Fail(d.error);
      return FALSE;
    }
    return freed;
  }
  static HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (auto d = I().Next(Service::GlobalAlloc); d.fail) {
      Fail(d.error);
      return nullptr;
    }
    HGLOBAL memory = Inner().GlobalAlloc(flags, bytes);
    if (memory != nullptr) ++I().liveGlobals_;
    return memory;
  }
  static HGLOBAL GlobalFree(HGLOBAL memory) {
    const auto d = I().Next(Service::GlobalFree);
    if (memory != nullptr) --I().liveGlobals_;
    Inner().GlobalFree(memory);
    if (d.fail) {
      Fail(d.error);
      return memory;
    }
    return nullptr;
  }
  static HMODULE GetModuleHandleA(LPCSTR name) {
    if (auto d = I().Next(Service::GetModuleHandleA); d.fail) {
      Fail(d.error);
      return nullptr;
    }
    return Inner().GetModuleHandleA(name);
  }
  static void ExitProcess(UINT code) {
    I().Next(Service::ExitProcess);
    Inner().ExitProcess(code);
  }
  static BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (auto d = I().Next(Service::GetVersionExA); d.fail) {
      Fail(d.error);
      return FALSE;
    }
    return Inner().GetVersionExA(info);
  }
  static void GetStartupInfoA(STARTUPINFOA* info) {
    I().Next(Service::GetStartupInfoA);
    Inner().GetStartupInfoA(info);
  }
  static LPSTR GetCommandLineA() {
    I().Next(Service::GetCommandLineA);
    return Inner().GetCommandLineA();
  }
  static LPCH GetEnvironmentStringsA() {
    if (auto d = I().Next(Service::GetEnvironmentStringsA); d.fail) {
      Fail(d.error);
      return nullptr;
    }
    return Inner().GetEnvironmentStringsA();
  }
  static void GetSystemInfo(SYSTEM_INFO* info) {
    I().Next(Service::GetSystemInfo);
    Inner().GetSystemInfo(info);
  }
  static LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired,
                               HKEY* result) {
    if (auto d = I().Next(Service::RegOpenKeyExA); d.fail) {
      if (result != nullptr) *result = nullptr;
      return static_cast<LSTATUS>(d.error);
    }
    return Inner().RegOpenKeyExA(key, subKey, options, desired, result);
  }
  static LSTATUS RegCloseKey(HKEY key) {
    const auto d = I().Next(Service::RegCloseKey);
    const LSTATUS status = Inner().RegCloseKey(key);
    return d.fail ? static_cast<LSTATUS>(d.error) : status;
  }
  static HRESULT OleInitialize(LPVOID reserved) {
    if (auto d = I().Next(Service::OleInitialize); d.fail) return E_OUTOFMEMORY;
    return Inner().OleInitialize(reserved);
  }
  static void OleUninitialize() {
    I().Next(Service::OleUninitialize);
    Inner().OleUninitialize();
  }
  static BSTR SysAllocStringByteLen(LPCSTR source, UINT length) {
    if (auto d = I().Next(Service::SysAllocStringByteLen); d.fail) return nullptr;
    BSTR text = Inner().SysAllocStringByteLen(source, length);
    if (text != nullptr) ++I().liveTexts_;
    return text;
  }
  static void SysFreeString(BSTR text) {
    I().Next(Service::SysFreeString);
    if (text != nullptr) --I().liveTexts_;
    Inner().SysFreeString(text);
  }
};

namespace {

constinit const Win32Api kDecoratedApi{
    Decorators::SetErrorMode,     Decorators::SetLastError,
    Decorators::GetLastError,     Decorators::CreateFileA,
    Decorators::GetFileType,      Decorators::SetFilePointer,
    Decorators::SetEndOfFile,     Decorators::WriteFile,
    Decorators::ReadFile,         Decorators::CloseHandle,
    Decorators::TlsAlloc,         Decorators::TlsGetValue,
    Decorators::TlsSetValue,      Decorators::TlsFree,
    Decorators::GlobalAlloc,      Decorators::GlobalFree,
    Decorators::GetModuleHandleA, Decorators::ExitProcess,
    Decorators::GetVersionExA,    Decorators::GetStartupInfoA,
    Decorators::GetCommandLineA,  Decorators::GetEnvironmentStringsA,
    Decorators::GetSystemInfo,    Decorators::RegOpenKeyExA,
    Decorators::RegCloseKey,      Decorators::OleInitialize,
    Decorators::OleUninitialize,  Decorators::SysAllocStringByteLen,
    Decorators::SysFreeString,
};

}  // namespace

FaultInjector::FaultInjector(const Win32Api& inner)
    : inner_(inner), previous_(InstallApi(kDecoratedApi)) {
  if (active != nullptr) std::abort();  // one at a time
  active = this;
}

FaultInjector::~FaultInjector() {
  InstallApi(previous_);
  active = nullptr;
}

}  // namespace win32::faults
