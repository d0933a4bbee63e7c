// Thread storage, memory, texts, the command line and the other process
// services.
#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix.h"
#include "platform/posix_support.h"
#include "support/emulator.h"

namespace win32::posix {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kTextsCached = false;  // every block goes back to the sanitizer at once
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kTextsCached = false;
#else
constexpr bool kTextsCached = true;
#endif
#else
constexpr bool kTextsCached = true;
#endif

void WaitFor(const std::atomic<int>& step, int value) {
  while (step.load() < value) std::this_thread::yield();
}

TEST(Tls, ASlotHoldsOneValuePerThread) {
  const DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  SetLastError(12345);
  EXPECT_EQ(TlsGetValue(slot), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);  // a stored null, not a failure
  int mine = 0, theirs = 0;
  EXPECT_TRUE(TlsSetValue(slot, &mine));
  void* seenAtStart = &mine;
  void* seenAfterSet = nullptr;
  std::thread other([&] {
    seenAtStart = TlsGetValue(slot);
    TlsSetValue(slot, &theirs);
    seenAfterSet = TlsGetValue(slot);
  });
  other.join();
  EXPECT_EQ(seenAtStart, nullptr);
  EXPECT_EQ(seenAfterSet, &theirs);
  EXPECT_EQ(TlsGetValue(slot), &mine);
  EXPECT_TRUE(TlsFree(slot));
}

TEST(Tls, ASlotFreedAndAllocatedAgainReadsNullInEveryThread) {
  const DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int value = 0;
  std::atomic<int> step{0};
  void* seenLater = &value;
  std::thread other([&] {
    TlsSetValue(slot, &value);
    step = 1;
    WaitFor(step, 2);
    seenLater = TlsGetValue(slot);
  });
  WaitFor(step, 1);
  TlsSetValue(slot, &value);
  ASSERT_TRUE(TlsFree(slot));
  ASSERT_EQ(TlsAlloc(), slot);  // the lowest free slot comes first
  step = 2;
  other.join();
  EXPECT_EQ(seenLater, nullptr);
  EXPECT_EQ(TlsGetValue(slot), nullptr);
  TlsFree(slot);
}

TEST(Tls, RunningOutGivesOutOfIndexesAndAFreedSlotCanBeHadAgain) {
  std::vector<DWORD> slots;
  for (DWORD slot; (slot = TlsAlloc()) != TLS_OUT_OF_INDEXES;) {
    slots.push_back(slot);
    ASSERT_LT(slots.size(), 100000u);
  }
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_GE(slots.size(), 64u);  // what Windows promises every process
  EXPECT_EQ(std::set<DWORD>(slots.begin(), slots.end()).size(), slots.size());
  EXPECT_TRUE(TlsFree(slots[10]));
  EXPECT_EQ(TlsAlloc(), slots[10]);
  EXPECT_EQ(TlsAlloc(), TLS_OUT_OF_INDEXES);
  for (const DWORD slot : slots) EXPECT_TRUE(TlsFree(slot));
}

TEST(Tls, SlotsOutsideTheRangeAreRefusedAndAFreedOneCannotBeFreedAgain) {
  const DWORD slot = TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  ASSERT_TRUE(TlsFree(slot));
  SetLastError(0);
  EXPECT_FALSE(TlsFree(slot));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  for (const DWORD bad : {DWORD{1088}, TLS_OUT_OF_INDEXES, DWORD{5000}}) {
    SCOPED_TRACE(bad);
    int value = 0;
    SetLastError(0);
    EXPECT_EQ(TlsGetValue(bad), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_FALSE(TlsSetValue(bad, &value));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_FALSE(TlsFree(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(GlobalAlloc, ZeroInitGivesZeroedMemoryEvenWhereABlockWasReused) {
  for (int round = 0; round < 50; ++round) {
    void* dirty = GlobalAlloc(GMEM_FIXED, 84);
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xAB, 84);
    EXPECT_EQ(GlobalFree(dirty), nullptr);
    auto* block = static_cast<const unsigned char*>(GlobalAlloc(GMEM_ZEROINIT, 84));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 84; ++i) ASSERT_EQ(block[i], 0) << "byte " << i << " of round " << round;
    EXPECT_EQ(GlobalFree(const_cast<unsigned char*>(block)), nullptr);
  }
  void* empty = GlobalAlloc(GMEM_ZEROINIT, 0);
  EXPECT_NE(empty, nullptr);
  GlobalFree(empty);
}

// Bytes of a text, checked through the length in front of them and the two
// zero bytes behind.
void ExpectText(BSTR text, const std::string& bytes) {
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(text) % alignof(std::max_align_t), 0u);
  ASSERT_EQ(SysStringByteLen(text), bytes.size());
  const auto* raw = reinterpret_cast<const char*>(text);
  EXPECT_EQ(std::string(raw, bytes.size()), bytes);
  EXPECT_EQ(raw[bytes.size()], '\0');
  EXPECT_EQ(raw[bytes.size() + 1], '\0');
}

std::string Pattern(std::size_t length, int seed) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i)
    bytes[i] = static_cast<char>('A' + (i * 7 + static_cast<std::size_t>(seed)) % 53);
  return bytes;
}

TEST(SysAllocStringByteLen, KeepsTheLengthAheadAndTwoZeroBytesBehind) {
  for (const UINT length :
       {0u, 1u, 13u, 14u, 15u, 16u, 17u, 30u, 31u, 253u, 254u, 255u, 256u, 1000u, 100000u}) {
    SCOPED_TRACE(length);
    const std::string bytes = Pattern(length, 1);
    const BSTR copied = SysAllocStringByteLen(bytes.data(), length);
    ExpectText(copied, bytes);
    // Without a source the bytes are the caller's to fill.
    const BSTR blank = SysAllocStringByteLen(nullptr, length);
    ASSERT_NE(blank, nullptr);
    std::memcpy(blank, bytes.data(), length);
    ExpectText(blank, bytes);
    SysFreeString(copied);
    SysFreeString(blank);
  }
  SysFreeString(nullptr);
}

// Freed blocks come back for later texts: each must be handed out once, big
// enough for its new length and measured afresh, whatever it held before.
TEST(SysAllocStringByteLen, ReusedBlocksAreDistinctBigEnoughAndMeasuredAfresh) {
  std::vector<BSTR> texts;
  for (UINT length = 0; length <= 300; ++length) {
    texts.push_back(SysAllocStringByteLen(Pattern(length, 0).data(), length));
  }
  // Half are freed by another thread, as any thread may free a text.
  std::thread other([&] {
    for (std::size_t i = 0; i < texts.size(); i += 2) SysFreeString(texts[i]);
  });
  other.join();
  for (std::size_t i = 1; i < texts.size(); i += 2) SysFreeString(texts[i]);
  texts.clear();

  std::vector<std::string> expected;
  for (int round = 0; round < 2; ++round) {
    for (UINT length = 300; length-- > 0;) {
      expected.push_back(Pattern(length, round * 1000 + static_cast<int>(length)));
      texts.push_back(SysAllocStringByteLen(expected.back().data(), length));
    }
  }
  EXPECT_EQ(std::set<BSTR>(texts.begin(), texts.end()).size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    ExpectText(texts[i], expected[i]);
  }
  for (BSTR text : texts) SysFreeString(text);
}

// Texts of up to 254 bytes are kept by size class: 15 bytes and two zero
// bytes fit the first class, and each class holds 16 bytes more. A block freed
// by the shortest text of a class comes back for the longest, which fills it
// to the last byte. The thread then ends and every kept block goes back to
// malloc, where glibc's malloc checking (the suite runs once under it) sees
// any byte written past a block.
TEST(SysAllocStringByteLen, EveryCachedLengthGetsABlockForItsBytesAndBothZeros) {
  std::thread([] {
    for (UINT shortest = 0; shortest <= 239; shortest = shortest == 0 ? 15 : shortest + 16) {
      const UINT longest = shortest == 0 ? 14 : shortest + 15;
      for (UINT length = shortest; length <= longest; ++length) {
        SCOPED_TRACE(length);
        const std::string bytes = Pattern(length, static_cast<int>(length));
        const BSTR first = SysAllocStringByteLen(bytes.data(), length);
        ExpectText(first, bytes);
        SysFreeString(first);
        const std::string other = Pattern(longest - (length - shortest), 5);
        const BSTR reused = SysAllocStringByteLen(other.data(), static_cast<UINT>(other.size()));
        if (kTextsCached) {
          EXPECT_EQ(reused, first) << "a block freed within its class is taken again";
        }
        ExpectText(reused, other);
        SysFreeString(reused);
      }
    }
  }).join();
}

pthread_key_t lateKey;
constinit thread_local int lateRounds = 0;

// Called in each round of the thread's end in which the C library calls the
// destructors of thread-specific keys, as long as it finds a value: it frees
// the text it holds and, until the last round, leaves a new one. The rounds
// after the first come after the text cache's own flush.
void FreeLate(void* text) {
  SysFreeString(static_cast<BSTR>(text));
  if (++lateRounds < PTHREAD_DESTRUCTOR_ITERATIONS) {
    ::pthread_setspecific(lateKey, SysAllocStringByteLen(Pattern(100, 3).data(), 100));
  }
}

TEST(SysAllocStringByteLen, ATextFreedAtAThreadsEndAfterItsCacheWasEmptiedIsFreed) {
  if (!kTextsCached) GTEST_SKIP() << "no cache under the sanitizer, and no glibc heap to measure";
  ASSERT_EQ(::pthread_key_create(&lateKey, FreeLate), 0);
  const auto runThread = [] {
    std::thread([] {
      for (int i = 0; i < 40; ++i) SysFreeString(SysAllocStringByteLen("warm", 4));
      ::pthread_setspecific(lateKey, SysAllocStringByteLen(Pattern(100, 2).data(), 100));
    }).join();
  };
  runThread();  // the first thread's arena and stack are the heap's for good
  const std::size_t before = ::mallinfo2().uordblks;
  constexpr int kThreads = 1000;
  for (int t = 0; t < kThreads; ++t) runThread();
  const std::size_t after = ::mallinfo2().uordblks;
  ::pthread_key_delete(lateKey);
  // A kept text would cost each thread a block of over 100 bytes.
  EXPECT_LT(after, before + kThreads * 32) << "the heap grew from " << before << " to " << after;
}

TEST(SysAllocStringByteLen, ATextMadeOnAThreadThatEndsOutlivesIt) {
  BSTR text = nullptr;
  std::thread maker([&] {
    for (int i = 0; i < 40; ++i) SysFreeString(SysAllocStringByteLen("warm", 4));
    text = SysAllocStringByteLen("survivor", 8);
  });
  maker.join();
  ExpectText(text, "survivor");
  SysFreeString(text);
}

std::string Quote(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  const int argc = static_cast<int>(argv.size());
  std::string line(QuoteCommandLine(argc, argv.data(), nullptr, 0), '\0');
  EXPECT_EQ(QuoteCommandLine(argc, argv.data(), line.data(), line.size()), line.size());
  return line;
}

TEST(QuoteCommandLine, QuotesWhereWindowsParsingNeedsIt) {
  struct Case {
    std::vector<std::string> argv;
    std::string line;
  };
  const Case cases[] = {
      {{}, ""},
      {{"telgen"}, "telgen"},
      {{"/opt/my tools/telgen", "a"}, R"("/opt/my tools/telgen" a)"},
      {{""}, R"("")"},
      {{"tab\there"}, "\"tab\there\""},
      {{"odd\"name"}, "oddname"},  // a program name cannot hold a quote
      {{"p", "one", "two words"}, R"(p one "two words")"},
      {{"p", ""}, R"(p "")"},
      {{"p", "a\tb"}, "p \"a\tb\""},
      {{"p", "say \"hi\""}, R"(p "say \"hi\"")"},
      {{"p", "x\"y"}, R"(p "x\"y")"},
      {{"p", R"(C:\dir\file)"}, R"(p C:\dir\file)"},
      {{"p", R"(\\server\share\)"}, R"(p \\server\share\)"},
      {{"p", R"(C:\my dir\)"}, R"(p "C:\my dir\\")"},
      {{"p", R"(a\"b)"}, R"(p "a\\\"b")"},
      {{"p", R"(a\\"b)"}, R"(p "a\\\\\"b")"},
      {{"p", R"(\)"}, R"(p \)"},
      {{"p", "\""}, R"(p "\"")"},
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.argv), c.line);
}

// The Windows rules for reading a command line back into arguments, written
// from their description: the program name ends at its closing quote or at
// white space; then 2n backslashes before a quote give n and the quote opens
// or closes, 2n+1 give n and a literal quote, other backslashes are literal.
std::vector<std::string> ParseWindowsCommandLine(const std::string& line) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  const std::size_t n = line.size();
  if (n == 0) return arguments;
  std::string name;
  if (line[0] == '"') {
    for (i = 1; i < n && line[i] != '"'; ++i) name += line[i];
    if (i < n) ++i;
  } else {
    for (; i < n && line[i] != ' ' && line[i] != '\t'; ++i) name += line[i];
  }
  arguments.push_back(name);
  for (;;) {
    while (i < n && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == n) break;
    std::string argument;
    bool quoted = false;
    while (i < n && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      std::size_t backslashes = 0;
      while (i + backslashes < n && line[i + backslashes] == '\\') ++backslashes;
      if (i + backslashes < n && line[i + backslashes] == '"') {
        argument.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          argument += '"';
        } else {
          quoted = !quoted;
        }
        i += backslashes + 1;
      } else if (backslashes > 0) {
        argument.append(backslashes, '\\');
        i += backslashes;
      } else {
        argument += line[i++];
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

TEST(QuoteCommandLine, WindowsParsingGivesTheArgumentsBack) {
  const std::vector<std::string> tricky = {
      "plain",
      "",
      "a b",
      "tab\there",
      "new\nline",
      "quote\"inside",
      "\\\"",
      "trailing\\",
      "trail space\\",
      "\\\\server\\share",
      "back\\\\\"quote",
      "\"",
      "\\",
      "\\\\",
      " lead",
      "two  blanks",
      "\"\"",
      "end\\\\",
      "mixed \\\" and \\\\\" too\\\\",
  };
  for (const char* program : {"telgen", "/opt/my tools/telgen", "", "line\nbreak"}) {
    for (const std::string& argument : tricky) {
      const std::vector<std::string> argv = {program, argument, "after"};
      const std::string line = Quote(argv);
      EXPECT_EQ(ParseWindowsCommandLine(line), argv) << line;
    }
  }
  std::vector<std::string> all = {"p"};
  all.insert(all.end(), tricky.begin(), tricky.end());
  EXPECT_EQ(ParseWindowsCommandLine(Quote(all)), all);
}

TEST(QuoteCommandLine, WritesNoFurtherThanItsCapacityAndReportsTheWholeLength) {
  const char* argv[] = {"prog", "two words"};
  char line[8];
  std::memset(line, '#', sizeof line);
  EXPECT_EQ(QuoteCommandLine(2, argv, line, 5), std::strlen(R"(prog "two words")"));
  EXPECT_EQ(std::string(line, sizeof line), "prog ###");
}

TEST(GetCommandLineA, QuotesTheArgumentsTheProcessWasStartedWith) {
  const telgen::testing::ProgramCall call = telgen::testing::CallProgram(
      TELGEN_POSIX_PROBE,
      {"my probe", "plain", "two words", "", "say \"hi\"", "end\\", "C:\\my dir\\"});
  const testing::Spawned probe = testing::Spawn(call.argv, call.path.c_str());
  ASSERT_GT(probe.pid, 0);
  ::close(probe.input);
  const std::string line = testing::ReadUpTo(probe.output, 1 << 16);
  ::close(probe.output);
  EXPECT_EQ(testing::Wait(probe.pid), 7);  // its ExitProcess status
  EXPECT_EQ(line, R"("my probe" plain "two words" "" "say \"hi\"" end\ "C:\my dir\\")");
}

// Longer than the first buffer the arguments are read into.
TEST(GetCommandLineA, HoldsACommandLineOfAnyLength) {
  const std::string longest(20000, 'a');
  const telgen::testing::ProgramCall call =
      telgen::testing::CallProgram(TELGEN_POSIX_PROBE, {"probe", longest, "b c"});
  const testing::Spawned probe = testing::Spawn(call.argv, call.path.c_str());
  ASSERT_GT(probe.pid, 0);
  ::close(probe.input);
  const std::string line = testing::ReadUpTo(probe.output, 1 << 16);
  ::close(probe.output);
  EXPECT_EQ(testing::Wait(probe.pid), 7);
  EXPECT_TRUE(line == "probe " + longest + " \"b c\"") << line.size() << " bytes";
}

TEST(ProcessServices, AnswerAsAProgramWithoutAWindowIsAnswered) {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
  ASSERT_TRUE(GetVersionExA(&version));
  EXPECT_EQ(version.dwPlatformId, 2u);  // the NT family
  EXPECT_GE(version.dwMajorVersion, 5u);
  version.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExA(&version));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  STARTUPINFOA startup{};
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
  if (system.dwNumberOfProcessors < 64) {
    EXPECT_EQ(static_cast<DWORD>(__builtin_popcountll(system.dwActiveProcessorMask)),
              system.dwNumberOfProcessors);
  }

  HKEY key = reinterpret_cast<HKEY>(std::uintptr_t{1});
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System", 0, KEY_READ, &key),
            static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(key, nullptr);
  EXPECT_NE(RegCloseKey(key), static_cast<LSTATUS>(ERROR_SUCCESS));

  EXPECT_EQ(OleInitialize(nullptr), S_OK);
  EXPECT_EQ(OleInitialize(nullptr), S_FALSE);  // already initialised on this thread
  OleUninitialize();
  OleUninitialize();
  EXPECT_EQ(OleInitialize(nullptr), S_OK);
  OleUninitialize();
}

TEST(GetEnvironmentStringsA, HoldsTheEnvironmentAsZeroEndedStringsAndOneMoreZero) {
  const char* block = GetEnvironmentStringsA();
  ASSERT_NE(block, nullptr);
  std::vector<std::string> strings;
  for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
    strings.emplace_back(entry);
  }
  std::vector<std::string> expected;
  for (char** entry = environ; *entry != nullptr; ++entry) expected.emplace_back(*entry);
  EXPECT_EQ(strings, expected);
  EXPECT_EQ(GetEnvironmentStringsA(), block);
}

}  // namespace
}  // namespace win32::posix
