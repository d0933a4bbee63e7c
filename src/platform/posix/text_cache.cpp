// The texts of the OLE services: blocks of a few size classes, kept per
// thread for the next text of their class and flushed at the thread's end,
// poisoned under AddressSanitizer where no text holds them.
#include <pthread.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/posix/posix.h"

#if defined(__SANITIZE_ADDRESS__)
#define TELGEN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TELGEN_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(TELGEN_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace win32::posix {
namespace {

// A text is one block: a header whose last four bytes hold the byte length,
// then the bytes, then two zero bytes. The header has room for a pointer (a
// kept block's link), the block's room byte and its size class ahead of the
// length and is a whole multiple of malloc's alignment, so the bytes are
// aligned for any record kept in them. That alignment alone is 8 on some
// 64-bit ABIs, too narrow for all four.
constexpr std::size_t kHeaderAlign = alignof(std::max_align_t);
constexpr std::size_t kHeader =
    (sizeof(unsigned char*) + 2 + sizeof(std::uint32_t) + kHeaderAlign - 1) / kHeaderAlign *
    kHeaderAlign;

// Short texts are made in blocks of a few size classes, and freed ones are
// kept per thread, by class, for the next allocation of that class: the run
// time makes and drops a few dozen of them for every line it writes.
constexpr std::size_t kClassWidth = 16;
constexpr std::size_t kClasses = 16;
constexpr std::uint8_t kDepth = 16;
// The class byte of a block of the exact size, which no cache keeps.
constexpr std::uint8_t kExactSize = 0xFF;
static_assert(kExactSize >= kClasses);
// No block is smaller than the least class's, which holds a line of text: a
// line built piece by piece grows in place from its first piece on. A text
// that grows out of its block moves to one with this much room more, so that
// a longer one moves seldom.
constexpr std::uint8_t kLeastClass = 3;
constexpr std::uint32_t kGrowthRoom = 64;

bool Cacheable(std::uint32_t length) {
  return length <= kClasses * kClassWidth - 2;
}
// The least class whose blocks hold the bytes and the two zero bytes, by
// cacheable length: one load where the allocation would otherwise compute it.
constexpr auto kClassOfLength = [] {
  std::array<std::uint8_t, kClasses * kClassWidth - 1> classes{};
  for (std::size_t length = 0; length < classes.size(); ++length) {
    const std::size_t sizeClass = (length + 1) / kClassWidth;
    classes[length] = static_cast<std::uint8_t>(sizeClass < kLeastClass ? kLeastClass : sizeClass);
  }
  return classes;
}();
std::uint8_t ClassOf(std::uint32_t length) {
  return kClassOfLength[length];
}
std::size_t ClassBlockSize(std::size_t sizeClass) {
  return kHeader + (sizeClass + 1) * kClassWidth;
}
// The longest text a block of the class holds.
std::uint32_t ClassCapacity(std::uint8_t sizeClass) {
  return static_cast<std::uint32_t>((sizeClass + 1) * kClassWidth - 2);
}

// Kept blocks form one list per class, each named by the address of its
// bytes, as a text is, and linked through the first bytes of its header.
// `room` is how many more blocks a class may keep, by class byte: 0 for every
// class until the thread's first release arms the flush at its end, and 0
// again once the flush has emptied the cache, so that blocks then go straight
// back to malloc; always 0 for kExactSize, so that a release tells the blocks
// no class keeps by the same test as a full class. Trivially destructible, so
// that it can be reached at any point of a thread's end.
struct TextCache {
  unsigned char* heads[kClasses];  // the bytes of the latest block kept, or null
  std::uint8_t room[256];
  bool opened;
  bool closed;
};
constinit thread_local TextCache textCache{};

unsigned char* BlockOf(BSTR text) {
  return reinterpret_cast<unsigned char*>(text) - kHeader;
}
unsigned char* BlockOf(unsigned char* bytes) {
  return bytes - kHeader;
}

unsigned char* NextKept(unsigned char* bytes) {
  unsigned char* next;
  std::memcpy(&next, BlockOf(bytes), sizeof next);
  return next;
}
std::uint8_t& ClassByte(unsigned char* block) {
  return block[kHeader - sizeof(std::uint32_t) - 1];
}
// One more than the longest text the block holds in place: set with the
// class byte when the block is made, 0 in a block of the exact size, which
// never grows in place.
std::uint8_t& RoomByte(unsigned char* block) {
  return block[kHeader - sizeof(std::uint32_t) - 2];
}

// Under AddressSanitizer the bytes of a class block that no text holds are
// poisoned: those past a text's two zero bytes, and a kept block's length and
// bytes (its link, room and class bytes stay the cache's to read). A use
// after release or a write past a text is then seen as it would be in a
// block of malloc's own.
#if defined(TELGEN_ADDRESS_SANITIZER)
void FitBlock(BSTR text, UINT length) {
  const std::uint8_t sizeClass = ClassByte(BlockOf(text));
  if (sizeClass == kExactSize) return;
  auto* bytes = reinterpret_cast<unsigned char*>(text);
  ASAN_UNPOISON_MEMORY_REGION(bytes - sizeof length, sizeof length + length + 2);
  ASAN_POISON_MEMORY_REGION(bytes + length + 2, ClassCapacity(sizeClass) - length);
}
void HideKeptBlock(unsigned char* block) {
  ASAN_POISON_MEMORY_REGION(block + kHeader - sizeof(std::uint32_t),
                            ClassBlockSize(ClassByte(block)) - kHeader + sizeof(std::uint32_t));
}
#else
void FitBlock(BSTR, UINT) {}
void HideKeptBlock(unsigned char*) {}
#endif

void FlushCache(void*) {
  TextCache& cache = textCache;
  for (std::size_t c = 0; c < kClasses; ++c) {
    while (unsigned char* bytes = cache.heads[c]) {
      cache.heads[c] = NextKept(bytes);
      std::free(BlockOf(bytes));
    }
    cache.room[c] = 0;
  }
  cache.closed = true;
}

// The flush at the thread's end goes through a thread-specific key, whose
// registration reports a failure: a thread that cannot have it keeps nothing.
// (A thread_local destructor would be registered by the C library, which
// ends the process when that registration cannot allocate.)
bool ArmFlush() {
  static pthread_key_t key;
  // The guard's branch for another thread finishing the initialisation first
  // is a race no test makes happen.
  static const bool made = ::pthread_key_create(&key, FlushCache) == 0;  // GCOVR_EXCL_BR_LINE
  return made && ::pthread_setspecific(key, &textCache) == 0;
}

// True when the block's class had room for it.
bool KeepCachedBlock(unsigned char* block, std::uint8_t sizeClass) {
  TextCache& cache = textCache;
  if (cache.room[sizeClass] == 0) return false;
  --cache.room[sizeClass];
  std::memcpy(block, &cache.heads[sizeClass], sizeof(unsigned char*));
  cache.heads[sizeClass] = block + kHeader;
  HideKeptBlock(block);
  return true;
}

// The length ahead of the bytes and the two zero bytes after them.
void SetLength(BSTR text, UINT length) {
  FitBlock(text, length);
  auto* bytes = reinterpret_cast<unsigned char*>(text);
  std::memcpy(bytes - sizeof length, &length, sizeof length);
  const std::uint16_t zeros = 0;
  std::memcpy(bytes + length, &zeros, sizeof zeros);
}

// A block of the class from the cache or from malloc, or of the exact size
// for a length that no class holds; null when malloc has none.
[[gnu::noinline]] unsigned char* BlockFromMalloc(std::uint8_t sizeClass, UINT length) {
  std::size_t size = std::size_t{length} + kHeader + 2;
  if (sizeClass != kExactSize) size = ClassBlockSize(sizeClass);
  // Wrapped round, where size_t is 32 bits: never on a 64-bit host, where
  // coverage is measured; the 32-bit suites take it.
  if (size < length) return nullptr;  // GCOVR_EXCL_BR_LINE
  auto* block = static_cast<unsigned char*>(std::malloc(size));
  if (block != nullptr) {
    ClassByte(block) = sizeClass;
    RoomByte(block) =
        sizeClass == kExactSize ? 0 : static_cast<std::uint8_t>(ClassCapacity(sizeClass) + 1);
  }
  return block;
}

unsigned char* NewBlock(std::uint8_t sizeClass, UINT length) {
  if (sizeClass != kExactSize) {
    TextCache& cache = textCache;
    if (unsigned char* bytes = cache.heads[sizeClass]) {
      cache.heads[sizeClass] = NextKept(bytes);
      ++cache.room[sizeClass];
      return BlockOf(bytes);
    }
  }
  return BlockFromMalloc(sizeClass, length);
}

// The thread's first release registers the flush at the thread's end and
// opens the cache; a full class or a closed cache hands the block to free.
[[gnu::noinline]] void ReleaseToMalloc(unsigned char* block) {
  TextCache& cache = textCache;
  if (!cache.opened && !cache.closed) {
    if (ArmFlush()) {
      cache.opened = true;
      std::fill_n(cache.room, kClasses, kDepth);
      if (KeepCachedBlock(block, ClassByte(block))) return;
    } else {
      cache.closed = true;
    }
  }
  std::free(block);
}

void ReleaseBlock(unsigned char* block) {
  if (!KeepCachedBlock(block, ClassByte(block))) ReleaseToMalloc(block);
}

// A text of `length` bytes moved into a new block with the bytes that fit of
// `text`, which is released; FALSE, and `text` untouched, when there is no
// block.
[[gnu::noinline]] BOOL MoveText(BSTR& text, UINT length) {
  const std::uint32_t kept = std::min(SysStringByteLen(text), length);
  const std::uint32_t wanted = length > UINT32_MAX - kGrowthRoom ? length : length + kGrowthRoom;
  const std::uint8_t sizeClass = Cacheable(wanted)   ? ClassOf(wanted)
                                 : Cacheable(length) ? ClassOf(length)
                                                     : kExactSize;
  unsigned char* block = NewBlock(sizeClass, length);
  if (block == nullptr) return FALSE;
  const auto moved = reinterpret_cast<BSTR>(block + kHeader);
  SetLength(moved, length);
  std::memcpy(moved, text, kept);
  ReleaseBlock(BlockOf(text));
  text = moved;
  return TRUE;
}

// The paths of the calls below that the cache does not serve: a miss, a
// source to copy, a block that must move, a full class.
[[gnu::noinline]] BSTR AllocateOutOfCache(LPCSTR source, UINT length) {
  unsigned char* block = NewBlock(Cacheable(length) ? ClassOf(length) : kExactSize, length);
  if (block == nullptr) return nullptr;
  const auto text = reinterpret_cast<BSTR>(block + kHeader);
  SetLength(text, length);
  if (source != nullptr) std::memcpy(text, source, length);
  return text;
}

[[gnu::noinline]] BOOL ResizeOutOfBlock(BSTR* text, UINT length) {
  if (*text == nullptr) {
    *text = AllocateOutOfCache(nullptr, length);
    return *text != nullptr;
  }
  return MoveText(*text, length);
}

}  // namespace

// The calls the run time makes for every piece of every line: each serves the
// common case itself, with no call and no saved register.

// With no source the bytes are left as they are, as the OLE allocator leaves
// them.
BSTR AllocateCachedText(LPCSTR source, UINT length) {
  if (source == nullptr && Cacheable(length)) {
    TextCache& cache = textCache;
    const std::uint8_t sizeClass = ClassOf(length);
    if (unsigned char* bytes = cache.heads[sizeClass]) {  // its class and room bytes are still set
      cache.heads[sizeClass] = NextKept(bytes);
      ++cache.room[sizeClass];
      const auto text = reinterpret_cast<BSTR>(bytes);
      SetLength(text, length);
      return text;
    }
  }
  return AllocateOutOfCache(source, length);
}

// In place when the block holds the new length.
BOOL ResizeCachedText(BSTR* text, UINT length) {
  if (*text != nullptr && length < RoomByte(BlockOf(*text))) {
    SetLength(*text, length);
    return TRUE;
  }
  return ResizeOutOfBlock(text, length);
}

void FreeCachedText(BSTR text) {
  if (text != nullptr) ReleaseBlock(BlockOf(text));
}

}  // namespace win32::posix
