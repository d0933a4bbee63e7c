// The native service table, whichever the build has, beyond the files (whose
// contract is file_services_test): the same cases run over POSIX on Linux and
// over the real API under Windows (or Wine), so the two builds are held to the
// same answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/readable.h"
#include "platform/win32.h"
#include "support/guarded_pages.h"

namespace win32 {
namespace {

const Win32Api& Native() {
  return NativeApi();
}

TEST(NativeThreadStorage, ASlotIsCheckedOnlyAgainstTheRangeOfIndexes) {
  const DWORD slot = Native().TlsAlloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  Native().SetLastError(0x7777);
  EXPECT_EQ(Native().TlsGetValue(slot), nullptr);
  EXPECT_EQ(Native().GetLastError(), ERROR_SUCCESS);  // a stored null, not a failure
  int value = 0;
  EXPECT_TRUE(Native().TlsSetValue(slot, &value));
  EXPECT_EQ(Native().TlsGetValue(slot), &value);
  EXPECT_TRUE(Native().TlsFree(slot));

  Native().SetLastError(0);
  EXPECT_FALSE(Native().TlsFree(slot));
  EXPECT_EQ(Native().GetLastError(), ERROR_INVALID_PARAMETER);
  // A freed slot inside the range still answers, with the null it was left.
  Native().SetLastError(0x7777);
  EXPECT_EQ(Native().TlsGetValue(slot), nullptr);
  EXPECT_EQ(Native().GetLastError(), ERROR_SUCCESS);

  for (const DWORD index : {DWORD{1088}, DWORD{5000}, TLS_OUT_OF_INDEXES}) {
    Native().SetLastError(0);
    EXPECT_EQ(Native().TlsGetValue(index), nullptr) << index;
    EXPECT_EQ(Native().GetLastError(), ERROR_INVALID_PARAMETER) << index;
    EXPECT_FALSE(Native().TlsSetValue(index, &value)) << index;
    EXPECT_FALSE(Native().TlsFree(index)) << index;
  }
}

TEST(NativeProcess, AnswersTheQueriesOfStartUp) {
  Native().SetLastError(0);
  EXPECT_EQ(Native().GetModuleHandleA("no-such-module.dll"), nullptr);
  EXPECT_EQ(Native().GetLastError(), 126u);  // ERROR_MOD_NOT_FOUND
  EXPECT_NE(Native().GetModuleHandleA(nullptr), nullptr);

  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(Native().GetVersionExA(&version));
  EXPECT_EQ(Native().GetLastError(), 122u);  // ERROR_INSUFFICIENT_BUFFER
  version.dwOSVersionInfoSize = sizeof version;
  EXPECT_TRUE(Native().GetVersionExA(&version));
  EXPECT_EQ(version.dwPlatformId, 2u);  // the NT family
  EXPECT_GE(version.dwMajorVersion, 5u);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  Native().GetStartupInfoA(&startup);
  EXPECT_EQ(startup.cb, sizeof startup);

  const char* line = Native().GetCommandLineA();
  ASSERT_NE(line, nullptr);
  EXPECT_NE(std::string(line).find("native_api_test"), std::string::npos) << line;

  // Zero-terminated strings, the block ended by an empty one.
  const char* block = Native().GetEnvironmentStringsA();
  ASSERT_NE(block, nullptr);
  std::size_t strings = 0;
  while (*block != '\0') {
    block += std::string(block).size() + 1;
    ++strings;
  }
  EXPECT_GT(strings, 0u);

  SYSTEM_INFO system{};
  Native().GetSystemInfo(&system);
  EXPECT_GT(system.dwPageSize, 0u);
  EXPECT_GT(system.dwNumberOfProcessors, 0u);
}

TEST(NativeOle, InitialisationNestsAndTextsKeepTheirLength) {
  EXPECT_EQ(Native().OleInitialize(nullptr), S_OK);
  EXPECT_EQ(Native().OleInitialize(nullptr), 1);  // S_FALSE: already initialised
  Native().OleUninitialize();
  Native().OleUninitialize();

  for (const UINT length : {0u, 1u, 5u, 4096u}) {
    const std::string bytes(length, 'x');
    const BSTR text = Native().SysAllocStringByteLen(bytes.c_str(), length);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringByteLen(text), length);
    const auto* chars = reinterpret_cast<const char*>(text);
    EXPECT_EQ(std::string(chars, length), bytes);
    EXPECT_EQ(chars[length], '\0');
    EXPECT_EQ(chars[length + 1], '\0');
    Native().SysFreeString(text);
  }
  Native().SysFreeString(nullptr);
}

// A text grows and shrinks keeping its bytes, its length ahead and two zero
// bytes behind, whether its block had room or it moved.
TEST(NativeOle, AResizedTextKeepsItsBytes) {
  BSTR text = nullptr;
  ASSERT_TRUE(Native().ResizeText(&text, 3));
  std::memcpy(text, "abc", 3);
  std::string expected = "abc";
  for (const UINT length : {4u, 14u, 15u, 40u, 200u, 300u, 5000u, 7u, 0u, 9u}) {
    SCOPED_TRACE(length);
    ASSERT_TRUE(Native().ResizeText(&text, length));
    ASSERT_NE(text, nullptr);
    expected.resize(std::min<std::size_t>(expected.size(), length));
    auto* chars = reinterpret_cast<char*>(text);
    EXPECT_EQ(SysStringByteLen(text), length);
    EXPECT_EQ(std::string(chars, expected.size()), expected);
    EXPECT_EQ(chars[length], '\0');
    EXPECT_EQ(chars[length + 1], '\0');
    while (expected.size() < length) expected += static_cast<char>('d' + expected.size() % 20);
    std::memcpy(chars, expected.data(), length);
  }
  Native().SysFreeString(text);
}

// A text that moves gives its old block back: moved to a long length and
// back to a short one again and again, it would run out of a 32-bit address
// space (4 GiB) within these rounds if the long blocks stayed. A move that
// cannot be made answers FALSE and leaves the text as it was.
TEST(NativeOle, AMovedTextFreesItsOldBlockAndAFailedMoveLeavesItAsItWas) {
  constexpr UINT kLong = 64u << 20;
  BSTR text = Native().SysAllocStringByteLen("abc", 3);
  ASSERT_NE(text, nullptr);
  for (int round = 0; round < 70; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(Native().ResizeText(&text, kLong));
    ASSERT_TRUE(Native().ResizeText(&text, 3));
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), 3), "abc");
  if (sizeof(void*) == 4) {
    const BSTR before = text;
    EXPECT_FALSE(Native().ResizeText(&text, 0x7FFFFFF0u));
    EXPECT_EQ(text, before);
    EXPECT_EQ(SysStringByteLen(text), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), 4), std::string("abc", 4));
  }
  Native().SysFreeString(text);
}

