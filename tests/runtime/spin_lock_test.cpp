#include "runtime/spin_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace telgen {
namespace {

// A lock that another holder has is had only once that holder frees it.
TEST(SpinLock, ATakerWaitsUntilTheHolderFreesIt) {
  LockWord lock{0};
  AcquireLock(lock);
  EXPECT_EQ(lock.load(), kLockHeld);
  std::atomic<bool> started{false}, acquired{false};
  std::thread taker([&] {
    started = true;
    AcquireLock(lock);
    acquired = true;
    ReleaseLock(lock);
  });
  while (!started) std::this_thread::yield();
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();  // the taker spins meanwhile
  EXPECT_FALSE(acquired.load());
  ReleaseLock(lock);
  taker.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_EQ(lock.load(), 0u);
}

}  // namespace
}  // namespace telgen
