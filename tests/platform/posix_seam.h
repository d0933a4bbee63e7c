// A seam under the POSIX layer for the test program linked with it: the
// linker's --wrap sends the layer's calls of open, fstat, flock, fcntl,
// ftruncate, fchmod, read, write, close and process_vm_readv (ReadItself) here
// first, where a test counts them, looks at the flags of the opens, or makes
// a chosen call fail. A failed close releases the descriptor all the same, as
// Linux's does.
#pragma once

#include <cstddef>
#include <vector>

namespace win32::posix::seam {

enum class Call : int {
  Open,
  Fstat,
  Flock,
  Fcntl,
  Ftruncate,
  Fchmod,
  Read,
  Write,
  Close,
  ReadItself
};
inline constexpr std::size_t kCalls = 10;

struct Failure {
  Call call;
  unsigned long nth = 1;    // among the calls that match, from 1
  int error = 0;            // errno of the failing call
  bool onward = false;      // every later matching call fails too
  int command = -1;         // fcntl's command, or -1 for any
  int fd = -1;              // the descriptor, or -1 for any
  unsigned long every = 0;  // when onward: every `every`-th of the failing calls goes through
  std::size_t most = 0;     // a matching read or write that goes through moves at most this
                            // many bytes; 0 for no limit
};

// Replaces the armed failure and counts afresh.
void Arm(const Failure& failure);
// No failure, counts afresh.
void Reset();
// The calls made since the last Arm or Reset, failed ones included.
unsigned long Calls(Call call);
// The flags of the opens since then, the first 16.
std::vector<int> OpenFlags();

// Arms on construction and resets when it goes.
class Armed {
 public:
  explicit Armed(const Failure& failure) { Arm(failure); }
  ~Armed() { Reset(); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
};

}  // namespace win32::posix::seam
