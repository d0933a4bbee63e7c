// Started by the process tests: writes its command line as GetCommandLineA
// gives it, then leaves through ExitProcess with status 7.
//   --retitle             first writes a title of 'x's over its arguments
//                         and the environment strings behind them, as a
//                         program that sets its process title may: its
//                         arguments then end without a zero byte
//   --environment [N=v]…  writes instead its environment block, with its
//                         closing zero bytes, for an environment of just the
//                         entries given
//   --fail-allocations N  makes every heap allocation from the Nth on fail
//                         while it reads its command line
//   --without-memory      makes every heap allocation fail, and writes for
//                         each of GlobalAlloc, GetEnvironmentStringsA,
//                         SysAllocStringByteLen and ResizeText (of the empty
//                         text, and of a text that must move) whether it then
//                         fails, leaving the last error that the list of
//                         services gives it and a resized text as it was,
//                         and whether a text still grows within its block:
//                         "<what>: right" or "<what>: wrong", a line each
//   --no-descriptors      has no descriptor to spare while it reads its
//                         command line
//   --failing-reads       meets an I/O error reading its command line
//   --no-thread-keys      makes and frees texts with every thread-specific
//                         key taken, and writes "texts"
//   --processors A…       writes the count of processors that GetSystemInfo
//                         gives and a blank before its command line
//   --one-processor HOW   may run on one processor only, then writes the
//                         count of processors that GetSystemInfo gives, with
//                         its reads as HOW says: "reads" as they come, with
//                         'x's in the room they leave over,
//                         "failing-reads" failing, "full-reads" filling every
//                         byte asked for, as a list of 100 processors written
//                         "00…0-99"
//   --signals P X         sets SIGPIPE's action to P and SIGXFSZ's to X
//                         ("default", "ignore", "handler" or "info", a
//                         handler that takes the signal's information),
//                         opens and closes /dev/null with CreateFileA, and
//                         writes the two actions then as "P X"
// Whatever it does, it is ended by SIGALRM after 20 seconds, so that a
// test whose probe would wait for ever fails at once.
// Its heap hands out blocks of 0xA5 bytes, as reused memory would hold.
#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/posix/posix.h"
#include "testing/fault_injector.h"

extern char** environ;

// From the allocation `failFrom` on (counted from 1), every malloc and
// realloc fails while `failing` is set.
unsigned long allocations = 0;
unsigned long failFrom = 0;
bool failing = false;

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_realloc(void* block, std::size_t size);
void* __wrap_malloc(std::size_t size) {
  if (failing && ++allocations >= failFrom) return nullptr;
  void* block = __real_malloc(size);
  if (block != nullptr) std::memset(block, 0xA5, size);
  return block;
}
void* __wrap_realloc(void* block, std::size_t size) {
  if (failing && ++allocations >= failFrom) return nullptr;
  return __real_realloc(block, size);
}

// Every read fails with EIO while `readsFail` is set, and gives every byte
// asked for, as "00…0-99", while `readsFill` is; while `readsSpoil` is, the
// room a read leaves over holds 'x's, as memory that nobody wrote may.
bool readsFail = false;
bool readsFill = false;
bool readsSpoil = false;
ssize_t __real_read(int fd, void* bytes, std::size_t count);
ssize_t __wrap_read(int fd, void* bytes, std::size_t count) {
  if (readsFail) {
    errno = EIO;
    return -1;
  }
  if (readsFill && count >= 3) {
    char* text = static_cast<char*>(bytes);
    std::memset(text, '0', count - 3);
    std::memcpy(text + count - 3, "-99", 3);
    return static_cast<ssize_t>(count);
  }
  const ssize_t n = __real_read(fd, bytes, count);
  if (readsSpoil && n >= 0) {
    std::memset(static_cast<char*>(bytes) + n, 'x', count - static_cast<std::size_t>(n));
  }
  return n;
}
}

namespace {

// The descriptors open, as /proc lists them (the listing's own among them).
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  if (DIR* listing = ::opendir("/proc/self/fd")) {
    while (::readdir(listing) != nullptr) ++count;
    ::closedir(listing);
  }
  return count;
}

bool WriteAll(const char* bytes, std::size_t length) {
  return ::write(1, bytes, length) == static_cast<ssize_t>(length);
}

void Handler(int) {}
void InformedHandler(int, siginfo_t*, void*) {}

