// Covers process.cpp: memory, the environment and the other process services.
#include <gtest/gtest.h>
#include <unistd.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/posix/posix.h"
#include "platform/posix_support.h"

namespace win32::posix {
namespace {

TEST(GlobalAlloc, ZeroInitGivesZeroedMemoryEvenWhereABlockWasReused) {
  for (int round = 0; round < 50; ++round) {
    void* dirty = GlobalAlloc(GMEM_FIXED, 84);
    ASSERT_NE(dirty, nullptr);
    // Leaves non-zero bytes behind, so if the next request of the same 84 bytes gets this block
    // back, a missed clearing shows as 0xAB. Reuse is up to the heap, hence the many rounds.
    std::memset(dirty, 0xAB, 84);
    EXPECT_EQ(GlobalFree(dirty), nullptr);
    auto* block = static_cast<const unsigned char*>(GlobalAlloc(GMEM_ZEROINIT, 84));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 84; ++i) ASSERT_EQ(block[i], 0) << "byte " << i << " of round " << round;
    EXPECT_EQ(GlobalFree(const_cast<unsigned char*>(block)), nullptr);
  }
  // A request for zero bytes must still give a non-null block, since null is how a failed
  // allocation is reported.
  void* empty = GlobalAlloc(GMEM_ZEROINIT, 0);
  EXPECT_NE(empty, nullptr);
  GlobalFree(empty);
}

TEST(ProcessServices, AnswerAsAProgramWithoutAWindowIsAnswered) {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  ASSERT_TRUE(GetVersionExA(&version));
  EXPECT_EQ(version.dwPlatformId, 2u);  // the NT family
  EXPECT_GE(version.dwMajorVersion, 5u);
  // Smaller than the structure, which takes 148 bytes (five DWORDs and 128 characters), so the
  // call must refuse it.
  version.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExA(&version));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Clears the error left by the call above; otherwise the next check would pass even if the null
  // case set none.
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(GetVersionExA(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  STARTUPINFOA startup{};
  // Every bit starts set, so the flag checked below is clear only if the call really wrote this
  // field.
  startup.dwFlags = 0xFFFFFFFF;
  GetStartupInfoA(&startup);
  EXPECT_EQ(startup.cb, sizeof startup);
  EXPECT_EQ(startup.dwFlags & STARTF_USESHOWWINDOW, 0u);

  const HMODULE module = GetModuleHandleA(nullptr);
  EXPECT_NE(module, nullptr);
  EXPECT_EQ(GetModuleHandleA(nullptr), module);
  EXPECT_EQ(GetModuleHandleA("other.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  EXPECT_EQ(system.dwPageSize, static_cast<DWORD>(::sysconf(_SC_PAGESIZE)));
  EXPECT_GE(system.dwNumberOfProcessors, 1u);
  // The mask has one bit per processor, so 4 processors must give 4 set bits. From 64 on the count
  // may exceed what the mask can show, and the comparison is skipped.
  if (system.dwNumberOfProcessors < 64) {
    EXPECT_EQ(static_cast<DWORD>(__builtin_popcountll(system.dwActiveProcessorMask)),
              system.dwNumberOfProcessors);
  }

  // Starts as a non-null value, so the null seen afterwards proves that a failed open resets the
  // caller's handle.
  HKEY key = reinterpret_cast<HKEY>(std::uintptr_t{1});
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System", 0, KEY_READ, &key),
            static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_READ, nullptr),
            static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  EXPECT_NE(RegCloseKey(key), static_cast<LSTATUS>(ERROR_SUCCESS));
}

// The processor's family, model and stepping as Linux reports them in
// /proc/cpuinfo, where the family and model already hold their extended
// parts: the level is the family, the revision the model and stepping.
TEST(GetSystemInfo, GivesTheProcessorsFamilyModelAndSteppingAsLinuxReportsThem) {
#if defined(__i386__) || defined(__x86_64__)
  std::ifstream cpuinfo("/proc/cpuinfo");
  std::map<std::string, unsigned> fields;
  for (std::string line; std::getline(cpuinfo, line) && !line.empty();) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    name.erase(name.find_last_not_of(" \t") + 1);
    if (name == "cpu family" || name == "model" || name == "stepping") {
      fields[name] = static_cast<unsigned>(std::stoul(line.substr(colon + 1)));
    }
  }
  if (fields.size() != 3) GTEST_SKIP() << "/proc/cpuinfo names no family, model and stepping";
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  EXPECT_EQ(system.wProcessorLevel, fields["cpu family"]);
  EXPECT_EQ(system.wProcessorRevision, fields["model"] << 8 | fields["stepping"]);
#else
  GTEST_SKIP() << "x86 processors only";
#endif
}

// The extended family counts from family 0xF; the extended model for family
// 6 and from 0xF up (an AMD processor's 0x17, 0x19), for no other. This
// machine's own identification is decoded by the same rule.
TEST(GetSystemInfo, TakesTheExtendedModelForFamilySixAndFromFifteenUp) {
  struct Case {
    std::uint32_t signature;
    WORD level, revision;
  };
  const Case cases[] = {
      {0x000906EA, 0x6, 0x9E0A},    // family 6, extended model 9
      {0x00000F29, 0xF, 0x0209},    // family 0xF, nothing extended
      {0x00020F12, 0xF, 0x2102},    // family 0xF, extended model 2
      {0x00870F10, 0x17, 0x7100},   // family 0xF + 8, extended model 7
      {0x00A20F12, 0x19, 0x2102},   // family 0xF + 0xA, extended model 2
      {0x00010543, 0x5, 0x0403},    // family 5: its extended model does not count
      {0x00010E50, 0xE, 0x0500},    // family 0xE: nor does its
      {0x0FF00F00, 0x10E, 0x0000},  // the widest extended family
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.signature);
    const ProcessorIdentity identity = IdentifyProcessor(c.signature);
    EXPECT_EQ(identity.level, c.level);
    EXPECT_EQ(identity.revision, c.revision);
  }
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  ASSERT_NE(__get_cpuid(1, &eax, &ebx, &ecx, &edx), 0);
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  EXPECT_EQ(system.wProcessorLevel, IdentifyProcessor(eax).level);
  EXPECT_EQ(system.wProcessorRevision, IdentifyProcessor(eax).revision);
#endif
}

TEST(GetEnvironmentStringsA, HoldsTheEnvironmentAsZeroEndedStringsAndOneMoreZero) {
  const char* block = GetEnvironmentStringsA();
  ASSERT_NE(block, nullptr);
  std::vector<std::string> strings;
  // Each step skips a string and its zero byte; the walk stops where an entry would be empty, at
  // the closing zero.
  for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
    strings.emplace_back(entry);
  }
  std::vector<std::string> expected;
  for (char** entry = environ; *entry != nullptr; ++entry) expected.emplace_back(*entry);
  EXPECT_EQ(strings, expected);
  EXPECT_EQ(GetEnvironmentStringsA(), block);
}

