// Pages of a test's own whose access it chooses page by page, for a buffer
// that cannot be read or written. They are released on every way out of the
// test, a failed assertion's included.
#pragma once

#include <cstddef>

#if defined(_WIN32)
// The calls of the Windows memory API, declared here: <windows.h> would turn
// the names of platform/win32.h into its macros.
extern "C" {
__declspec(dllimport) void* __stdcall VirtualAlloc(void*, std::size_t, unsigned long,
                                                   unsigned long);
__declspec(dllimport) int __stdcall VirtualProtect(void*, std::size_t, unsigned long,
                                                   unsigned long*);
__declspec(dllimport) int __stdcall VirtualFree(void*, std::size_t, unsigned long);
}
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace telgen::testing {

enum class PageAccess {
  ReadWrite,
  ReadOnly,
  None,
#if defined(_WIN32)
  Guard,  // faults once when first touched, then reads and writes
#endif
};

class GuardedPages {
 public:
  // `count` pages, each readable and writable.
  explicit GuardedPages(std::size_t count);
  ~GuardedPages();
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  // False where the system gave no pages; a test asserts it first.
  bool ok() const { return pages_ != nullptr; }
  std::size_t PageSize() const { return page_; }
  char* Page(std::size_t index) const { return pages_ + index * page_; }
  // False where the system refuses the change.
  bool Protect(std::size_t index, PageAccess access);

 private:
  char* pages_ = nullptr;
  std::size_t count_ = 0;
  std::size_t page_ = 0;
};

#if defined(_WIN32)
namespace guarded_pages {
inline constexpr unsigned long kCommitReserve = 0x3000, kRelease = 0x8000;
inline constexpr unsigned long kNoAccess = 0x01, kReadOnly = 0x02, kReadWrite = 0x04,
                               kGuard = 0x100;
}  // namespace guarded_pages

// The page size of every Windows that runs telgen.
inline GuardedPages::GuardedPages(std::size_t count) : count_(count), page_(4096) {
  using namespace guarded_pages;
  pages_ = static_cast<char*>(VirtualAlloc(nullptr, count_ * page_, kCommitReserve, kReadWrite));
}

inline GuardedPages::~GuardedPages() {
  if (pages_ != nullptr) VirtualFree(pages_, 0, guarded_pages::kRelease);
}

inline bool GuardedPages::Protect(std::size_t index, PageAccess access) {
  using namespace guarded_pages;
  const unsigned long protection = access == PageAccess::ReadWrite  ? kReadWrite
                                   : access == PageAccess::ReadOnly ? kReadOnly
                                   : access == PageAccess::None     ? kNoAccess
                                                                    : kReadWrite | kGuard;
  unsigned long previous = 0;
  return VirtualProtect(Page(index), page_, protection, &previous) != 0;
}
#else
inline GuardedPages::GuardedPages(std::size_t count)
    : count_(count), page_(static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) {
  void* pages =
      ::mmap(nullptr, count_ * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages != MAP_FAILED) pages_ = static_cast<char*>(pages);
}

inline GuardedPages::~GuardedPages() {
  if (pages_ != nullptr) ::munmap(pages_, count_ * page_);
}

inline bool GuardedPages::Protect(std::size_t index, PageAccess access) {
  const int protection = access == PageAccess::ReadWrite  ? PROT_READ | PROT_WRITE
                         : access == PageAccess::ReadOnly ? PROT_READ
                                                          : PROT_NONE;
  return ::mprotect(Page(index), page_, protection) == 0;
}
#endif

}  // namespace telgen::testing
