// Runs a program in a directory of its own (on a POSIX host).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"

namespace telgen::testing {

struct RunOptions {
  bool closeStandardDescriptors = false;
  std::chrono::seconds timeout{60};
  std::vector<std::string> environment{};  // "NAME=value" entries added for the program
};

// The exit status, or nullopt when the program did not exit normally in time
// (it is killed then).
inline std::optional<int> RunIn(const std::filesystem::path& directory,
                                const std::vector<std::string>& command, RunOptions options = {}) {
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(125);
    for (std::string& entry : options.environment) ::putenv(entry.data());
    if (options.closeStandardDescriptors) {
      for (int fd = 0; fd <= 2; ++fd) ::close(fd);
    }
    std::vector<char*> argv;
    for (const std::string& part : command) argv.push_back(const_cast<char*>(part.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace telgen::testing
