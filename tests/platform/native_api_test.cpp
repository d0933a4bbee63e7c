// The native service table, whichever the build has: the same cases run over
// POSIX on Linux and over the real API under Windows (or Wine), so the two
// builds are held to the same answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/win32.h"

namespace win32 {
namespace {

namespace fs = std::filesystem;

const Win32Api& Native() {
  return NativeApi();
}

class NativeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("telgen-native-" + std::to_string(random()));
    fs::create_directory(dir_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  void MakeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  // Opens with a last error that no answer leaves, so that a call that sets
  // none shows.
  HANDLE Open(const std::string& name, DWORD access, DWORD share, DWORD disposition) const {
    Native().SetLastError(0x7777);
    return Native().CreateFileA(Path(name).c_str(), access, share, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  fs::path dir_;
};

TEST_F(NativeFiles, EachDispositionOpensOrRefusesAndReportsAnExistingFile) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;
    std::uintmax_t sizeAfter;  // of a three-byte file, or of none
  };
  for (const Case c : {
           Case{OPEN_ALWAYS, false, true, ERROR_SUCCESS, 0},
           Case{OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 3},
           Case{CREATE_ALWAYS, false, true, ERROR_SUCCESS, 0},
           Case{CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, 0},
           Case{CREATE_NEW, false, true, ERROR_SUCCESS, 0},
           Case{CREATE_NEW, true, false, ERROR_FILE_EXISTS, 3},
           Case{OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0},
           Case{OPEN_EXISTING, true, true, ERROR_SUCCESS, 3},
           Case{TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, 0},
           Case{TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, 0},
       }) {
    SCOPED_TRACE(testing::Message() << "disposition " << c.disposition << " exists " << c.exists);
    fs::remove(dir_ / "f");
    if (c.exists) MakeFile("f", "abc");
    const HANDLE h = Open("f", GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(Native().GetLastError(), c.error);
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(Native().CloseHandle(h));
    }
    if (c.exists || c.opens) {
      EXPECT_EQ(fs::file_size(dir_ / "f"), c.sizeAfter);
    }
  }
}

TEST_F(NativeFiles, RefusesWhatIsNoFileToWriteWithTheErrorWindowsGives) {
  fs::create_directory(dir_ / "d");
  MakeFile("f", "abc");
  struct Case {
    const char* name;
    DWORD disposition;
    DWORD error;
  };
  for (const Case c : {
           Case{"d", OPEN_ALWAYS, ERROR_ACCESS_DENIED},
           Case{"d", CREATE_ALWAYS, ERROR_ACCESS_DENIED},
           Case{"d", OPEN_EXISTING, ERROR_ACCESS_DENIED},
           Case{"d", CREATE_NEW, ERROR_FILE_EXISTS},
           Case{"missing/f", OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
           Case{"missing/f", CREATE_NEW, ERROR_PATH_NOT_FOUND},
           Case{"missing/f", OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
           Case{"f/g", OPEN_ALWAYS, ERROR_PATH_NOT_FOUND},
           Case{"f", 0, ERROR_INVALID_PARAMETER},
           Case{"f", TRUNCATE_EXISTING + 1, ERROR_INVALID_PARAMETER},
           Case{"a*b", OPEN_ALWAYS, ERROR_INVALID_NAME},
           Case{"a?b", OPEN_ALWAYS, ERROR_INVALID_NAME},
           Case{"a<b", OPEN_ALWAYS, ERROR_INVALID_NAME},
           Case{"a>b", OPEN_ALWAYS, ERROR_INVALID_NAME},
           Case{"a|b", OPEN_ALWAYS, ERROR_INVALID_NAME},
           Case{"a\"b", OPEN_ALWAYS, ERROR_INVALID_NAME},
           Case{"a\x01"
                "b",
                OPEN_ALWAYS, ERROR_INVALID_NAME},
       }) {
    SCOPED_TRACE(testing::Message() << c.name << " disposition " << c.disposition);
    const HANDLE h = Open(c.name, GENERIC_WRITE, 0, c.disposition);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Native().GetLastError(), c.error);
    if (h != INVALID_HANDLE_VALUE) Native().CloseHandle(h);
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "d"));
  EXPECT_EQ(fs::file_size(dir_ / "f"), 3u);

  Native().SetLastError(0);
  EXPECT_EQ(Native().CreateFileA("", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(Native().GetLastError(), ERROR_PATH_NOT_FOUND);
}

// A second opening is refused when it asks for an access that the open handle
// does not share, or does not share an access that the open handle has.
TEST_F(NativeFiles, ASecondOpeningFollowsTheShareModesOfBoth) {
  constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE;
  constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
  struct Case {
    DWORD access1, share1, access2, share2;
    bool opens;
  };
  for (const Case c : {
           Case{W, 0, W, 0, false},
           Case{W, 0, R, SR | SW, false},
           Case{R, SR | SW, W, 0, false},
           Case{R, SR | SW, R, 0, false},
           Case{W, SR, R, SR | SW, true},
           Case{W, SR, W, SR | SW, false},
           Case{W, SR | SW, W, SR | SW, true},
           Case{W, SW, W, SW, true},
           Case{R, SR, R, SR, true},
           Case{R, SR, W, SR | SW, false},
           Case{W, SR | SW, R, SR, false},
           Case{R | W, SR | SW, R, SR | SW, true},
       }) {
    SCOPED_TRACE(testing::Message()
                 << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2);
    const HANDLE first = Open("f", c.access1, c.share1, OPEN_ALWAYS);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    const HANDLE second = Open("f", c.access2, c.share2, OPEN_ALWAYS);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.opens);
    EXPECT_EQ(Native().GetLastError(), c.opens ? ERROR_ALREADY_EXISTS : ERROR_SHARING_VIOLATION);
    if (second != INVALID_HANDLE_VALUE) Native().CloseHandle(second);
    Native().CloseHandle(first);
  }
}

TEST_F(NativeFiles, TheFileIsFreeAgainOnceItsHandleIsClosed) {
  const HANDLE first = Open("f", GENERIC_WRITE, 0, OPEN_ALWAYS);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Open("f", GENERIC_WRITE, 0, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Native().CloseHandle(first));
  const HANDLE again = Open("f", GENERIC_WRITE, 0, OPEN_ALWAYS);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Native().GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(Native().CloseHandle(again));
}

TEST_F(NativeFiles, WritesSeeksAndCutsAsOutputModeNeedsIt) {
  MakeFile("f", "0123456789");
  const HANDLE h = Open("f", GENERIC_WRITE, 0, OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Native().GetFileType(h), FILE_TYPE_DISK);

  LONG high = 0;
  EXPECT_EQ(Native().SetFilePointer(h, 0, &high, FILE_END), 10u);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(Native().SetFilePointer(h, 0, &high, FILE_BEGIN), 0u);
  EXPECT_TRUE(Native().SetEndOfFile(h));
  DWORD written = 99;
  EXPECT_TRUE(Native().WriteFile(h, "ab\r\n", 4, &written, nullptr));
  EXPECT_EQ(written, 4u);
  EXPECT_TRUE(Native().WriteFile(h, "", 0, &written, nullptr));
  EXPECT_EQ(written, 0u);

  // A position past the end, then a cut there, makes the file longer.
  EXPECT_EQ(Native().SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  EXPECT_TRUE(Native().SetEndOfFile(h));

  // A 64-bit position is split across the two halves.
  high = 1;
  EXPECT_EQ(Native().SetFilePointer(h, 0, &high, FILE_BEGIN), 0u);
  EXPECT_EQ(high, 1);

  Native().SetLastError(0);
  EXPECT_EQ(Native().SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(Native().GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(Native().SetFilePointer(h, 0, nullptr, FILE_END + 1), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(Native().GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(Native().CloseHandle(h));

  std::ifstream in(dir_ / "f", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, std::string("ab\r\n\0\0", 6));
}

// Without the high word the distance is a signed 32-bit value, and the new
// position must fit an unsigned one.
TEST_F(NativeFiles, WithoutAHighWordTheDistanceIsASigned32BitMove) {
  MakeFile("f", "0123456789");
  const HANDLE h = Open("f", GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const LONG kMostNegative = -0x7FFFFFFF - 1;  // the bits 0x80000000
  const auto position = [&] {
    LONG high = 0;
    const DWORD low = Native().SetFilePointer(h, 0, &high, FILE_CURRENT);
    return std::uint64_t{static_cast<DWORD>(high)} << 32 | low;
  };
  EXPECT_EQ(Native().SetFilePointer(h, 0x7FFFFFFF, nullptr, FILE_BEGIN), 0x7FFFFFFFu);
  EXPECT_EQ(Native().SetFilePointer(h, 1, nullptr, FILE_CURRENT), 0x80000000u);
  Native().SetLastError(0);
  EXPECT_EQ(Native().SetFilePointer(h, kMostNegative, nullptr, FILE_BEGIN),
            INVALID_SET_FILE_POINTER);
  EXPECT_EQ(Native().GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(position(), 0x80000000u);
  EXPECT_EQ(Native().SetFilePointer(h, kMostNegative, nullptr, FILE_CURRENT), 0u);
  EXPECT_EQ(Native().SetFilePointer(h, 0x7FFFFFFF, nullptr, FILE_BEGIN), 0x7FFFFFFFu);
  EXPECT_EQ(Native().SetFilePointer(h, 0x7FFFFFFF, nullptr, FILE_CURRENT), 0xFFFFFFFEu);
  EXPECT_EQ(position(), 0xFFFFFFFEu);
  EXPECT_TRUE(Native().CloseHandle(h));
}

TEST_F(NativeFiles, AHandleRefusesTheAccessItWasNotOpenedFor) {
  MakeFile("f", "abc");
  char buffer[4] = {};
  DWORD count = 99;

  const HANDLE reader = Open("f", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  Native().SetLastError(0);
  EXPECT_FALSE(Native().WriteFile(reader, "x", 1, &count, nullptr));
  EXPECT_EQ(Native().GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(count, 0u);
  EXPECT_TRUE(Native().ReadFile(reader, buffer, 4, &count, nullptr));
  EXPECT_EQ(count, 3u);
  EXPECT_TRUE(Native().ReadFile(reader, buffer, 4, &count, nullptr));  // at the end
  EXPECT_EQ(count, 0u);
  // Only the code differs: Windows refuses the access, Wine the handle.
  EXPECT_FALSE(Native().SetEndOfFile(reader));
  EXPECT_TRUE(Native().CloseHandle(reader));

  const HANDLE writer = Open("f", GENERIC_WRITE, 0, OPEN_EXISTING);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  Native().SetLastError(0);
  EXPECT_FALSE(Native().ReadFile(writer, buffer, 4, &count, nullptr));
  EXPECT_EQ(Native().GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(Native().CloseHandle(writer));
  EXPECT_EQ(fs::file_size(dir_ / "f"), 3u);
}

TEST_F(NativeFiles, AClosedHandleIsInvalidForEveryService) {
  const HANDLE h = Open("f", GENERIC_WRITE, 0, OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(Native().CloseHandle(h));
  for (const auto& call : {
           +[](HANDLE x) { return Native().CloseHandle(x) == FALSE; },
           +[](HANDLE x) {
             DWORD n = 0;
             return Native().WriteFile(x, "x", 1, &n, nullptr) == FALSE;
           },
           +[](HANDLE x) { return Native().GetFileType(x) == FILE_TYPE_UNKNOWN; },
           +[](HANDLE x) {
             return Native().SetFilePointer(x, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER;
           },
           +[](HANDLE x) { return Native().SetEndOfFile(x) == FALSE; },
       }) {
    Native().SetLastError(0);
    EXPECT_TRUE(call(h));
    EXPECT_EQ(Native().GetLastError(), ERROR_INVALID_HANDLE);
  }
  DWORD count = 0;
  Native().SetLastError(0);
  EXPECT_FALSE(Native().WriteFile(INVALID_HANDLE_VALUE, "x", 1, &count, nullptr));
  EXPECT_EQ(Native().GetLastError(), ERROR_INVALID_HANDLE);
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

TEST(NativeErrors, TheErrorModeAndLastErrorReadBackWhatWasSet) {
  const UINT before = Native().SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(Native().SetErrorMode(before), SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  for (const DWORD code : {ERROR_SUCCESS, ERROR_ALREADY_EXISTS, DWORD{0xFFFFFFFF}}) {
    Native().SetLastError(code);
    EXPECT_EQ(Native().GetLastError(), code);
  }
}

}  // namespace
}  // namespace win32