// A key that does not exist opens as none: the result is null, not what it
// held before.
TEST(NativeRegistry, AKeyThatDoesNotExistOpensAsNull) {
  HKEY key = reinterpret_cast<HKEY>(std::uintptr_t{1});
  EXPECT_NE(Native().RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\telgen-no-such-key\\none", 0,
                                   KEY_READ, &key),
            static_cast<LSTATUS>(ERROR_SUCCESS));
  EXPECT_EQ(key, nullptr);
}

// How far from `from` the first byte lies that cannot be read, looked for a
// page at a time up to `most` bytes away; 0 when none is found.
std::size_t UnreadableDistance(const void* from, std::size_t most) {
  constexpr std::size_t kStep = 4096;  // no page is smaller
  const auto start = reinterpret_cast<std::uintptr_t>(from);
  for (std::uintptr_t at = (start / kStep + 1) * kStep; at - start < most; at += kStep) {
    if (!host::BytesReadable(reinterpret_cast<const void*>(at), 1)) return at - start;
  }
  return 0;
}

// A text grown past the memory that follows it reads no more of it than its
// own bytes: growing a 3-byte text to reach an unreadable byte beyond it ends
// no process. The new length is long enough that its block is mapped apart
// rather than carved from the heap that holds the text, so that the byte is
// still unreadable when the text moves.
TEST(NativeOle, AGrowingTextReadsOnlyItsOwnBytes) {
  constexpr std::size_t kFar = std::size_t{64} << 20;
  BSTR text = Native().SysAllocStringByteLen("abc", 3);
  ASSERT_NE(text, nullptr);
  if (UnreadableDistance(text, kFar) == 0) {
    Native().SysFreeString(text);
    GTEST_SKIP() << "all of 64 MiB past the text can be read";
  }
  ASSERT_TRUE(Native().ResizeText(&text, static_cast<UINT>(kFar + 1)));
  EXPECT_EQ(SysStringByteLen(text), kFar + 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), 3), "abc");
  Native().SysFreeString(text);
}

// A page that faults once when first touched, as a guard page does, is not
// readable; the page before it is.
TEST(BytesReadable, AGuardPageIsNotReadable) {
#if defined(_WIN32)
  telgen::testing::GuardedPages pages(2);
  ASSERT_TRUE(pages.ok());
  ASSERT_TRUE(pages.Protect(1, telgen::testing::PageAccess::Guard));
  const std::size_t page = pages.PageSize();
  EXPECT_TRUE(host::BytesReadable(pages.Page(0), page));
  EXPECT_FALSE(host::BytesReadable(pages.Page(0), page + 1));
  EXPECT_FALSE(host::BytesReadable(pages.Page(1), 1));
#else
  GTEST_SKIP() << "guard pages are Windows'";
#endif
}

TEST(NativeErrors, TheErrorModeAndLastErrorReadBackWhatWasSet) {
  const UINT before = Native().SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(Native().SetErrorMode(before), SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  for (const DWORD code : {ERROR_SUCCESS, ERROR_ALREADY_EXISTS, DWORD{0xFFFFFFFF}}) {
    Native().SetLastError(code);
    EXPECT_EQ(Native().GetLastError(), code);
  }
}

// A decorator installed over the table forwards to NativeApi(): that must stay
// the platform's own table, or the decorator would call itself.
TEST(InstallApi, PutsATableInForceAndLeavesTheNativeOneAsItIs) {
  Win32Api decorated = NativeApi();
  decorated.GetLastError = [] { return DWORD{0x5151}; };
  const Win32Api& previous = InstallApi(decorated);
  EXPECT_EQ(&previous, &NativeApi());
  EXPECT_EQ(&Api(), &decorated);
  EXPECT_NE(&NativeApi(), &decorated);
  EXPECT_EQ(Api().GetLastError(), 0x5151u);
  Native().SetLastError(ERROR_ALREADY_EXISTS);
  EXPECT_EQ(NativeApi().GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(&InstallApi(previous), &decorated);
  EXPECT_EQ(&Api(), &NativeApi());
}

}  // namespace
}  // namespace win32
