// Covers ole.cpp and text_cache.cpp: OLE initialisation and the texts of
// SysAllocStringByteLen, with their per-thread cache.
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix.h"
#include "platform/posix_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define TELGEN_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TELGEN_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(TELGEN_TEST_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace win32::posix {
namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif

// Whether malloc is glibc's own, whose heap the tests below can measure: not
// under a sanitizer, which brings its allocator (and AddressSanitizer its
// leak checker, which sees there what they measure).
#if defined(TELGEN_TEST_ADDRESS_SANITIZER)
constexpr bool kGlibcHeap = false;
#else
constexpr bool kGlibcHeap = !kThreadSanitizer;
#endif

TEST(OleInitialize, NestsAndUnwindsPerThread) {
  EXPECT_EQ(OleInitialize(nullptr), S_OK);
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);  // already initialised on this thread
  OleUninitialize();
  OleUninitialize();
  EXPECT_EQ(OleInitialize(nullptr), S_OK);
  OleUninitialize();
}

// Bytes of a text, checked through the length in front of them and the two
// zero bytes behind.
void ExpectText(BSTR text, const std::string& bytes) {
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(text) % alignof(std::max_align_t), 0u);
  ASSERT_EQ(SysStringByteLen(text), bytes.size());
  const auto* raw = reinterpret_cast<const char*>(text);
  EXPECT_EQ(std::string(raw, bytes.size()), bytes);
  EXPECT_EQ(raw[bytes.size()], '\0');
  EXPECT_EQ(raw[bytes.size() + 1], '\0');
}

std::string Pattern(std::size_t length, int seed) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i)
    bytes[i] = static_cast<char>('A' + (i * 7 + static_cast<std::size_t>(seed)) % 53);
  return bytes;
}

TEST(SysAllocStringByteLen, KeepsTheLengthAheadAndTwoZeroBytesBehind) {
  for (const UINT length :
       {0u, 1u, 13u, 14u, 15u, 16u, 17u, 30u, 31u, 253u, 254u, 255u, 256u, 1000u, 100000u}) {
    SCOPED_TRACE(length);
    const std::string bytes = Pattern(length, 1);
    const BSTR copied = SysAllocStringByteLen(bytes.data(), length);
    ExpectText(copied, bytes);
    // Without a source the bytes are the caller's to fill.
    const BSTR blank = SysAllocStringByteLen(nullptr, length);
    ASSERT_NE(blank, nullptr);
    std::memcpy(blank, bytes.data(), length);
    ExpectText(blank, bytes);
    SysFreeString(copied);
    SysFreeString(blank);
  }
  SysFreeString(nullptr);
}

// Freed blocks come back for later texts: each must be handed out once, big
// enough for its new length and measured afresh, whatever it held before.
TEST(SysAllocStringByteLen, ReusedBlocksAreDistinctBigEnoughAndMeasuredAfresh) {
  std::vector<BSTR> texts;
  for (UINT length = 0; length <= 300; ++length) {
    texts.push_back(SysAllocStringByteLen(Pattern(length, 0).data(), length));
  }
  // Half are freed by another thread, as any thread may free a text.
  std::thread other([&] {
    for (std::size_t i = 0; i < texts.size(); i += 2) SysFreeString(texts[i]);
  });
  other.join();
  for (std::size_t i = 1; i < texts.size(); i += 2) SysFreeString(texts[i]);
  texts.clear();

  std::vector<std::string> expected;
  for (int round = 0; round < 2; ++round) {
    for (UINT length = 300; length-- > 0;) {
      expected.push_back(Pattern(length, round * 1000 + static_cast<int>(length)));
      texts.push_back(SysAllocStringByteLen(expected.back().data(), length));
    }
  }
  EXPECT_EQ(std::set<BSTR>(texts.begin(), texts.end()).size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectText(texts[i], expected[i]);
  }
  for (BSTR text : texts) SysFreeString(text);
}

