// A seam under the POSIX layer for the test program linked with it: the
// linker's --wrap sends the layer's calls of the functions in posix_seam.def
// here first, where a test counts them, looks at the flags of the opens,
// makes a chosen call fail, or runs a step of another program just before
// it. A failed close releases the descriptor all the same, as Linux's does.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <vector>

namespace telgen::testing::seam {

enum class Call : int {
#define TELGEN_SEAM_CALL(call) call,
#include "platform/posix_seam.def"
};
inline constexpr std::size_t kCalls = 0
#define TELGEN_SEAM_CALL(call) +1
#include "platform/posix_seam.def"
    ;

struct Failure {
  Call call;
  unsigned long nth = 1;    // among the calls that match, from 1
  int error = 0;            // errno of the failing call; 0: the call goes through
  bool onward = false;      // every later matching call fails too
  int command = -1;         // fcntl's command, or -1 for any
  int fd = -1;              // the descriptor, or -1 for any
  unsigned long every = 0;  // when onward: every `every`-th of the failing calls goes through
  std::size_t most = 0;     // a matching read or write that goes through moves at most this
                            // many bytes; 0 for no limit
  // Another program's step, run once just before the nth matching call, with
  // the seam idle, so that a race falls between two of the layer's calls.
  std::function<void()> step = {};
};

// Replaces the armed failures and counts afresh. Where several refuse one
// call, the first listed gives its errno.
void Arm(std::initializer_list<Failure> failures);
// No failure, counts afresh.
void Reset();
// The calls made since the last Arm or Reset, failed ones included.
unsigned long Calls(Call call);
// The flags of the opens since then, the first 16.
std::vector<int> OpenFlags();

// The range of the latest lock that the layer asked fcntl to set, refused or
// not.
struct LockRange {
  long long start = 0;
  long long length = 0;
};
LockRange LastLockAsked();

// The advice of the latest posix_fadvise, or -1 where none was given since
// the last Arm or Reset.
int LastAdvice();

// Arms on construction and resets when it goes.
class Armed {
 public:
  explicit Armed(const Failure& failure) { Arm({failure}); }
  Armed(std::initializer_list<Failure> failures) { Arm(failures); }
  ~Armed() { Reset(); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
};

}  // namespace telgen::testing::seam
