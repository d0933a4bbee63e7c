// A decorator over a service table that makes chosen calls fail the way the
// real failure would: "fail the Nth call of this service", once or from then
// on. It also counts calls and what is still allocated or open, so that a test
// can see that nothing leaked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/win32.h"

namespace telgen::testing {

// The services of the table, in its order.
enum class Service : std::uint8_t {
#define TELGEN_SERVICE(name, signature, canFail, failedResult, usualError) name,
#include "platform/services.def"
  Count
};
inline constexpr std::size_t kServiceCount = static_cast<std::size_t>(Service::Count);

namespace detail {

// The list names its codes as win32.h does.
using namespace win32;

struct ServiceTraits {
  const char* name;
  bool canFail;
  win32::DWORD usualError;
};

inline constexpr ServiceTraits kServiceTraits[] = {
#define TELGEN_SERVICE(name, signature, canFail, failedResult, usualError) \
  {#name, canFail, usualError},
#include "platform/services.def"
};
static_assert(std::size(kServiceTraits) == kServiceCount);

constexpr ServiceTraits Traits(Service service) {
  return service < Service::Count ? kServiceTraits[static_cast<std::size_t>(service)]
                                  : ServiceTraits{"Count", false, win32::ERROR_SUCCESS};
}

}  // namespace detail

constexpr const char* ServiceName(Service service) {
  return detail::Traits(service).name;
}

// Whether a call of the service can be made to fail at all.
constexpr bool CanFail(Service service) {
  return detail::Traits(service).canFail;
}

// The Win32 code a real failure of the service leaves behind; ERROR_SUCCESS
// where it leaves the last error as it was.
constexpr win32::DWORD UsualError(Service service) {
  return detail::Traits(service).usualError;
}

enum class FaultKind : std::uint8_t {
  Failure,     // the call fails with `error`
  ShortWrite,  // WriteFile only: writes half the bytes and reports success
};

struct Fault {
  Service service;
  std::uint64_t call;       // 1 for the first call of the service
  bool persistent = false;  // this call and every later one fail
  win32::DWORD error = 0;   // 0: the service's usual error; none is set where
                            // the list says a failure leaves the last error
  FaultKind kind = FaultKind::Failure;
};

// Installs itself over `inner` when made and puts the previous table back
// when destroyed. One at a time.
class FaultInjector {
 public:
  explicit FaultInjector(const win32::Win32Api& inner = win32::NativeApi());
  ~FaultInjector();
  FaultInjector(const FaultInjector&) = delete;
  FaultInjector& operator=(const FaultInjector&) = delete;

  void Add(const Fault& fault);
  void Clear();

  std::uint64_t Calls(Service service) const { return calls_[static_cast<std::size_t>(service)]; }
  std::uint64_t Injected() const { return injected_; }

  // Texts and channel records not yet freed, blocks not yet freed, handles
  // not yet closed, counted from this injector's installation.
  std::int64_t LiveTexts() const { return liveTexts_; }
  std::int64_t LiveGlobals() const { return liveGlobals_; }
  std::int64_t OpenHandles() const { return openHandles_; }

  // The decision for the next call of `service`: counts it, and says whether
  // it fails and how. Used by the decorating functions.
  struct Decision {
    bool fail = false;
    win32::DWORD error = 0;
    FaultKind kind = FaultKind::Failure;
  };
  Decision Next(Service service);

 private:
  friend struct Decorators;

  std::int64_t liveTexts_ = 0;
  std::int64_t liveGlobals_ = 0;
  std::int64_t openHandles_ = 0;
  // A copy, not a reference: every call of every run reaches its service
  // through it, one load nearer.
  const win32::Win32Api inner_;
  const win32::Win32Api& previous_;
  std::vector<Fault> faults_;
  std::array<std::uint64_t, kServiceCount> calls_{};
  // The first call of each service that a fault names: the calls before it
  // are handed on without looking through the faults.
  std::array<std::uint64_t, kServiceCount> firstFaulty_;
  std::uint64_t injected_ = 0;
};

}  // namespace telgen::testing
