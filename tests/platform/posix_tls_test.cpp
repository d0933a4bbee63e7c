// Covers tls.cpp: thread-local storage slots.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "platform/posix/posix.h"

namespace win32::posix {
namespace {

// Returns once the step has reached or passed `value`, so a thread that looks late is not stuck.
// This holds because the step only grows.
void WaitFor(const std::atomic<int>& step, int value) {
  while (step.load() < value) std::this_thread::yield();
}

TEST(Tls, ASlotHoldsOneValuePerThread) {
  const DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  // Null is what an empty slot holds and also what a failed read gives, so an old error is planted
  // to show that the successful read resets it.
  SetLastError(12345);
  EXPECT_EQ(TlsGetValue(slot), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // a stored null, not a failure
  int mine = 0, theirs = 0;
  EXPECT_TRUE(TlsSetValue(slot, &mine));
  // Starts non-null, so the null expected below can only come from the thread's own read.
  void* seenAtStart = &mine;
  void* seenAfterSet = nullptr;
  std::thread other([&] {
    seenAtStart = TlsGetValue(slot);
    TlsSetValue(slot, &theirs);
    seenAfterSet = TlsGetValue(slot);
  });
  other.join();
  EXPECT_EQ(seenAtStart, nullptr);
  EXPECT_EQ(seenAfterSet, &theirs);
  EXPECT_EQ(TlsGetValue(slot), &mine);
  EXPECT_TRUE(TlsFree(slot));
}

TEST(Tls, ASlotFreedAndAllocatedAgainReadsNullInEveryThread) {
  const DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int value = 0;
  std::atomic<int> step{0};
  void* seenLater = &value;
  std::thread other([&] {
    TlsSetValue(slot, &value);
    // Step 1 tells the main thread that this thread's value is stored. The slot is freed and
    // allocated again before step 2 lets the read below go on.
    step = 1;
    WaitFor(step, 2);
    seenLater = TlsGetValue(slot);
  });
  WaitFor(step, 1);
  TlsSetValue(slot, &value);
  ASSERT_TRUE(TlsFree(slot));
  ASSERT_EQ(TlsAlloc(), slot);  // the lowest free slot comes first
  step = 2;
  other.join();
  EXPECT_EQ(seenLater, nullptr);
  EXPECT_EQ(TlsGetValue(slot), nullptr);
  TlsFree(slot);
}

TEST(Tls, RunningOutGivesOutOfIndexesAndAFreedSlotCanBeHadAgain) {
  std::vector<DWORD> slots;
  for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) {
    slots.push_back(slot);
    // Ends the test if the slots never run out, instead of looping for ever.
    ASSERT_LT(slots.size(), 100000u);
  }
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_GE(slots.size(), 64u);  // what Windows promises every process
  EXPECT_EQ(std::set<DWORD>(slots.begin(), slots.end()).size(), slots.size());
  // With the table full this is the only free slot, so the next call must give it and the one
  // after must fail. The last loop then frees each slot once.
  EXPECT_TRUE(TlsFree(slots[10]));
  EXPECT_EQ(TlsAlloc(), slots[10]);
  EXPECT_EQ(TlsAlloc(), TLS_OUT_OF_INDEXES);
  for (const DWORD slot : slots) EXPECT_TRUE(TlsFree(slot));
}

TEST(Tls, SlotsOutsideTheRangeAreRefusedAndAFreedOneCannotBeFreedAgain) {
  const DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  ASSERT_TRUE(TlsFree(slot));
  SetLastError(0);
  EXPECT_FALSE(TlsFree(slot));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  for (const DWORD bad : {DWORD{1088}, TLS_OUT_OF_INDEXES, DWORD{5000}}) {
    SCOPED_TRACE(bad);
    int value = 0;
    SetLastError(0);
    EXPECT_EQ(TlsGetValue(bad), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_FALSE(TlsSetValue(bad, &value));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_FALSE(TlsFree(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

}  // namespace
}  // namespace win32::posix
