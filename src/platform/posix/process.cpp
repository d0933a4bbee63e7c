// Process, memory and registry services over POSIX.
#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/posix/posix.h"
#include "platform/processor.h"

extern char** environ;
extern "C" const char __executable_start[];  // the first byte of the program's image

namespace win32::posix {
namespace {

// The environment as one block: each "name=value" string with its zero byte,
// then one more zero byte (two for an empty environment).
char* BuildEnvironmentBlock() {
  std::size_t size = 2;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    size += std::strlen(*entry) + 1;
  }
  char* block = static_cast<char*>(std::malloc(size));
  if (block == nullptr) return nullptr;
  char* next = block;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::size_t length = std::strlen(*entry) + 1;
    std::memcpy(next, *entry, length);
    next += length;
  }
  *next++ = '\0';
  if (next == block + 1) *next = '\0';
  return block;
}

}  // namespace

// Every block is fixed: the address is the handle.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  const SIZE_T size = bytes == 0 ? 1 : bytes;
  void* memory = (flags & GMEM_ZEROINIT) != 0 ? std::calloc(1, size) : std::malloc(size);
  if (memory == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return memory;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
  std::free(memory);
  return nullptr;
}

// The program's own image is its module; no other module is loaded by name.
HMODULE GetModuleHandleA(LPCSTR moduleName) {
  if (moduleName != nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  return const_cast<char*>(__executable_start);
}

void ExitProcess(UINT exitCode) {
  std::exit(static_cast<int>(exitCode));
}

// What Windows reports to a program that declares no newer version.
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

// A program without a window is started with no show-window value and no
// standard handles in its record.
void GetStartupInfoA(STARTUPINFOA* info) {
  *info = {};
  info->cb = sizeof(STARTUPINFOA);
}

// A snapshot taken at the first call; nothing frees it.
LPCH GetEnvironmentStringsA() {
  // The guard's branch for another thread finishing the initialisation first
  // is a race no test makes happen.
  static char* const block = BuildEnvironmentBlock();  // GCOVR_EXCL_BR_LINE
  if (block == nullptr) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

namespace {

// The count of a list of processors as the kernel writes it ("0-3,8,10-11"
// and a line end); 0 for anything else.
long CountListed(const char* list) {
  long count = 0;
  const auto number = [&list](unsigned long& value) {
    if (*list < '0' || *list > '9') return false;
    for (value = 0; *list >= '0' && *list <= '9' && value < 1u << 20; ++list) {
      value = value * 10 + static_cast<unsigned long>(*list - '0');
    }
    return true;
  };
  for (;;) {
    unsigned long first = 0, last = 0;
    if (!number(first)) return 0;
    last = first;
    if (*list == '-' && (++list, !number(last) || last < first)) return 0;
    count += static_cast<long>(last - first + 1);
    if (*list != ',') break;
    ++list;
  }
  return (*list == '\n' && list[1] == '\0') || *list == '\0' ? count : 0;
}

// The processors that are online, as the kernel's /sys lists them where it
// is the kernel's; else the processors this process may run on, which it
// knows without a file. A list that fills a page is no list of the kernel's
// that the count could trust.
long OnlineProcessors() {
  char list[4096];
  const long length =
      ReadKernelFile("/sys/devices/system/cpu/online", KernelFileSystem::Sys, list, sizeof list);
  const long listed = length >= 0 ? CountListed(list) : 0;
  if (listed > 0) return listed;
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

SYSTEM_INFO ReadSystemInfo() {
  SYSTEM_INFO info{};
  const long page = ::sysconf(_SC_PAGESIZE);
  const long processors = OnlineProcessors();
  // The C library answers the page size, and the count is at least 1 (the
  // fallbacks are unreachable on Linux).
  info.dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;  // GCOVR_EXCL_BR_LINE
  info.dwAllocationGranularity = 65536;
  info.lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(std::uintptr_t{0x10000});
  info.lpMaximumApplicationAddress =
      reinterpret_cast<LPVOID>(sizeof(void*) == 4 ? std::uintptr_t{0x7FFEFFFF}
                                                  : static_cast<std::uintptr_t>(0x7FFFFFFEFFFFull));
  info.dwNumberOfProcessors =
      processors > 0 ? static_cast<DWORD>(processors) : 1;  // GCOVR_EXCL_BR_LINE
  const unsigned maskBits = sizeof(std::uintptr_t) * 8;
  info.dwActiveProcessorMask = info.dwNumberOfProcessors >= maskBits
                                   ? ~std::uintptr_t{0}
                                   : (std::uintptr_t{1} << info.dwNumberOfProcessors) - 1;
#if defined(__i386__) || defined(__x86_64__)
  info.wProcessorArchitecture =
      sizeof(void*) == 8 ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL;
  info.dwProcessorType = sizeof(void*) == 8 ? 8664 : 586;
  const std::uint32_t eax = host::ProcessorSignature();
  if (eax != 0) {  // GCOVR_EXCL_BR_LINE: every x86 processor has a signature
    const ProcessorIdentity identity = IdentifyProcessor(eax);
    info.wProcessorLevel = identity.level;
    info.wProcessorRevision = identity.revision;
  }
#elif defined(__aarch64__)
  info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#else
  info.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
  return info;
}

}  // namespace

ProcessorIdentity IdentifyProcessor(std::uint32_t signature) {
  unsigned family = (signature >> 8) & 0xF;
  unsigned model = (signature >> 4) & 0xF;
  if (family == 0xF) family += (signature >> 20) & 0xFF;
  if (family == 0x6 || family >= 0xF) model += ((signature >> 16) & 0xF) << 4;
  return {static_cast<WORD>(family), static_cast<WORD>(model << 8 | (signature & 0xF))};
}

// Read once a process: the answers do not change while it runs, and asking
// costs a file the kernel makes and, on x86, an instruction that a virtual
// machine traps.
void GetSystemInfo(SYSTEM_INFO* info) {
  // The guard's branch for another thread finishing the initialisation first
  // is a race no test makes happen.
  static const SYSTEM_INFO system = ReadSystemInfo();  // GCOVR_EXCL_BR_LINE
  *info = system;
}

// There is no registry: no key opens, and there is none to close.
LSTATUS RegOpenKeyExA(HKEY, LPCSTR, DWORD, REGSAM, HKEY* result) {
  if (result != nullptr) *result = nullptr;
  return static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
}

LSTATUS RegCloseKey(HKEY) {
  return static_cast<LSTATUS>(ERROR_INVALID_HANDLE);
}

}  // namespace win32::posix
