// The command line, as Windows would have handed it to the process.
#include <cstdlib>
#include <cstring>

#include "platform/posix/posix.h"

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

// The arguments as the kernel placed them in the process's memory, one after
// another, each with its zero byte: noted before main from what the C
// library hands the functions it runs then (glibc hands argc, argv and the
// environment). They are the bytes that the kernel's /proc/self/cmdline
// would show, without a file to open or trust.
const char* argumentsStart = nullptr;
std::size_t argumentsSize = 0;

void NoteArguments(int argc, char** argv, char**) {
  if (argc <= 0 || argv == nullptr || argv[0] == nullptr || argv[argc - 1] == nullptr) return;
  const char* last = argv[argc - 1];
  if (last < argv[0]) return;
  argumentsStart = argv[0];
  argumentsSize = static_cast<std::size_t>(last + std::strlen(last) + 1 - argv[0]);
}

// Not const: the section is written to by nobody, but its type is that of
// writable data.
[[gnu::used, gnu::section(".init_array")]] void (*noteArguments)(int, char**,
                                                                 char**) = NoteArguments;

// A copy of the arguments that the process was started with, as they stand
// in its memory now, with a zero byte behind them; null where none were
// noted or memory runs out.
char* CopyArguments(std::size_t& size) {
  if (argumentsStart == nullptr) return nullptr;
  char* arguments = static_cast<char*>(std::malloc(argumentsSize + 1));
  if (arguments == nullptr) return nullptr;
  std::memcpy(arguments, argumentsStart, argumentsSize);
  arguments[argumentsSize] = '\0';
  size = argumentsSize;
  return arguments;
}

// The arguments the process was started with (each ends in a zero byte),
// quoted into one line.
char* BuildCommandLine() {
  std::size_t size = 0;
  char* arguments = CopyArguments(size);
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
