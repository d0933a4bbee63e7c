#include "testing/fault_injector.h"

#include <cstdlib>

namespace win32::faults {
namespace {

FaultInjector* active = nullptr;

constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);

}  // namespace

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
  static FaultInjector& Injector() { return *active; }
  static const Win32Api& Inner() { return active->inner_; }
  static void Fail(DWORD code) { Inner().SetLastError(code); }

  // A call of a service that can fail asks for the decision; a call of one
  // that cannot is only counted. Each must agree with the list of services.
  template <Service service>
  static FaultInjector::Decision Decide() {
    static_assert(CanFail(service), "the list says this service cannot fail");
    return Injector().Next(service);
  }
  template <Service service>
  static void CountOnly() {
    static_assert(!CanFail(service), "the list says this service can fail");
    Injector().Next(service);
  }

  static UINT SetErrorMode(UINT mode) {
    CountOnly<Service::SetErrorMode>();
    return Inner().SetErrorMode(mode);
  }
  static void SetLastError(DWORD code) {
    CountOnly<Service::SetLastError>();
    Inner().SetLastError(code);
  }
  static DWORD GetLastError() {
    CountOnly<Service::GetLastError>();
    return Inner().GetLastError();
  }

  static HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                            DWORD disposition, DWORD attributes, HANDLE templateFile) {
    if (auto d = Decide<Service::CreateFileA>(); d.fail) {
      Fail(d.error);
      return INVALID_HANDLE_VALUE;
    }
    HANDLE h =
        Inner().CreateFileA(name, access, share, security, disposition, attributes, templateFile);
    if (h != INVALID_HANDLE_VALUE) ++Injector().openHandles_;
    return h;
  }
  static DWORD GetFileType(HANDLE file) {
    if (auto d = Decide<Service::GetFileType>(); d.fail) {
      Fail(d.error);
      return FILE_TYPE_UNKNOWN;
    }
    return Inner().GetFileType(file);
  }
  static DWORD SetFilePointer(HANDLE file, LONG low, LONG* high, DWORD method) {
    if (auto d = Decide<Service::SetFilePointer>(); d.fail) {
      Fail(d.error);
      return INVALID_SET_FILE_POINTER;
    }
    return Inner().SetFilePointer(file, low, high, method);
  }
  static BOOL SetEndOfFile(HANDLE file) {
    if (auto d = Decide<Service::SetEndOfFile>(); d.fail) {
      Fail(d.error);
      return FALSE;
    }
    return Inner().SetEndOfFile(file);
  }
  static BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written,
                        OVERLAPPED* overlapped) {
    if (auto d = Decide<Service::WriteFile>(); d.fail) {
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
    if (auto d = Decide<Service::ReadFile>(); d.fail) {
      if (read != nullptr) *read = 0;
      Fail(d.error);
      return FALSE;
    }
    return Inner().ReadFile(file, buffer, count, read, overlapped);
  }
  static BOOL CloseHandle(HANDLE object) {
    const auto d = Decide<Service::CloseHandle>();
    const BOOL closed = Inner().CloseHandle(object);
    if (closed) --Injector().openHandles_;
    if (d.fail) {
      Fail(d.error);
      return FALSE;
    }
    return closed;
  }
  static BOOL DeleteFileA(LPCSTR name) {
    if (auto d = Decide<Service::DeleteFileA>(); d.fail) {
      Fail(d.error);
      return FALSE;
    }
    return Inner().DeleteFileA(name);
  }

  static DWORD TlsAlloc() {
    if (auto d = Decide<Service::TlsAlloc>(); d.fail) {
      Fail(d.error);
      return TLS_OUT_OF_INDEXES;
    }
    return Inner().TlsAlloc();
  }
  static LPVOID TlsGetValue(DWORD index) {
    if (auto d = Decide<Service::TlsGetValue>(); d.fail) {
      Fail(d.error);
      return nullptr;
    }
    return Inner().TlsGetValue(index);
  }
  static BOOL TlsSetValue(DWORD index, LPVOID value) {
    if (auto d = Decide<Service::TlsSetValue>(); d.fail) {
      Fail(d.error);
      return FALSE;
    }
    return Inner().TlsSetValue(index, value);
  }
  static BOOL TlsFree(DWORD index) {
    const auto d = Decide<Service::TlsFree>();
    const BOOL freed = Inner().TlsFree(index);
    if (d.fail) {
      Fail(d.error);
      return FALSE;
    }
    return freed;
  }
  static HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
    if (auto d = Decide<Service::GlobalAlloc>(); d.fail) {
      Fail(d.error);
      return nullptr;
    }
    HGLOBAL memory = Inner().GlobalAlloc(flags, bytes);
    if (memory != nullptr) ++Injector().liveGlobals_;
    return memory;
  }
  static HGLOBAL GlobalFree(HGLOBAL memory) {
    const auto d = Decide<Service::GlobalFree>();
    if (memory != nullptr) --Injector().liveGlobals_;
    Inner().GlobalFree(memory);
    if (d.fail) {
      Fail(d.error);
      return memory;
    }
    return nullptr;
  }
  static HMODULE GetModuleHandleA(LPCSTR name) {
    if (auto d = Decide<Service::GetModuleHandleA>(); d.fail) {
      Fail(d.error);
      return nullptr;
    }
    return Inner().GetModuleHandleA(name);
  }
  static void ExitProcess(UINT code) {
    CountOnly<Service::ExitProcess>();
    Inner().ExitProcess(code);
  }
  static BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (auto d = Decide<Service::GetVersionExA>(); d.fail) {
      Fail(d.error);
      return FALSE;
    }
    return Inner().GetVersionExA(info);
  }
  static void GetStartupInfoA(STARTUPINFOA* info) {
    CountOnly<Service::GetStartupInfoA>();
    Inner().GetStartupInfoA(info);
  }
  static LPSTR GetCommandLineA() {
    CountOnly<Service::GetCommandLineA>();
    return Inner().GetCommandLineA();
  }
  static LPCH GetEnvironmentStringsA() {
    if (auto d = Decide<Service::GetEnvironmentStringsA>(); d.fail) {
      Fail(d.error);
      return nullptr;
    }
    return Inner().GetEnvironmentStringsA();
  }
  static void GetSystemInfo(SYSTEM_INFO* info) {
    CountOnly<Service::GetSystemInfo>();
    Inner().GetSystemInfo(info);
  }
  static LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired,
                               HKEY* result) {
    if (auto d = Decide<Service::RegOpenKeyExA>(); d.fail) {
      if (result != nullptr) *result = nullptr;
      return static_cast<LSTATUS>(d.error);
    }
    return Inner().RegOpenKeyExA(key, subKey, options, desired, result);
  }
  static LSTATUS RegCloseKey(HKEY key) {
    const auto d = Decide<Service::RegCloseKey>();
    const LSTATUS status = Inner().RegCloseKey(key);
    return d.fail ? static_cast<LSTATUS>(d.error) : status;
  }
  static HRESULT OleInitialize(LPVOID reserved) {
    if (auto d = Decide<Service::OleInitialize>(); d.fail) return E_OUTOFMEMORY;
    return Inner().OleInitialize(reserved);
  }
  static void OleUninitialize() {
    CountOnly<Service::OleUninitialize>();
    Inner().OleUninitialize();
  }
  static BSTR SysAllocStringByteLen(LPCSTR source, UINT length) {
    if (auto d = Decide<Service::SysAllocStringByteLen>(); d.fail) return nullptr;
    BSTR text = Inner().SysAllocStringByteLen(source, length);
    if (text != nullptr) ++Injector().liveTexts_;
    return text;
  }
  static void SysFreeString(BSTR text) {
    CountOnly<Service::SysFreeString>();
    if (text != nullptr) --Injector().liveTexts_;
    Inner().SysFreeString(text);
  }
};

namespace {

constinit const Win32Api kDecoratedApi{
#define TELGEN_SERVICE(name, signature, canFail, usualError) .name = Decorators::name,
#include "platform/services.def"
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