// Texts of up to 254 bytes are kept by size class: 15 bytes and two zero
// bytes fit the first class, and each class holds 16 bytes more. A block freed
// by the shortest text of a class comes back for the longest, which fills it
// to the last byte. The thread then ends and every kept block goes back to
// malloc, where glibc's malloc checking (the suite runs once under it) sees
// any byte written past a block.
TEST(SysAllocStringByteLen, EveryCachedLengthGetsABlockForItsBytesAndBothZeros) {
  std::thread([] {
    for (UINT shortest = 0; shortest <= 239; shortest = shortest == 0 ? 15 : shortest + 16) {
      const UINT longest = shortest == 0 ? 14 : shortest + 15;
      for (UINT length = shortest; length <= longest; ++length) {
        SCOPED_TRACE(length);
        const std::string bytes = Pattern(length, static_cast<int>(length));
        const BSTR first = SysAllocStringByteLen(bytes.data(), length);
        ExpectText(first, bytes);
        SysFreeString(first);
        const std::string other = Pattern(longest - (length - shortest), 5);
        const BSTR reused = SysAllocStringByteLen(other.data(), static_cast<UINT>(other.size()));
        EXPECT_EQ(reused, first) << "a block freed within its class is taken again";
        ExpectText(reused, other);
        SysFreeString(reused);
      }
    }
  }).join();
}

// A text grows in place as long as its block holds the bytes and the two
// zero bytes: from a class's shortest length up to its longest, where the
// block is full to its last byte. One byte more moves it; past the longest
// cached length it moves to a block of its exact size, which is never resized
// in place, not even to a shorter length.
TEST(ResizeText, GrowsInPlaceUpToTheLastByteOfItsBlockAndMovesPastIt) {
  std::thread([] {
    for (UINT longest = 62; longest <= 254; longest += 16) {
      SCOPED_TRACE(longest);
      const UINT shortest = longest == 62 ? 1 : longest - 15;
      std::string bytes = Pattern(shortest, static_cast<int>(longest));
      BSTR text = SysAllocStringByteLen(bytes.data(), shortest);
      const BSTR first = text;
      bytes += Pattern(longest - shortest, 3);
      ASSERT_TRUE(ResizeText(&text, longest));
      std::memcpy(text, bytes.data(), longest);
      EXPECT_EQ(text, first) << "the block holds its longest text";
      ExpectText(text, bytes);
      const BSTR full = text;
      ASSERT_TRUE(ResizeText(&text, longest + 1));
      EXPECT_NE(text, full) << "one byte more moves the text";
      std::memcpy(reinterpret_cast<char*>(text) + longest, "x", 1);
      ExpectText(text, bytes + "x");
      SysFreeString(text);
    }
    std::string bytes = Pattern(300, 9);
    BSTR text = SysAllocStringByteLen(bytes.data(), 300);
    for (const UINT length : {299u, 255u}) {
      const BSTR before = text;
      ASSERT_TRUE(ResizeText(&text, length));
      EXPECT_NE(text, before) << "a block of the exact size moves";
      bytes.resize(length);
      ExpectText(text, bytes);
    }
    SysFreeString(text);
  }).join();
}

pthread_key_t lateKey;
constinit thread_local int lateRounds = 0;

// Called in each round of the thread's end in which the C library calls the
// destructors of thread-specific keys, as long as it finds a value: it frees
// the text it holds and, until the last round, leaves a new one. The rounds
// after the first come after the text cache's own flush.
void FreeLate(void* text) {
  SysFreeString(static_cast<BSTR>(text));
  if (++lateRounds < PTHREAD_DESTRUCTOR_ITERATIONS) {
    ::pthread_setspecific(lateKey, SysAllocStringByteLen(Pattern(100, 3).data(), 100));
  }
}

