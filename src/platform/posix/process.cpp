// Process, thread-storage, memory and registry services over POSIX.
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "platform/posix/posix.h"

extern char** environ;

namespace win32::posix {
namespace {

constexpr DWORD kTlsSlots = 1088;  // as many as Windows offers a process
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

std::mutex tlsMutex;
std::array<bool, kTlsSlots> tlsUsed{};
thread_local std::array<LPVOID, kTlsSlots> tlsValues{};

const char moduleImage = 0;  // stands for the program's image

bool ValidSlot(DWORD index) {
  std::lock_guard lock(tlsMutex);
  return index < kTlsSlots && tlsUsed[index];
}

std::vector<std::string> ProgramArguments() {
  std::vector<std::string> arguments;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string argument;
  while (std::getline(in, argument, '\0')) arguments.push_back(argument);
  return arguments;
}

}  // namespace

std::string QuoteCommandLine(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) line += ' ';
    const std::string argument = argv[i];
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) {
      line += argument;
      continue;
    }
    // Backslashes are literal except before a quote, where they are doubled.
    line += '"';
    std::size_t backslashes = 0;
    for (char c : argument) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"')
        line.append(backslashes * 2 + 1, '\\');
      else
        line.append(backslashes, '\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, '\\');
    line += '"';
  }
  return line;
}

DWORD TlsAlloc() {
  std::lock_guard lock(tlsMutex);
  for (DWORD i = 0; i < kTlsSlots; ++i) {
    if (!tlsUsed[i]) {
      tlsUsed[i] = true;
      tlsValues[i] = nullptr;
      SetLastError(ERROR_SUCCESS);
      return i;
    }
  }
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return TLS_OUT_OF_INDEXES;
}

LPVOID TlsGetValue(DWORD index) {
  if (!ValidSlot(index)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SetLastError(ERROR_SUCCESS);  // so a stored null can be told from a failure
  return tlsValues[index];
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
  if (!ValidSlot(index)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  tlsValues[index] = value;
  return TRUE;
}

BOOL TlsFree(DWORD index) {
  std::lock_guard lock(tlsMutex);
  if (index >= kTlsSlots || !tlsUsed[index]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  tlsUsed[index] = false;
  return TRUE;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  void* memory = (flags & GMEM_ZEROINIT) != 0 ? std::calloc(1, bytes == 0 ? 1 : bytes)
                                              : std::malloc(bytes == 0 ? 1 : bytes);
  if (memory == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return memory;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  std::free(memory);
  return nullptr;
}

HMODULE GetModuleHandleA(LPCSTR moduleName) {
  if (moduleName != nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return const_cast<char*>(&moduleImage);
}

void ExitProcess(UINT exitCode) {
  std::exit(static_cast<int>(exitCode));
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
  if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  *info = {};
  info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
  info->dwMajorVersion = 6;
  info->dwMinorVersion = 2;
  info->dwBuildNumber = 9200;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  return TRUE;
}

void GetStartupInfoA(STARTUPINFOA* info) {
  *info = {};
  info->cb = sizeof(STARTUPINFOA);
  info->hStdInput = HandleFromDescriptor(0);
  info->hStdOutput = HandleFromDescriptor(1);
  info->hStdError = HandleFromDescriptor(2);
}

LPSTR GetCommandLineA() {
  static std::string line = [] {
    const std::vector<std::string> arguments = ProgramArguments();
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    return QuoteCommandLine(static_cast<int>(argv.size()), argv.data());
  }();
  return line.data();
}

LPCH GetEnvironmentStringsA() {
  static std::string block = [] {
    std::string strings;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      strings += *entry;
      strings += '\0';
    }
    strings += '\0';
    return strings;
  }();
  return block.data();
}

void GetSystemInfo(SYSTEM_INFO* info) {
  *info = {};
#if defined(__x86_64__)
  info->wProcessorArchitecture = 9;  // AMD64
#elif defined(__i386__)
  info->wProcessorArchitecture = 0;  // INTEL
#else
  info->wProcessorArchitecture = 0xFFFF;
#endif
  const long page = ::sysconf(_SC_PAGESIZE);
  const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->dwNumberOfProcessors = processors > 0 ? static_cast<DWORD>(processors) : 1;
  info->dwAllocationGranularity = 65536;
  info->wProcessorLevel = 6;
}

// There is no registry: no key opens.
LSTATUS RegOpenKeyExA(HKEY, LPCSTR, DWORD, REGSAM, HKEY* result) {
  if (result != nullptr) *result = nullptr;
  return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}

LSTATUS RegCloseKey(HKEY) {
  return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
}

}  // namespace win32::posix
