// The command line, as Windows would have handed it to the process.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/posix/posix.h"
#include "platform/posix/retry.h"

namespace win32::posix {
namespace {

struct Sink {
  char* line;
  std::size_t capacity;
  std::size_t length = 0;

  void Put(char c) {
    if (length < capacity) line[length] = c;
    ++length;
  }
  void Repeat(char c, std::size_t count) {
    while (count-- > 0) Put(c);
  }
};

// Windows ends the program name at its closing quote and knows no escapes in
// it, and a Windows file name holds no quote: the name is quoted whole when
// it must be, without quotes of its own.
void PutProgramName(Sink& out, const char* name) {
  bool quoted = *name == '\0';
  for (const char* c = name; *c != '\0'; ++c) {
    if (static_cast<unsigned char>(*c) <= ' ') quoted = true;
  }
  if (quoted) out.Put('"');
  for (const char* c = name; *c != '\0'; ++c) {
    if (*c != '"') out.Put(*c);
  }
  if (quoted) out.Put('"');
}

// Backslashes are literal except before a quote, where each one is doubled
// and the quote escaped; the closing quote counts too.
void PutArgument(Sink& out, const char* argument) {
  if (*argument != '\0' && std::strpbrk(argument, " \t\n\v\"") == nullptr) {
    for (const char* c = argument; *c != '\0'; ++c) out.Put(*c);
    return;
  }
  out.Put('"');
  std::size_t backslashes = 0;
  for (const char* c = argument; *c != '\0'; ++c) {
    if (*c == '\\') {
      ++backslashes;
      continue;
    }
    out.Repeat('\\', *c == '"' ? backslashes * 2 + 1 : backslashes);
    backslashes = 0;
    out.Put(*c);
  }
  out.Repeat('\\', backslashes * 2);
  out.Put('"');
}

// The whole of a small file, with a zero byte behind it; null when it cannot
// be read.
char* ReadWhole(const char* path, std::size_t& size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::size_t capacity = 4096;
  size = 0;
  char* bytes = static_cast<char*>(std::malloc(capacity));
  while (bytes != nullptr) {
    if (size + 1 == capacity) {
      char* larger = static_cast<char*>(std::realloc(bytes, capacity * 2));
      if (larger == nullptr) std::free(bytes);
      bytes = larger;
      capacity *= 2;
      continue;
    }
    const ssize_t n =
        RetryAfterSignal([&] { return ::read(fd, bytes + size, capacity - 1 - size); });
    if (n > 0) {
      size += static_cast<std::size_t>(n);
    } else if (n == 0) {
      bytes[size] = '\0';
      break;
    } else {
      std::free(bytes);
      bytes = nullptr;
    }
  }
  ::close(fd);
  return bytes;
}

// The arguments the process was started with, from the kernel's copy (each
// ends in a zero byte), quoted into one line.
char* BuildCommandLine() {
  std::size_t size = 0;
  char* arguments = ReadWhole("/proc/self/cmdline", size);
  if (arguments == nullptr) return nullptr;
  std::size_t count = 0;
  for (std::size_t i = 0; i < size; ++i) count += arguments[i] == '\0';
  if (size > 0 && arguments[size - 1] != '\0') ++count;  // a rewritten last argument
  char* line = nullptr;
  auto** argv = static_cast<const char**>(std::malloc((count + 1) * sizeof(char*)));
  if (argv != nullptr) {
    const char* next = arguments;
    for (std::size_t i = 0; i < count; ++i) {
      argv[i] = next;
      next += std::strlen(next) + 1;
    }
    const int argc = static_cast<int>(count);
    const std::size_t length = QuoteCommandLine(argc, argv, nullptr, 0);
    line = static_cast<char*>(std::malloc(length + 1));
    if (line != nullptr) {
      QuoteCommandLine(argc, argv, line, length);
      line[length] = '\0';
    }
    std::free(argv);
  }
  std::free(arguments);
  return line;
}

}  // namespace

std::size_t QuoteCommandLine(int argc, const char* const* argv, char* line, std::size_t capacity) {
  Sink out{line, line == nullptr ? 0 : capacity};
  for (int i = 0; i < argc; ++i) {
    if (i == 0) {
      PutProgramName(out, argv[0]);
    } else {
      out.Put(' ');
      PutArgument(out, argv[i]);
    }
  }
  return out.length;
}

LPSTR GetCommandLineA() {
  static char empty[] = "";
  // The guard's branch for another thread finishing the initialisation first
  // is a race no test makes happen.
  static char* const line = BuildCommandLine();  // GCOVR_EXCL_BR_LINE
  return line != nullptr ? line : empty;
}

}  // namespace win32::posix
