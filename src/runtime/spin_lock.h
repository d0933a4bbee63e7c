// The run time's spin locks: a word taken by exchanging all one bits into it,
// retried at once until it was free, and freed by a plain store.
#pragma once

#include <atomic>
#include <cstdint>

namespace telgen {

// 0 free, all one bits held.
using LockWord = std::atomic<std::uint32_t>;
inline constexpr std::uint32_t kLockHeld = 0xFFFFFFFFu;

inline void AcquireLock(LockWord& lock) {
  while (lock.exchange(kLockHeld, std::memory_order_acquire) != 0) {
  }
}

inline void ReleaseLock(LockWord& lock) {
  lock.store(0, std::memory_order_release);
}

}  // namespace telgen
