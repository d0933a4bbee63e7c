// The runner of the end-to-end cases on a POSIX host, and the cases that only
// a POSIX host can take: devices, FIFOs, locks, mounts, closed descriptors.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "end-to-end/runner.h"
#include "support/emulator.h"
#include "support/expected_files.h"
#include "support/process.h"
#include "support/program.h"

namespace telgen::testing {
namespace {

namespace fs = std::filesystem;

std::optional<int> RunTelgenWith(const fs::path& directory, RunOptions options) {
  return RunIn(directory, ProgramCommand(TELGEN_EXECUTABLE), options);
}

TEST(Telgen, RunsWithTheStandardDescriptorsClosed) {
  TemporaryDirectory dir;
  ASSERT_EQ(RunTelgenWith(dir.path(), {.closeStandardDescriptors = true}), 0);
  EXPECT_TRUE(ReadBytes(dir / kFirstName) == Expected().first);
  EXPECT_TRUE(ReadBytes(dir / kSecondName) == Expected().second);
}

// A process that holds `path` open under an exclusive lock until it is killed.
class LockHolder {
 public:
  explicit LockHolder(const fs::path& path) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      (void)!::write(ready[1], "x", 1);
      ::pause();
      ::_exit(0);
    }
    char byte;
    held_ = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::close(ready[1]);
  }
  ~LockHolder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// A FIFO with a reader is a device: the first file goes into it whole, and
// the run ends with 0, which it could not if a seek or a cut had been tried
// (a FIFO refuses both).
TEST(Telgen, AFifoWithAReaderTakesTheWholeFirstFile) {
  TemporaryDirectory dir;
  const fs::path fifo = dir / kFirstName;
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Open without waiting for a writer; until telgen opens its end, a read
  // finds nothing and says so.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(::fcntl(reader, F_SETFL, 0), 0);
  std::atomic<bool> ended{false};
  std::string received;
  std::thread drain([&] {
    char bytes[8192];
    for (;;) {
      const ssize_t n = ::read(reader, bytes, sizeof bytes);
      if (n > 0) {
        received.append(bytes, static_cast<std::size_t>(n));
      } else if (n == 0 && received.empty() && !ended.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // no writer yet
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  });
  const std::optional<int> status = RunTelgen(dir.path());
  ended = true;
  drain.join();
  ::close(reader);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(received.size(), kFileBytes);
  EXPECT_TRUE(received == Expected().first);
  EXPECT_TRUE(ReadBytes(dir / kSecondName) == Expected().second);
}

TEST(Telgen, ARemovedCurrentDirectoryEndsWithPathNotFound) {
  TemporaryDirectory dir;
  const fs::path gone = dir / "gone";
  fs::create_directory(gone);
  // The shell enters the directory, removes it and runs telgen there.
  std::string script = "cd '" + gone.string() + "' && rmdir '" + gone.string() + "' && exec";
  for (const std::string& word : ProgramCommand(TELGEN_EXECUTABLE)) script += " '" + word + "'";
  EXPECT_EQ(RunIn(dir.path(), {"/bin/sh", "-c", script}), 76);
  EXPECT_FALSE(fs::exists(gone));
}

// A directory that is there but takes no new files: access denied, not a
// missing path.
TEST(Telgen, ADirectoryThatRefusesNewFilesEndsWithAccessDenied) {
  EXPECT_EQ(RunTelgen("/proc"), 70);
  EXPECT_FALSE(fs::exists("/proc/telephone.txt"));
}

// Behind a symbolic link to nothing, under a umask that leaves no write bit,
// telgen writes both files as a shell's redirection would, as root and as
// another user (when root can be one). That user runs a copy of telgen that
// it can reach: the build may lie under a directory closed to it (root's
// home), and an emulator must read the program, not only execute it.
TEST(Telgen, ALinkToNothingIsWrittenWhateverTheUmask) {
  TemporaryDirectory programs;
  const fs::path reachable = programs / "telgen";
  fs::copy_file(TELGEN_EXECUTABLE, reachable);
  fs::permissions(programs.path(), fs::perms::owner_all | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
  fs::permissions(reachable, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  for (const char* mask : {"222", "277", "777"}) {
    for (const bool asNobody : {false, true}) {
      if (asNobody && ::geteuid() != 0) continue;
      SCOPED_TRACE(std::string("umask ") + mask + (asNobody ? ", as nobody" : ""));
      TemporaryDirectory dir;
      fs::create_symlink("target", dir / kFirstName);
      std::string script = std::string("umask ") + mask + " && exec";
      if (asNobody) {
        ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
        script += " setpriv --reuid=65534 --regid=65534 --clear-groups";
      }
      for (const std::string& word : ProgramCommand(asNobody ? reachable : TELGEN_EXECUTABLE)) {
        script += " '" + word + "'";
      }
      EXPECT_EQ(RunIn(dir.path(), {"/bin/sh", "-c", script}), 0);
      EXPECT_TRUE(fs::is_symlink(dir / kFirstName));
      const mode_t expected = 0666 & ~static_cast<mode_t>(std::stoi(mask, nullptr, 8));
      for (const char* made : {"target", kSecondName}) {
        struct stat st {};
        ASSERT_EQ(::stat((dir / made).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, expected) << made;
        // A user who is not root reads a file of mode 0 only once it lets them.
        ASSERT_EQ(::chmod((dir / made).c_str(), 0644), 0);
      }
      EXPECT_TRUE(ReadBytes(dir / "target") == Expected().first);
      EXPECT_TRUE(ReadBytes(dir / kSecondName) == Expected().second);
    }
  }
}

TEST(Telgen, ADiskThatFillsUpEndsWithDiskFull) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  TemporaryDirectory dir;
  // Room for the first file and part of the second.
  if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=200k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
  }
  const auto status = RunTelgen(dir.path());
  const auto first = ReadBytes(dir / kFirstName);
  const auto second = ReadBytes(dir / kSecondName);
  ::umount(dir.path().c_str());
  EXPECT_EQ(status, 61);
  EXPECT_TRUE(first == Expected().first);
  ASSERT_TRUE(second.has_value());
  EXPECT_LT(second->size(), kFileBytes);
  EXPECT_EQ(*second, Expected().second.substr(0, second->size()));
}

}  // namespace

std::optional<int> RunTelgen(const fs::path& directory) {
  return RunTelgenWith(directory, {});
}

// A read-only file only here: under Wine the attribute is only a mode, which
// root writes through.
std::vector<FirstFileCase> PlatformFirstFileCases() {
  return {
      {"a read-only file",
       [](const fs::path& d) {
         WriteBytes(d / kFirstName, "keep");
         fs::permissions(d / kFirstName, fs::perms::owner_read | fs::perms::group_read);
       },
       70, "keep"},
      {"a link to a full device",
       [](const fs::path& d) { fs::create_symlink("/dev/full", d / kFirstName); }, 61,
       std::nullopt},
      {"a FIFO without a reader",
       [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / kFirstName).c_str(), 0644), 0); }, 75,
       std::nullopt},
  };
}

std::shared_ptr<void> HoldUnshared(const fs::path& path) {
  auto holder = std::make_shared<LockHolder>(path);
  if (!holder->held()) return nullptr;
  return holder;
}

}  // namespace telgen::testing