// The block of a process of its own, whose environment is just the entries
// given; its heap hands out non-zero bytes, so a zero byte left unwritten
// shows.
TEST(GetEnvironmentStringsA, EndsAnyEnvironmentWithAnEmptyString) {
  struct Case {
    std::vector<std::string> entries;
    std::string block;
  };
  const Case cases[] = {
      {{}, std::string("\0\0", 2)},  // an empty block is two zero bytes, as on Windows
      {{"A=1"}, std::string("A=1\0\0", 5)},
      {{"A=1", "LONGER=two words"}, std::string("A=1\0LONGER=two words\0\0", 22)},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"probe", "--environment"};
    arguments.insert(arguments.end(), c.entries.begin(), c.entries.end());
    const telgen::testing::ProbeRun probe = telgen::testing::RunProbe(arguments);
    EXPECT_EQ(probe.status, 7);
    EXPECT_EQ(probe.output, c.block);
  }
}

// In a process of its own whose heap has nothing to give: each service that
// allocates fails and leaves the last error as the list of services says,
// which is what the fault injector makes its failures leave; a text that
// could not be resized keeps its block and bytes.
TEST(AllocatingServices, FailWithoutMemoryAsTheListOfServicesSays) {
  const telgen::testing::ProbeRun probe = telgen::testing::RunProbe({"probe", "--without-memory"});
  EXPECT_EQ(probe.status, 7);
  EXPECT_EQ(probe.output,
            "GlobalAlloc: right\n"
            "GetEnvironmentStringsA: right\n"
            "SysAllocStringByteLen: right\n"
            "ResizeText of the empty text: right\n"
            "ResizeText out of its block: right\n"
            "ResizeText within its block: right\n");
}

// Where the kernel's list of the processors online can be read, GetSystemInfo
// counts them, not only those that the process may run on; where its read
// fails, or fills all the room it was given, and so may have been cut, the
// count is of the processors the process may run on.
TEST(GetSystemInfo, CountsTheProcessorsOnlineWhereTheKernelListsThem) {
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (online < 2) GTEST_SKIP() << "one processor online: the counts cannot differ";
  struct Case {
    const char* reads;
    std::string count;
  };
  const Case cases[] = {
      {"reads", std::to_string(online)},
      {"failing-reads", "1"},
      {"full-reads", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reads);
    const telgen::testing::ProbeRun probe =
        telgen::testing::RunProbe({"probe", "--one-processor", c.reads});
    EXPECT_EQ(probe.status, 7);
    EXPECT_EQ(probe.output, c.count);
  }
}

}  // namespace
}  // namespace win32::posix
