#include "platform/readable.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/retry.h"

namespace host {
namespace {

// Pages are readable or writable or not as a whole, so one byte of each page
// the range touches is asked for, this many pages at a call.
constexpr std::size_t kPagesAtOnce = 64;

enum class Answer { Yes, No, Unknown };

Answer FromCount(ssize_t moved, std::size_t pages, int error) {
  if (moved == static_cast<ssize_t>(pages)) return Answer::Yes;
  return moved >= 0 || error == EFAULT ? Answer::No : Answer::Unknown;
}

// The kernel copies the bytes from our own memory into a sink, and reports
// EFAULT or a short count where a page cannot be read.
Answer ReadItself(iovec* remote, std::size_t pages) {
  char sink[kPagesAtOnce];
  const iovec local{sink, pages};
  const ssize_t got = win32::posix::RetryAfterSignal(
      [&] { return ::process_vm_readv(::getpid(), &local, 1, remote, pages, 0); });
  return FromCount(got, pages, errno);  // Unknown: not allowed here (a sandbox, an emulator)
}

// The kernel copies each byte onto itself, which it does only into a page
// that can be written.
Answer WriteItself(iovec* remote, std::size_t pages) {
  const ssize_t put = win32::posix::RetryAfterSignal(
      [&] { return ::process_vm_writev(::getpid(), remote, pages, remote, pages, 0); });
  return FromCount(put, pages, errno);
}

// The same through a pipe of our own, where the calls above are not allowed:
// a write reads the bytes as the call we are guarding would, and for
// `writeBack` a read puts them back where they were.
Answer ThroughPipe(iovec* remote, std::size_t pages, bool writeBack) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return Answer::Unknown;
  const int count = static_cast<int>(pages);
  ssize_t moved = win32::posix::RetryAfterSignal([&] { return ::writev(ends[1], remote, count); });
  int error = errno;
  if (writeBack && moved == count) {
    moved = win32::posix::RetryAfterSignal([&] { return ::readv(ends[0], remote, count); });
    error = errno;
  }
  ::close(ends[0]);
  ::close(ends[1]);
  return FromCount(moved, pages, error);
}

// Asks `direct`, or the pipe where it is not allowed, about one byte of each
// page of the range.
template <typename Direct>
bool EveryPage(const void* bytes, std::size_t count, Direct direct, bool writeBack) {
  if (count == 0) return true;
  const auto first = reinterpret_cast<std::uintptr_t>(bytes);
  std::uintptr_t last = 0;
  if (bytes == nullptr || __builtin_add_overflow(first, count - 1, &last)) return false;
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  std::uintptr_t at = first;
  for (;;) {
    iovec remote[kPagesAtOnce];
    std::size_t pages = 0;
    bool end = false;
    while (pages < kPagesAtOnce && !end) {
      remote[pages++] = {reinterpret_cast<void*>(at), 1};
      const std::uintptr_t next = (at & ~(page - 1)) + page;
      end = next == 0 || next > last;  // the top page, or past the range
      at = next;
    }
    Answer answer = direct(remote, pages);
    if (answer == Answer::Unknown) answer = ThroughPipe(remote, pages, writeBack);
    // With neither, the call goes ahead: the kernel still refuses a page it
    // cannot use with EFAULT rather than faulting.
    if (answer == Answer::No) return false;
    if (end) return true;
  }
}

}  // namespace

bool BytesReadable(const void* bytes, std::size_t count) {
  return EveryPage(bytes, count, ReadItself, false);
}

bool BytesWritable(void* bytes, std::size_t count) {
  return EveryPage(bytes, count, WriteItself, true);
}

}  // namespace host
