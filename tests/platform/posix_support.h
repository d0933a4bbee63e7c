// Helpers of the POSIX platform tests: the state of a file, a child process,
// a spawned program.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/posix/posix.h"
#include "support/emulator.h"
#include "support/files.h"
#include "support/open.h"

extern char** environ;

namespace telgen::testing {

// What a refused call must leave as it was.
struct FileState {
  bool exists = false;
  std::string bytes;
  mode_t mode = 0;
  long long modifiedNanoseconds = 0;

  static FileState Of(const std::string& path) {
    FileState state;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return state;
    state.exists = true;
    state.mode = st.st_mode;
    state.modifiedNanoseconds = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode)) state.bytes = ReadBytes(path).value_or("");
    return state;
  }
  bool operator==(const FileState&) const = default;
};

inline int StatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

inline int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return StatusOf(status);
}

#if defined(TELGEN_COVERAGE)
// Writes the coverage counters, which _exit would lose.
extern "C" void __gcov_dump();
#endif

// Runs `body` in a child process and gives its exit status (128 plus the
// signal when one ended it). The child leaves by _exit, so nothing of the
// test program runs twice; only the coverage counters are written first.
inline int RunInChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int status = body();
#if defined(TELGEN_COVERAGE)
    __gcov_dump();
#endif
    ::_exit(status);
  }
  return Wait(pid);
}

// A program started with pipes on its standard input and output.
struct Spawned {
  pid_t pid = -1;
  int input = -1;   // the write end of its standard input
  int output = -1;  // the read end of its standard output
};

inline Spawned Spawn(const std::vector<std::string>& arguments, const char* program = nullptr) {
  Spawned spawned;
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return spawned;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return spawned;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const int failed =
      program != nullptr
          ? posix_spawn(&spawned.pid, program, &actions, nullptr, argv.data(), environ)
          : posix_spawnp(&spawned.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (failed != 0) {
    spawned.pid = -1;
    ::close(in[1]);
    ::close(out[0]);
    return spawned;
  }
  spawned.input = in[1];
  spawned.output = out[0];
  return spawned;
}

// Reads from `fd` until `count` bytes or the end.
inline std::string ReadUpTo(int fd, std::size_t count) {
  std::string bytes;
  char buffer[4096];
  while (bytes.size() < count) {
    const std::size_t want = std::min(sizeof buffer, count - bytes.size());
    const ssize_t n = ::read(fd, buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

#if defined(TELGEN_POSIX_PROBE)
// What the probe program wrote, and its exit status.
struct ProbeRun {
  std::string output;
  int status = -1;
};

inline ProbeRun RunProbe(const std::vector<std::string>& arguments) {
  const telgen::testing::ProgramCall call =
      telgen::testing::CallProgram(TELGEN_POSIX_PROBE, arguments);
  const Spawned probe = Spawn(call.argv, call.path.c_str());
  if (probe.pid <= 0) return {};
  ::close(probe.input);
  ProbeRun run;
  run.output = ReadUpTo(probe.output, 1 << 16);
  ::close(probe.output);
  run.status = Wait(probe.pid);
  return run;
}
#endif

}  // namespace telgen::testing
