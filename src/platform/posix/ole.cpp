// The OLE services the run time uses: initialisation and the text allocator.
#include <pthread.h>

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

namespace win32::posix {
namespace {

thread_local unsigned oleInitializations = 0;

// A text is one block: a header whose last four bytes hold the byte length,
// then the bytes, then two zero bytes. The header has room for a pointer (a
// kept block's link) ahead of the length and is a whole multiple of malloc's
// alignment, so the bytes are aligned for any record kept in them. That
// alignment alone is 8 on some 64-bit ABIs, too narrow for both.
constexpr std::size_t kHeaderAlign = alignof(std::max_align_t);
constexpr std::size_t kHeader =
    (sizeof(unsigned char*) + sizeof(std::uint32_t) + kHeaderAlign - 1) / kHeaderAlign *
    kHeaderAlign;

// Freed short texts are kept per thread, by size class, for the next
// allocation of that class: the run time makes and drops a few dozen of them
// for every line it writes. Under AddressSanitizer every block goes back to
// malloc at once, so that a use after free is still seen.
#if defined(TELGEN_ADDRESS_SANITIZER)
constexpr bool kCacheTexts = false;
#else
constexpr bool kCacheTexts = true;
#endif
constexpr std::size_t kClassWidth = 16;
constexpr std::size_t kClasses = 16;
constexpr std::size_t kDepth = 16;

bool Cacheable(std::uint32_t length) {
  return length <= kClasses * kClassWidth - 2;
}
// The least class whose blocks hold the bytes and the two zero bytes.
std::size_t ClassOf(std::uint32_t length) {
  return (length + 1u) / kClassWidth;
}
std::size_t ClassBlockSize(std::size_t sizeClass) {
  return kHeader + (sizeClass + 1) * kClassWidth;
}

// Kept blocks form one list per class, linked through the first bytes of
// their headers. `depth` is how many blocks a class may keep: 0 until the
// thread's first release arms the flush at its end, and 0 again once the
// flush has emptied the cache, so that blocks then go straight back to
// malloc. Trivially destructible, so that it can be reached at any point of a
// thread's end.
struct TextCache {
  unsigned char* heads[kClasses];
  std::uint8_t counts[kClasses];
  std::uint8_t depth;
  bool closed;
};
constinit thread_local TextCache textCache{};
static_assert(kHeader >= sizeof(unsigned char*) + sizeof(std::uint32_t));

unsigned char* NextKept(unsigned char* block) {
  unsigned char* next;
  std::memcpy(&next, block, sizeof next);
  return next;
}

void FlushCache(void*) {
  TextCache& cache = textCache;
  for (std::size_t c = 0; c < kClasses; ++c) {
    while (unsigned char* block = cache.heads[c]) {
      cache.heads[c] = NextKept(block);
      std::free(block);
    }
    cache.counts[c] = 0;
  }
  cache.depth = 0;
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

// A block kept for the class of `length`, or null.
unsigned char* TakeCachedBlock(std::uint32_t length) {
  if (!kCacheTexts || !Cacheable(length)) return nullptr;
  TextCache& cache = textCache;
  const std::size_t sizeClass = ClassOf(length);
  unsigned char* block = cache.heads[sizeClass];
  if (block == nullptr) return nullptr;
  cache.heads[sizeClass] = NextKept(block);
  --cache.counts[sizeClass];
  return block;
}

// True when the class of `length` had room for the block.
bool KeepCachedBlock(unsigned char* block, std::uint32_t length) {
  if (!kCacheTexts || !Cacheable(length)) return false;
  TextCache& cache = textCache;
  const std::size_t sizeClass = ClassOf(length);
  if (cache.counts[sizeClass] >= cache.depth) return false;
  ++cache.counts[sizeClass];
  std::memcpy(block, &cache.heads[sizeClass], sizeof(unsigned char*));
  cache.heads[sizeClass] = block;
  return true;
}

// The length ahead of the bytes, the two zero bytes after them, and the
// source's bytes when there is a source.
BSTR FillText(unsigned char* block, LPCSTR source, UINT length) {
  unsigned char* bytes = block + kHeader;
  std::memcpy(bytes - sizeof length, &length, sizeof length);
  const std::uint16_t zeros = 0;
  std::memcpy(bytes + length, &zeros, sizeof zeros);
  if (source == nullptr) return reinterpret_cast<BSTR>(bytes);
  return static_cast<BSTR>(std::memcpy(bytes, source, length));
}

// The cache's misses and everything it does not take are kept out of line, so
// that a hit makes and releases a text without a call or a saved register.
[[gnu::noinline]] BSTR AllocateFromMalloc(LPCSTR source, UINT length) {
  std::size_t size = std::size_t{length} + kHeader + 2;
  if (kCacheTexts && Cacheable(length)) size = ClassBlockSize(ClassOf(length));
  // Wrapped round, where size_t is 32 bits: never on a 64-bit host, where
  // coverage is measured; the 32-bit suites take it.
  if (size < length) return nullptr;  // GCOVR_EXCL_BR_LINE
  auto* block = static_cast<unsigned char*>(std::malloc(size));
  if (block == nullptr) return nullptr;
  return FillText(block, source, length);
}

// The thread's first release registers the flush at the thread's end and
// opens the cache; a full class or a closed cache hands the block to free.
[[gnu::noinline]] void ReleaseToMalloc(unsigned char* block, std::uint32_t length) {
  TextCache& cache = textCache;
  if (kCacheTexts && cache.depth == 0 && !cache.closed) {
    if (ArmFlush()) {
      cache.depth = kDepth;
      if (KeepCachedBlock(block, length)) return;
    } else {
      cache.closed = true;
    }
  }
  std::free(block);
}

}  // namespace

HRESULT OleInitialize(LPVOID) {
  return oleInitializations++ == 0 ? S_OK : S_FALSE;
}

void OleUninitialize() {
  if (oleInitializations > 0) --oleInitializations;
}

// With no source the bytes are left as they are, as the OLE allocator leaves
// them.
BSTR SysAllocStringByteLen(LPCSTR source, UINT length) {
  unsigned char* block = TakeCachedBlock(length);
  if (block == nullptr) return AllocateFromMalloc(source, length);
  return FillText(block, source, length);
}

void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  unsigned char* block = reinterpret_cast<unsigned char*>(text) - kHeader;
  const std::uint32_t length = SysStringByteLen(text);
  if (!KeepCachedBlock(block, length)) ReleaseToMalloc(block, length);
}

}  // namespace win32::posix