// Sets the action of `number` as `how` names it; false for a name it does
// not know.
bool SetAction(int number, const char* how) {
  struct sigaction action {};
  if (std::strcmp(how, "default") == 0) {
    action.sa_handler = SIG_DFL;
  } else if (std::strcmp(how, "ignore") == 0) {
    action.sa_handler = SIG_IGN;
  } else if (std::strcmp(how, "handler") == 0) {
    action.sa_handler = Handler;
  } else if (std::strcmp(how, "info") == 0) {
    action.sa_sigaction = InformedHandler;
    action.sa_flags = SA_SIGINFO;
  } else {
    return false;
  }
  return ::sigaction(number, &action, nullptr) == 0;
}

// The name of the action of `number`, as SetAction takes it.
std::string ActionName(int number) {
  struct sigaction action {};
  if (::sigaction(number, nullptr, &action) != 0) return "unknown";
  if ((action.sa_flags & SA_SIGINFO) != 0) {
    return action.sa_sigaction == InformedHandler ? "info" : "unknown";
  }
  if (action.sa_handler == SIG_DFL) return "default";
  if (action.sa_handler == SIG_IGN) return "ignore";
  return action.sa_handler == Handler ? "handler" : "unknown";
}

}  // namespace

int main(int argc, char** argv) {
  ::alarm(20);
  if (argc == 3 && std::strcmp(argv[1], "--one-processor") == 0) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    std::size_t first = 0;
    while (!CPU_ISSET(first, &set)) ++first;
    CPU_ZERO(&set);
    CPU_SET(first, &set);
    if (::sched_setaffinity(0, sizeof set, &set) != 0) return 1;
    readsFail = std::strcmp(argv[2], "failing-reads") == 0;
    readsFill = std::strcmp(argv[2], "full-reads") == 0;
    readsSpoil = std::strcmp(argv[2], "reads") == 0;
    win32::SYSTEM_INFO system{};
    win32::posix::GetSystemInfo(&system);
    readsFail = readsFill = readsSpoil = false;
    const std::string count = std::to_string(system.dwNumberOfProcessors);
    if (!WriteAll(count.data(), count.size())) return 1;
    win32::posix::ExitProcess(7);
  }
  if (argc == 4 && std::strcmp(argv[1], "--signals") == 0) {
    if (!SetAction(SIGPIPE, argv[2]) || !SetAction(SIGXFSZ, argv[3])) return 1;
    const win32::HANDLE h =
        win32::posix::CreateFileA("/dev/null", win32::GENERIC_WRITE, 0, nullptr,
                                  win32::OPEN_EXISTING, win32::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == win32::INVALID_HANDLE_VALUE || !win32::posix::CloseHandle(h)) return 1;
    const std::string actions = ActionName(SIGPIPE) + " " + ActionName(SIGXFSZ);
    if (!WriteAll(actions.data(), actions.size())) return 1;
    win32::posix::ExitProcess(7);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--processors") == 0) {
    win32::SYSTEM_INFO system{};
    win32::posix::GetSystemInfo(&system);
    const std::string count = std::to_string(system.dwNumberOfProcessors) + " ";
    if (!WriteAll(count.data(), count.size())) return 1;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--environment") == 0) {
    ::clearenv();
    for (int i = 2; i < argc; ++i) ::putenv(argv[i]);
    const char* block = win32::posix::GetEnvironmentStringsA();
    if (block == nullptr) return 1;
    const char* end = block;
    while (*end != '\0') end += std::strlen(end) + 1;
    if (!WriteAll(block, static_cast<std::size_t>(end - block) + (end == block ? 2 : 1))) return 1;
    win32::posix::ExitProcess(7);
  }
  if (argc >= 3 && std::strcmp(argv[1], "--fail-allocations") == 0) {
    failFrom = std::strtoul(argv[2], nullptr, 10);
    failing = true;
    const char* line = win32::posix::GetCommandLineA();
    failing = false;  // the exit may allocate
    if (!WriteAll(line, std::strlen(line))) return 1;
    win32::posix::ExitProcess(7);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--without-memory") == 0) {
    using telgen::testing::Service;
    namespace posix = win32::posix;
    win32::BSTR held = posix::SysAllocStringByteLen("held", 4);
    if (held == nullptr) return 1;
    failFrom = 1;
    failing = true;
    // What a failure leaves in the last error: what the list says, or what
    // was there before.
    constexpr win32::DWORD kUntouched = 0x7777;
    const auto leftAsListed = [](Service service) {
      const win32::DWORD usual = telgen::testing::UsualError(service);
      const bool listed = posix::GetLastError() == (usual != 0 ? usual : kUntouched);
      posix::SetLastError(kUntouched);
      return listed;
    };
    posix::SetLastError(kUntouched);
    const bool global = posix::GlobalAlloc(0, 16) == nullptr && leftAsListed(Service::GlobalAlloc);
    const bool environment =
        posix::GetEnvironmentStringsA() == nullptr && leftAsListed(Service::GetEnvironmentStringsA);
    const bool text = posix::SysAllocStringByteLen("abc", 3) == nullptr &&
                      leftAsListed(Service::SysAllocStringByteLen);
    win32::BSTR none = nullptr;
    const bool made =
        !posix::ResizeText(&none, 3) && none == nullptr && leftAsListed(Service::ResizeText);
    const win32::BSTR before = held;
    const bool moved = !posix::ResizeText(&held, 1000) && held == before &&
                       win32::SysStringByteLen(held) == 4 && std::memcmp(held, "held", 5) == 0 &&
                       leftAsListed(Service::ResizeText);
    const bool grown = posix::ResizeText(&held, 10) == win32::TRUE && held == before;
    failing = false;  // the exit may allocate
    posix::SysFreeString(held);
    const std::pair<const char*, bool> verdicts[] = {
        {"GlobalAlloc", global},
        {"GetEnvironmentStringsA", environment},
        {"SysAllocStringByteLen", text},
        {"ResizeText of the empty text", made},
        {"ResizeText out of its block", moved},
        {"ResizeText within its block", grown},
    };
    for (const auto& [what, right] : verdicts) {
      const char* verdict = right ? ": right\n" : ": wrong\n";
      if (!WriteAll(what, std::strlen(what)) || !WriteAll(verdict, std::strlen(verdict))) return 1;
    }
    posix::ExitProcess(7);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--no-descriptors") == 0) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;
    const rlimit none{0, limit.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &none) != 0) return 1;
    const char* line = win32::posix::GetCommandLineA();
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 1;  // the exit may open files
    if (!WriteAll(line, std::strlen(line))) return 1;
    win32::posix::ExitProcess(7);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--failing-reads") == 0) {
    readsFail = true;
    const char* line = win32::posix::GetCommandLineA();
    readsFail = false;
    if (!WriteAll(line, std::strlen(line))) return 1;
    win32::posix::ExitProcess(7);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--no-thread-keys") == 0) {
    // Texts still work when the cache cannot register its flush: it keeps
    // nothing then.
    pthread_key_t key;
    while (::pthread_key_create(&key, nullptr) == 0) {
    }
    for (int round = 0; round < 2; ++round) {
      const win32::BSTR text = win32::posix::SysAllocStringByteLen("kept", 4);
      if (text == nullptr || win32::SysStringByteLen(text) != 4 ||
          std::memcmp(text, "kept", 5) != 0)
        return 1;
      win32::posix::SysFreeString(text);
    }
    if (!WriteAll("texts", 5)) return 1;
    win32::posix::ExitProcess(7);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--descriptors") == 0) {
    // The first call of the process, between two counts of its descriptors.
    const std::size_t before = OpenDescriptors();
    const char* line = win32::posix::GetCommandLineA();
    const std::size_t after = OpenDescriptors();
    const char* verdict = line[0] != '\0' && after == before ? "none left open" : "one left open";
    if (!WriteAll(verdict, std::strlen(verdict))) return 1;
    win32::posix::ExitProcess(7);
  }
  if (argc >= 2 && std::strcmp(argv[1], "--retitle") == 0) {
    // From the first argument to the end of the environment strings behind
    // the arguments, with no zero byte anywhere.
    char* const start = argv[0];
    char* end = argv[argc - 1] + std::strlen(argv[argc - 1]);
    for (char** entry = environ; *entry != nullptr && *entry == end + 1; ++entry) {
      end = *entry + std::strlen(*entry);
    }
    std::memset(start, 'x', static_cast<std::size_t>(end - start) + 1);
  }
  const char* line = win32::posix::GetCommandLineA();
  if (!WriteAll(line, std::strlen(line))) return 1;
  win32::posix::ExitProcess(7);
}