TEST(SysAllocStringByteLen, ATextFreedAtAThreadsEndAfterItsCacheWasEmptiedIsFreed) {
  if (!kGlibcHeap) GTEST_SKIP() << "no glibc heap to measure under the sanitizer";
  if (kThreadSanitizer) {
    GTEST_SKIP() << "ThreadSanitizer has ended its record of the thread when the last round of "
                    "key destructors runs, and crashes on entering this one";
  }
  ASSERT_EQ(::pthread_key_create(&lateKey, FreeLate), 0);
  const auto runThread = [] {
    std::thread([] {
      for (int i = 0; i < 40; ++i) SysFreeString(SysAllocStringByteLen("warm", 4));
      ::pthread_setspecific(lateKey, SysAllocStringByteLen(Pattern(100, 2).data(), 100));
    }).join();
  };
  runThread();  // the first thread's arena and stack are the heap's for good
  const std::size_t before = ::mallinfo2().uordblks;
  constexpr int kThreads = 1000;
  for (int t = 0; t < kThreads; ++t) runThread();
  const std::size_t after = ::mallinfo2().uordblks;
  ::pthread_key_delete(lateKey);
  // A kept text would cost each thread a block of over 100 bytes.
  EXPECT_LT(after, before + kThreads * 32) << "the heap grew from " << before << " to " << after;
}

// However a thread's texts grow and whatever their lengths, once they are
// freed and the thread has ended nothing of them is left on the heap: not the
// block a growing text moved out of, not a block of a length that no class
// holds, which the cache does not keep.
TEST(ResizeText, NothingOfAThreadsTextsOutlivesThemOnTheHeap) {
  if (!kGlibcHeap) GTEST_SKIP() << "no glibc heap to measure under the sanitizer";
  const auto runThread = [] {
    std::thread([] {
      for (int round = 0; round < 40; ++round) {
        std::vector<BSTR> texts;
        for (const UINT length : {1u, 60u, 200u, 254u, 255u, 400u, 3000u}) {
          BSTR text = SysAllocStringByteLen(nullptr, length);
          ASSERT_TRUE(ResizeText(&text, length + 300));  // out of its block
          texts.push_back(text);
        }
        for (const BSTR text : texts) SysFreeString(text);
      }
    }).join();
  };
  runThread();  // the first thread's arena and stack are the heap's for good
  const std::size_t before = ::mallinfo2().uordblks;
  constexpr int kThreads = 100;
  for (int t = 0; t < kThreads; ++t) runThread();
  const std::size_t after = ::mallinfo2().uordblks;
  // A block left behind a round would cost each thread 40 blocks of over 300
  // bytes.
  EXPECT_LT(after, before + kThreads * 1024) << "the heap grew from " << before << " to " << after;
}

// Under AddressSanitizer the cache poisons what no text holds: the bytes past
// a text's two zero bytes, however the text grew or shrank in its block, and a
// kept block's length and bytes; so a use after release or a write past a
// text is seen in a cached block as in one of malloc's.
TEST(SysAllocStringByteLen, UnderTheSanitizerWhatNoTextHoldsIsPoisoned) {
#if defined(TELGEN_TEST_ADDRESS_SANITIZER)
  std::thread([] {
    BSTR text = SysAllocStringByteLen(nullptr, 5);
    const auto* bytes = reinterpret_cast<const char*>(text);
    // Reading from the length on, the first poisoned byte: the block's first
    // 64 bytes are the bytes of its class, and malloc's red zone follows.
    const auto firstPoisoned = [&] {
      return static_cast<const char*>(__asan_region_is_poisoned(
          const_cast<char*>(bytes) - sizeof(std::uint32_t), sizeof(std::uint32_t) + 80));
    };
    EXPECT_EQ(firstPoisoned(), bytes + 5 + 2);
    for (const UINT length : {40u, 3u, 62u, 0u}) {
      SCOPED_TRACE(length);
      ASSERT_TRUE(ResizeText(&text, length));
      ASSERT_EQ(reinterpret_cast<const char*>(text), bytes) << "resized in its block";
      EXPECT_EQ(firstPoisoned(), bytes + length + 2);
    }
    SysFreeString(text);
    EXPECT_EQ(firstPoisoned(), bytes - sizeof(std::uint32_t)) << "kept, its length too";
    const BSTR again = SysAllocStringByteLen("again", 5);
    ASSERT_EQ(reinterpret_cast<const char*>(again), bytes) << "taken again from the cache";
    EXPECT_EQ(firstPoisoned(), bytes + 5 + 2);
    SysFreeString(again);
  }).join();
#else
  GTEST_SKIP() << "needs AddressSanitizer";
#endif
}

