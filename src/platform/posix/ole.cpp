// The OLE services the run time uses: initialisation and the text allocator.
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
// then the bytes, then two zero bytes. The header is as wide as malloc's
// alignment, so the bytes are aligned for any record kept in them.
constexpr std::size_t kHeader = alignof(std::max_align_t);
static_assert(kHeader >= sizeof(std::uint32_t));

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
std::size_t ClassOf(std::uint32_t length) {
  return (length + 2u + kClassWidth - 1) / kClassWidth - 1;
}
std::size_t ClassBlockSize(std::size_t sizeClass) {
  return kHeader + (sizeClass + 1) * kClassWidth;
}

// Trivially destructible, so that it can be reached at any point of a thread's
// end; CacheFlusher empties it.
struct TextCache {
  unsigned char* blocks[kClasses][kDepth];
  std::uint8_t counts[kClasses];
  bool flusherArmed;
  bool closed;  // the thread is ending: blocks go straight back to malloc
};
constinit thread_local TextCache textCache{};

struct CacheFlusher {
  bool armed = false;
  ~CacheFlusher() {
    TextCache& cache = textCache;
    for (std::size_t c = 0; c < kClasses; ++c) {
      while (cache.counts[c] > 0) std::free(cache.blocks[c][--cache.counts[c]]);
    }
    cache.closed = true;
  }
};
thread_local CacheFlusher cacheFlusher;

unsigned char* AllocateBlock(std::uint32_t length) {
  if (kCacheTexts && Cacheable(length)) {
    TextCache& cache = textCache;
    const std::size_t sizeClass = ClassOf(length);
    if (cache.counts[sizeClass] > 0) return cache.blocks[sizeClass][--cache.counts[sizeClass]];
    return static_cast<unsigned char*>(std::malloc(ClassBlockSize(sizeClass)));
  }
  const std::size_t size = std::size_t{length} + kHeader + 2;
  if (size < length) return nullptr;  // wrapped round, where size_t is 32 bits
  return static_cast<unsigned char*>(std::malloc(size));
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
  unsigned char* block = AllocateBlock(length);
  if (block == nullptr) return nullptr;
  unsigned char* bytes = block + kHeader;
  std::memcpy(bytes - sizeof length, &length, sizeof length);
  if (source != nullptr) std::memcpy(bytes, source, length);
  bytes[length] = 0;
  bytes[length + 1] = 0;
  return reinterpret_cast<BSTR>(bytes);
}

void SysFreeString(BSTR text) {
  if (text == nullptr) return;
  unsigned char* block = reinterpret_cast<unsigned char*>(text) - kHeader;
  if (kCacheTexts) {
    const std::uint32_t length = SysStringByteLen(text);
    TextCache& cache = textCache;
    if (Cacheable(length) && !cache.closed) {
      const std::size_t sizeClass = ClassOf(length);
      if (cache.counts[sizeClass] < kDepth) {
        if (!cache.flusherArmed) {
          cache.flusherArmed = true;
          cacheFlusher.armed = true;  // registers the flush at the thread's end
        }
        cache.blocks[sizeClass][cache.counts[sizeClass]++] = block;
        return;
      }
    }
  }
  std::free(block);
}

}  // namespace win32::posix
