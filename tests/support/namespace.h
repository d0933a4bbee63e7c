// A mount namespace of a test's own child process (on Linux), where the test
// may put what it likes over /proc and /sys without touching the host's.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

namespace telgen::testing {

// Whether the build's programs carry a sanitizer's run time, which reads
// /proc/self itself before main, a FIFO planted there included.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

inline bool WriteWhole(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return ::close(fd) == 0 && written;
}

// Moves the calling process (single-threaded) into a mount namespace of its
// own whose mounts reach no other: as root at once, as another user inside a
// user namespace of its own where it is root. 0, or the errno that refused.
inline int EnterMountNamespace() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return errno;
    if (!WriteWhole("/proc/self/setgroups", "deny") ||
        !WriteWhole("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !WriteWhole("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return errno != 0 ? errno : EPERM;
    }
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return errno;
  return 0;
}

// Runs `body` in a child process and gives what it says: "" where all went
// right, otherwise what went wrong (or how the child ended). The child leaves
// by _exit, so nothing of the test program runs twice.
inline std::string AskChild(const std::function<std::string()>& body) {
  int answer[2];
  if (::pipe2(answer, O_CLOEXEC) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "no child";
  if (pid == 0) {
    ::close(answer[0]);
    const std::string said = body();
    const bool written =
        ::write(answer[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(answer[1]);
  std::string said;
  char bytes[512];
  for (ssize_t n; (n = ::read(answer[0], bytes, sizeof bytes)) != 0;) {
    if (n > 0) {
      said.append(bytes, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      break;
    }
  }
  ::close(answer[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    said += " (the child ended with status " + std::to_string(status) + ")";
  }
  return said;
}

// Why no mount namespace can be made here, or "" where one can.
inline std::string WhyNoMountNamespace() {
  return AskChild([] {
    const int error = EnterMountNamespace();
    return error == 0 ? std::string() : std::string("no mount namespace: ") + std::strerror(error);
  });
}

}  // namespace telgen::testing