TEST(SysAllocStringByteLen, ATextMadeOnAThreadThatEndsOutlivesIt) {
  BSTR text = nullptr;
  std::thread maker([&] {
    for (int i = 0; i < 40; ++i) SysFreeString(SysAllocStringByteLen("warm", 4));
    text = SysAllocStringByteLen("survivor", 8);
  });
  maker.join();
  ExpectText(text, "survivor");
  SysFreeString(text);
}

// The longest length: where size_t is 32 bits its block would pass the end of
// the address space, and the allocation fails.
TEST(SysAllocStringByteLen, TheLongestLengthFailsWhereItsBlockCannotBeAddressed) {
  const BSTR text = SysAllocStringByteLen(nullptr, 0xFFFFFFFF);
  if (sizeof(std::size_t) == 4) {
    EXPECT_EQ(text, nullptr);
  } else if (text != nullptr) {
    EXPECT_EQ(SysStringByteLen(text), 0xFFFFFFFFu);
  }
  SysFreeString(text);
}

// In a process that has no thread-specific key left, the cache keeps nothing
// and every text still keeps its bytes.
TEST(SysAllocStringByteLen, WorksWithoutItsCacheWhereNoThreadKeyIsLeft) {
  const telgen::testing::ProbeRun probe = telgen::testing::RunProbe({"probe", "--no-thread-keys"});
  EXPECT_EQ(probe.status, 7);
  EXPECT_EQ(probe.output, "texts");
}

// An OleUninitialize without an initialisation to undo changes nothing: the
// next OleInitialize is still the first.
TEST(OleInitialize, OneUninitialiseTooManyChangesNothing) {
  std::thread([] {
    OleUninitialize();
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    OleUninitialize();
    OleUninitialize();
    EXPECT_EQ(OleInitialize(nullptr), S_OK);
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE);
    OleUninitialize();
    OleUninitialize();
  }).join();
}

// A text moved to a length that a size class holds, but too near the class's
// limit for the room a move adds, gets a block of that class all the same: a
// small growth after it is made in place, and the freed block is the next
// one of its class.
TEST(ResizeText, AMoveNearAClassLimitGetsABlockOfThatClass) {
  std::thread([] {
    for (const UINT length : {200u, 236u, 250u}) {
      SCOPED_TRACE(length);
      std::string bytes = Pattern(100, static_cast<int>(length));
      BSTR text = SysAllocStringByteLen(bytes.data(), 100);
      const BSTR before = text;
      ASSERT_TRUE(ResizeText(&text, length));
      EXPECT_NE(text, before) << "the first block holds 110 bytes";
      const BSTR moved = text;
      bytes += Pattern(length + 2 - 100, 5);
      ASSERT_TRUE(ResizeText(&text, length + 2));
      EXPECT_EQ(text, moved) << "the class's block holds two bytes more";
      std::memcpy(reinterpret_cast<char*>(text) + 100, bytes.data() + 100, length + 2 - 100);
      ExpectText(text, bytes);
      SysFreeString(text);
      const BSTR next = SysAllocStringByteLen(nullptr, length);
      EXPECT_EQ(next, moved) << "the block went back to its class's cache";
      SysFreeString(next);
    }
  }).join();
}

}  // namespace
}  // namespace win32::posix
