#include "platform/readable.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/posix/retry.h"

namespace win32 {
namespace {

// Pages are readable or not as a whole, so one byte of each page the range
// touches is asked for, this many pages at a call.
constexpr std::size_t kPagesAtOnce = 64;

enum class Answer { Readable, Unreadable, Unknown };

// The kernel copies the bytes from our own memory into a sink, and reports
// EFAULT or a short count where a page cannot be read.
Answer ReadItself(iovec* remote, std::size_t pages) {
  char sink[kPagesAtOnce];
  const iovec local{sink, pages};
  const ssize_t got = posix::RetryAfterSignal(
      [&] { return ::process_vm_readv(::getpid(), &local, 1, remote, pages, 0); });
  if (got == static_cast<ssize_t>(pages)) return Answer::Readable;
  if (got >= 0 || errno == EFAULT) return Answer::Unreadable;
  return Answer::Unknown;  // not allowed here (a sandbox, an emulator)
}

// The same through a pipe of our own, where process_vm_readv is not allowed:
// a write reads the bytes as the call we are guarding would.
Answer WriteToPipe(iovec* remote, std::size_t pages) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return Answer::Unknown;
  const ssize_t put =
      posix::RetryAfterSignal([&] { return ::writev(ends[1], remote, static_cast<int>(pages)); });
  const int error = errno;
  ::close(ends[0]);
  ::close(ends[1]);
  if (put == static_cast<ssize_t>(pages)) return Answer::Readable;
  return put >= 0 || error == EFAULT ? Answer::Unreadable : Answer::Unknown;
}

}  // namespace

bool BytesReadable(const void* bytes, std::size_t count) {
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
    Answer answer = ReadItself(remote, pages);
    if (answer == Answer::Unknown) answer = WriteToPipe(remote, pages);
    // With neither, the call goes ahead: the kernel still refuses an
    // unreadable page with EFAULT rather than faulting.
    if (answer == Answer::Unreadable) return false;
    if (end) return true;
  }
}

}  // namespace win32
