#include "testing/fault_injector.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <type_traits>

namespace telgen::testing {

using namespace win32;

namespace {

FaultInjector* active = nullptr;

// What the list says of each service beyond its traits: its member of the
// table and what a failed call returns.
template <Service service>
struct Listed;

#define TELGEN_SERVICE(name, signature, canFail, failedResult, usualError) \
  template <>                                                              \
  struct Listed<Service::name> {                                           \
    static constexpr auto member = &Win32Api::name;                        \
    static auto FailedResult() { return failedResult; }                    \
  };                                                                       \
  static_assert(canFail || std::is_void_v<decltype(failedResult)>,         \
                #name ": the list gives a failed result to a service that cannot fail");
#include "platform/services.def"

}  // namespace

void FaultInjector::Add(const Fault& fault) {
  faults_.push_back(fault);
  std::uint64_t& first = firstFaulty_[static_cast<std::size_t>(fault.service)];
  first = std::min(first, fault.call);
}

void FaultInjector::Clear() {
  faults_.clear();
  firstFaulty_.fill(std::numeric_limits<std::uint64_t>::max());
}

FaultInjector::Decision FaultInjector::Next(Service service) {
  const std::uint64_t call = ++calls_[static_cast<std::size_t>(service)];
  if (!CanFail(service) || call < firstFaulty_[static_cast<std::size_t>(service)]) return {};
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

  // The decorator the list makes of a service: it counts the call, and either
  // fails it, returning the list's failed result with the decided error set
  // (none where the list says a failure leaves the last error as it was), or
  // hands it on.
  template <Service service, typename R, typename... Args>
  static R FromList(Args... args) {
    if constexpr (CanFail(service)) {
      static_assert(!std::is_void_v<decltype(Listed<service>::FailedResult())>,
                    "the list gives this service no failed result: decorate it by hand");
      if (const auto d = Decide<service>(); d.fail) {
        if constexpr (UsualError(service) != ERROR_SUCCESS) Fail(d.error);
        return Listed<service>::FailedResult();
      }
    } else {
      CountOnly<service>();
    }
    return (Inner().*Listed<service>::member)(args...);
  }

  // The decorator for each service: the list's, unless one is written by hand
  // below, where a failure does more than the list says or a call changes what
  // is still open.
  template <Service service, typename R, typename... Args>
  static R For(Args... args) {
    return FromList<service, R>(args...);
  }
};

// Counts the handles it opens.
template <>
HANDLE Decorators::For<Service::CreateFileA>(LPCSTR name, DWORD access, DWORD share,
                                             SECURITY_ATTRIBUTES* security, DWORD disposition,
                                             DWORD attributes, HANDLE templateFile) {
  const HANDLE h = FromList<Service::CreateFileA, HANDLE>(name, access, share, security,
                                                          disposition, attributes, templateFile);
  if (h != INVALID_HANDLE_VALUE) ++Injector().openHandles_;
  return h;
}

// Writes half the bytes for a short write; a failure writes none.
template <>
BOOL Decorators::For<Service::WriteFile>(HANDLE file, const void* buffer, DWORD count,
                                         DWORD* written, OVERLAPPED* overlapped) {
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

// A failure reads none.
template <>
BOOL Decorators::For<Service::ReadFile>(HANDLE file, void* buffer, DWORD count, DWORD* read,
                                        OVERLAPPED* overlapped) {
  if (auto d = Decide<Service::ReadFile>(); d.fail) {
    if (read != nullptr) *read = 0;
    Fail(d.error);
    return FALSE;
  }
  return Inner().ReadFile(file, buffer, count, read, overlapped);
}

// Closes even when it fails; counts the handles it closes.
template <>
BOOL Decorators::For<Service::CloseHandle>(HANDLE object) {
  const auto d = Decide<Service::CloseHandle>();
  const BOOL closed = Inner().CloseHandle(object);
  if (closed) --Injector().openHandles_;
  if (d.fail) {
    Fail(d.error);
    return FALSE;
  }
  return closed;
}

// Frees the index even when it fails.
template <>
BOOL Decorators::For<Service::TlsFree>(DWORD index) {
  const auto d = Decide<Service::TlsFree>();
  const BOOL freed = Inner().TlsFree(index);
  if (d.fail) {
    Fail(d.error);
    return FALSE;
  }
  return freed;
}

// Counts the blocks it allocates.
template <>
HGLOBAL Decorators::For<Service::GlobalAlloc>(UINT flags, SIZE_T bytes) {
  const HGLOBAL memory = FromList<Service::GlobalAlloc, HGLOBAL>(flags, bytes);
  if (memory != nullptr) ++Injector().liveGlobals_;
  return memory;
}

// Frees the block even when it fails, and then returns it, as a failure does;
// counts the blocks it frees.
template <>
HGLOBAL Decorators::For<Service::GlobalFree>(HGLOBAL memory) {
  const auto d = Decide<Service::GlobalFree>();
  if (memory != nullptr) --Injector().liveGlobals_;
  Inner().GlobalFree(memory);
  if (d.fail) {
    Fail(d.error);
    return memory;
  }
  return nullptr;
}

// A registry failure is its status, not the last error; it opens no key.
template <>
LSTATUS Decorators::For<Service::RegOpenKeyExA>(HKEY key, LPCSTR subKey, DWORD options,
                                                REGSAM desired, HKEY* result) {
  if (auto d = Decide<Service::RegOpenKeyExA>(); d.fail) {
    if (result != nullptr) *result = nullptr;
    return static_cast<LSTATUS>(d.error);
  }
  return Inner().RegOpenKeyExA(key, subKey, options, desired, result);
}

// A registry failure is its status; it closes the key even so.
template <>
LSTATUS Decorators::For<Service::RegCloseKey>(HKEY key) {
  const auto d = Decide<Service::RegCloseKey>();
  const LSTATUS status = Inner().RegCloseKey(key);
  return d.fail ? static_cast<LSTATUS>(d.error) : status;
}

// Counts the texts it allocates.
template <>
BSTR Decorators::For<Service::SysAllocStringByteLen>(LPCSTR source, UINT length) {
  const BSTR text = FromList<Service::SysAllocStringByteLen, BSTR>(source, length);
  if (text != nullptr) ++Injector().liveTexts_;
  return text;
}

// A failure leaves the text as it was; counts a text it makes from none.
template <>
BOOL Decorators::For<Service::ResizeText>(BSTR* text, UINT length) {
  const bool made = *text == nullptr;
  const BOOL done = FromList<Service::ResizeText, BOOL>(text, length);
  if (done && made) ++Injector().liveTexts_;
  return done;
}

// Counts the texts it frees.
template <>
void Decorators::For<Service::SysFreeString>(BSTR text) {
  CountOnly<Service::SysFreeString>();
  if (text != nullptr) --Injector().liveTexts_;
  Inner().SysFreeString(text);
}

namespace {

// Each member is the decorator for its service: the list's, or the one
// written by hand above.
constinit const Win32Api kDecoratedApi{
#define TELGEN_SERVICE(name, signature, canFail, failedResult, usualError) \
  .name = Decorators::For<Service::name>,
#include "platform/services.def"
};

}  // namespace

FaultInjector::FaultInjector(const Win32Api& inner)
    : inner_(inner), previous_(InstallApi(kDecoratedApi)) {
  Clear();
  if (active != nullptr) std::abort();  // one at a time
  active = this;
}

FaultInjector::~FaultInjector() {
  InstallApi(previous_);
  active = nullptr;
}

}  // namespace telgen::testing
