// Thread-local storage slots. Each slot carries a generation, odd while it is
// allocated; a thread's value counts only under the generation it was stored
// with, so a slot freed and allocated again reads as null in every thread, as
// Windows clears a freed slot everywhere.
#include <array>
#include <atomic>
#include <cstdint>

#include "platform/posix/posix.h"

namespace win32::posix {
namespace {

constexpr DWORD kTlsSlots = 1088;  // as many as Windows offers a process

struct Value {
  std::uint64_t generation;
  LPVOID value;
};

std::array<std::atomic<std::uint64_t>, kTlsSlots> generations{};
constinit thread_local std::array<Value, kTlsSlots> values{};

// The slot's generation, or 0 when it is not allocated.
std::uint64_t LiveGeneration(DWORD index) {
  if (index >= kTlsSlots) return 0;
  const std::uint64_t generation = generations[index].load(std::memory_order_acquire);
  return generation % 2 == 1 ? generation : 0;
}

}  // namespace

// A slot changes hands by one compare-and-swap of its generation, so two
// threads never take or free the same one.
DWORD TlsAlloc() {
  for (DWORD i = 0; i < kTlsSlots; ++i) {
    std::uint64_t generation = generations[i].load(std::memory_order_relaxed);
    if (generation % 2 == 0 && generations[i].compare_exchange_strong(generation, generation + 1)) {
      return i;
    }
  }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return TLS_OUT_OF_INDEXES;
}

LPVOID TlsGetValue(DWORD index) {
  const std::uint64_t generation = LiveGeneration(index);
  if (generation == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);  // so that a stored null can be told from a failure
  const Value& slot = values[index];
  return slot.generation == generation ? slot.value : nullptr;
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
  const std::uint64_t generation = LiveGeneration(index);
  if (generation == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  values[index] = {generation, value};
  return TRUE;
}

BOOL TlsFree(DWORD index) {
  std::uint64_t generation = LiveGeneration(index);
  if (generation == 0 || !generations[index].compare_exchange_strong(generation, generation + 1)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

}  // namespace win32::posix
