// What only the memory store has: its place in the table, a disk that fills
// up, the limits that keep a wild seek from allocating, and the helpers.
#include "testing/memory_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/open.h"
#include "support/program.h"
#include "testing/fault_injector.h"

namespace telgen::testing {
namespace {

using namespace win32;

using telgen::testing::kFirstName;
using telgen::testing::Open;

struct Write {
  BOOL ok;
  DWORD written;
  DWORD error;
};

Write WriteBytes(HANDLE h, std::string_view bytes) {
  // Cleared first, so that the error returned belongs to this write and not to an earlier call.
  Api().SetLastError(ERROR_SUCCESS);
  // A value no write here can produce, so a count of 0 after a failure shows that the service set
  // it.
  DWORD written = 0xFFFF;
  const BOOL ok =
      Api().WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  return {ok, written, Api().GetLastError()};
}

TEST(MemoryStore, TakesOverTheFileServicesOnlyAndPutsThePreviousTableBack) {
  const Win32Api* before = &Api();
  {
    MemoryStore files;
    const Win32Api& api = Api();
    EXPECT_EQ(&api, &files.api());
    // Every service but the files' is the previous table's own.
    EXPECT_EQ(api.SetLastError, before->SetLastError);
    EXPECT_EQ(api.GetLastError, before->GetLastError);
    EXPECT_EQ(api.TlsAlloc, before->TlsAlloc);
    EXPECT_EQ(api.GlobalAlloc, before->GlobalAlloc);
    EXPECT_EQ(api.SysAllocStringByteLen, before->SysAllocStringByteLen);
    EXPECT_EQ(api.SysFreeString, before->SysFreeString);
    EXPECT_EQ(api.ExitProcess, before->ExitProcess);

    // The process id keeps the name apart from files of other runs, which would upset the check
    // that no such file is on the disk.
    const std::string name = "memory-only-" + std::to_string(::getpid()) + ".txt";
    HANDLE h = Open(name.c_str(), GENERIC_WRITE, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteBytes(h, "bytes").ok);
    EXPECT_EQ(files.OpenHandles(), 1u);
    EXPECT_TRUE(api.CloseHandle(h));
    EXPECT_EQ(files.OpenHandles(), 0u);
    EXPECT_EQ(files.Contents(name), "bytes");
    EXPECT_FALSE(std::filesystem::exists(name));  // nothing reached the disk
  }
  EXPECT_EQ(&Api(), before);
}

TEST(MemoryStore, AFullDiskWritesWhatFitsAndFreesWhatIsCut) {
  MemoryStore files;
  ASSERT_TRUE(files.AddFile("other.txt", "abcd"));
  // The limit covers all files together: other.txt holds 4 of the 10 bytes, which leaves 6 for the
  // file under test.
  files.SetCapacity(10);
  HANDLE h = Open(kFirstName, GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);

  const Write fits = WriteBytes(h, "1234");
  EXPECT_TRUE(fits.ok);
  // With 8 bytes in use only "56" fits. The call reports failure and yet has written 2 bytes, so
  // the count matters even then.
  const Write part = WriteBytes(h, "5678");
  EXPECT_FALSE(part.ok);
  EXPECT_EQ(part.written, 2u);
  EXPECT_EQ(part.error, ERROR_DISK_FULL);
  const Write none = WriteBytes(h, "9");
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.written, 0u);
  EXPECT_EQ(files.Contents(kFirstName), "123456");
  EXPECT_EQ(files.UsedBytes(), 10u);

  // Over bytes already held a full disk still writes.
  EXPECT_EQ(Api().SetFilePointer(h, 0, nullptr, FILE_BEGIN), 0u);
  // Replaces the first two bytes and takes no room; the file now reads "AB3456".
  EXPECT_TRUE(WriteBytes(h, "AB").ok);
  // Growing by SetEndOfFile needs room as a write does; cutting makes room.
  EXPECT_EQ(Api().SetFilePointer(h, 8, nullptr, FILE_BEGIN), 8u);
  // Growing from 6 to 8 bytes would need 2 more, and all 10 are in use.
  EXPECT_FALSE(Api().SetEndOfFile(h));
  EXPECT_EQ(Api().GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(Api().SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);
  EXPECT_TRUE(Api().SetEndOfFile(h));
  // Cutting the file from 6 bytes to 3 brings the use from 10 down to 7.
  EXPECT_EQ(files.UsedBytes(), 7u);
  // The position is still 3, where the file was cut, so the text lands behind "AB3" and fills the
  // disk again.
  EXPECT_TRUE(WriteBytes(h, "xyz").ok);
  EXPECT_TRUE(Api().CloseHandle(h));
  EXPECT_EQ(files.Contents(kFirstName), "AB3xyz");

  // CREATE_ALWAYS empties a file, and so gives its room back.
  h = Open("other.txt", GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The 4 bytes of other.txt are given back at the open, before anything is written: 10 - 4 = 6.
  EXPECT_EQ(files.UsedBytes(), 6u);
  EXPECT_TRUE(WriteBytes(h, "four").ok);
  EXPECT_TRUE(Api().CloseHandle(h));
}

// A file deleted while handles hold it loses its name at once; its bytes
// stay in use, for the handles to write and read, until the last one closes.
TEST(MemoryStore, ADeletedFileThatIsHeldKeepsItsRoomUntilTheLastHandleCloses) {
  MemoryStore files;
  files.SetCapacity(10);
  ASSERT_TRUE(files.AddFile("held.txt", "held"));
  ASSERT_TRUE(files.AddFile("other.txt", "ab"));
  // Sharing all three kinds of access lets the second open and the delete succeed while the first
  // handle is open.
  constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const auto open = [&](const char* name) {
    return Api().CreateFileA(name, GENERIC_READ | GENERIC_WRITE, kAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const HANDLE first = open("held.txt");
  const HANDLE second = open("held.txt");
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Api().DeleteFileA("held.txt"));
  EXPECT_FALSE(files.Exists("held.txt"));
  // The name is gone, but "held" and "ab" still count: 4 + 2.
  EXPECT_EQ(files.UsedBytes(), 6u);
  EXPECT_EQ(Api().SetFilePointer(first, 0, nullptr, FILE_END), 4u);
  EXPECT_TRUE(WriteBytes(first, "++").ok);
  char bytes[8] = {};
  DWORD read = 0;
  // Each handle has its own position: this one is still at 0 and reads all six bytes, including
  // the two appended through the first.
  EXPECT_TRUE(Api().ReadFile(second, bytes, sizeof bytes, &read, nullptr));
  EXPECT_EQ(std::string(bytes, read), "held++");
  EXPECT_EQ(files.UsedBytes(), 8u);
  EXPECT_TRUE(Api().CloseHandle(first));
  EXPECT_EQ(files.UsedBytes(), 8u);  // the second handle still holds them
  // A new file of the same name is another file.
  const HANDLE again = Open("held.txt", GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(again, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Api().CloseHandle(again));
  EXPECT_EQ(files.Contents("held.txt"), "");
  EXPECT_TRUE(Api().CloseHandle(second));
  // The last close frees the 6 bytes of "held++", and only "ab" is left.
  EXPECT_EQ(files.UsedBytes(), 2u);
  EXPECT_EQ(files.OpenHandles(), 0u);
}

TEST(MemoryStore, ASeekFarOutCannotAskForGigabytes) {
  MemoryStore files;
  HANDLE h = Open("far.txt", GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // This is the upper half of the 64-bit distance on the way in and of the new position on the way
  // out, so 4 GiB comes back as low half 0 and high half 1.
  LONG high = 1;  // 4 GiB out
  EXPECT_EQ(Api().SetFilePointer(h, 0, &high, FILE_BEGIN), 0u);
  EXPECT_EQ(high, 1);
  // The seek succeeded and took no room; it is the write that would have to fill the gap, and it
  // is refused with nothing allocated.
  const Write w = WriteBytes(h, "x");
  EXPECT_FALSE(w.ok);
  EXPECT_EQ(w.error, ERROR_DISK_FULL);
  EXPECT_FALSE(Api().SetEndOfFile(h));
  EXPECT_EQ(Api().GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(files.UsedBytes(), 0u);

  high = 0x7FFFFFFF;  // a sum that overflows is refused, not wrapped
  // The halves 0x7FFFFFFF and -1 join to 2^63 - 1, and adding that to the current 4 GiB exceeds a
  // signed 64-bit position.
  EXPECT_EQ(Api().SetFilePointer(h, -1, &high, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(Api().GetLastError(), ERROR_INVALID_PARAMETER);
  // Without a high half the position must fit 31 bits; the refusal moves nothing.
  EXPECT_EQ(Api().SetFilePointer(h, 0, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(Api().GetLastError(), ERROR_INVALID_PARAMETER);
  // A move by 0 with a high half just reads the position: still 4 GiB, so neither refusal moved
  // it.
  high = 0;
  EXPECT_EQ(Api().SetFilePointer(h, 0, &high, FILE_CURRENT), 0u);
  EXPECT_EQ(high, 1);
  EXPECT_TRUE(Api().CloseHandle(h));
}

TEST(MemoryStore, AClosedHandleStaysInvalidWhateverIsOpenedLater) {
  MemoryStore files;
  HANDLE first = Open("a.txt", GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(Api().CloseHandle(first));
  HANDLE second = Open("b.txt", GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_NE(second, INVALID_HANDLE_VALUE);
  // If the value were handed out again, the stray write below would land in b.txt, which must stay
  // empty.
  EXPECT_NE(second, first);
  EXPECT_FALSE(WriteBytes(first, "stray").ok);
  EXPECT_EQ(Api().GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(Api().CloseHandle(second));
  EXPECT_EQ(files.Contents("b.txt"), "");
}

TEST(MemoryStore, RefusesNamesItDoesNotModel) {
  MemoryStore files;
  // The directory exists, so the names that go through it are refused for their form and not for a
  // missing parent.
  ASSERT_TRUE(files.AddDirectory("sub"));
  for (const char* name : {"./x.txt", "sub/../x.txt", "/tmp/x.txt", "sub//x.txt"}) {
    Api().SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(Open(name, GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE) << name;
    EXPECT_EQ(Api().GetLastError(), ERROR_INVALID_NAME) << name;
  }
  EXPECT_EQ(files.OpenHandles(), 0u);
}

TEST(MemoryStore, HelpersAddParentsAndRefuseWhatIsInTheWay) {
  MemoryStore files;
  // Neither directory exists yet; adding the file makes both "a" and "a/b".
  ASSERT_TRUE(files.AddFile("a/b/c.txt", "c"));
  EXPECT_TRUE(files.Exists("a"));
  EXPECT_TRUE(files.Exists("a/b"));
  // A directory exists but has no contents, which reads as nullopt and not as an empty text.
  EXPECT_EQ(files.Contents("a/b"), std::nullopt);
  EXPECT_EQ(files.Contents("a/b/c.txt"), "c");
  EXPECT_FALSE(files.AddDirectory("a/b/c.txt"));
  // A file cannot serve as a parent, so nothing can be added beneath c.txt.
  EXPECT_FALSE(files.AddDirectory("a/b/c.txt/d"));
  EXPECT_FALSE(files.AddFile("a/b", "x"));
  EXPECT_FALSE(files.AddFile("/dev/null", "x"));
  // The device names are there without being added. They cannot be replaced by a file, and have no
  // contents to show.
  EXPECT_TRUE(files.Exists("/dev/null"));
  EXPECT_TRUE(files.Exists("/dev/full"));
  EXPECT_TRUE(files.Exists(""));
  EXPECT_FALSE(files.Exists("a/c"));
  EXPECT_EQ(files.Contents("/dev/null"), std::nullopt);

  ASSERT_TRUE(files.AddFile("a/b/c.txt", "replaced", true));  // replacing keeps the count right
  // The single byte of the old "c" is given back, so the count is 8 and not 9. The true passed
  // above makes the file read-only, which is why the open for writing below is denied.
  EXPECT_EQ(files.UsedBytes(), 8u);
  EXPECT_EQ(Open("a/b/c.txt", GENERIC_WRITE, OPEN_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Api().GetLastError(), ERROR_ACCESS_DENIED);
}

// The order the fault sweep uses: the store first, the injector over it.
TEST(MemoryStore, StacksUnderAFaultInjector) {
  MemoryStore files;
  {
    // The inner scope makes the injector end before the store it passes its calls to.
    telgen::testing::FaultInjector injector(files.api());
    injector.Add({telgen::testing::Service::WriteFile, 2});
    injector.Add(
        {telgen::testing::Service::WriteFile, 4, false, 0, telgen::testing::FaultKind::ShortWrite});
    HANDLE h = Open(kFirstName, GENERIC_WRITE, OPEN_ALWAYS);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(injector.OpenHandles(), 1);
    EXPECT_TRUE(WriteBytes(h, "one,").ok);
    // Refused by the injector, with the usual error of a failed write although the store has room.
    // Nothing reaches the file and the position stays, so "three," follows "one," directly.
    const Write failed = WriteBytes(h, "two,");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.error, ERROR_DISK_FULL);
    EXPECT_TRUE(WriteBytes(h, "three,").ok);
    const Write shortWrite = WriteBytes(h, "four");
    // A short write reports success with only 2 of the 4 bytes written; a caller can tell only by
    // comparing the count.
    EXPECT_TRUE(shortWrite.ok);
    EXPECT_EQ(shortWrite.written, 2u);
    EXPECT_TRUE(Api().CloseHandle(h));
    EXPECT_EQ(injector.OpenHandles(), 0);
    // The refused and the shortened write count as calls too, which is why the fault meant for the
    // fourth write met "four".
    EXPECT_EQ(injector.Calls(telgen::testing::Service::WriteFile), 4u);
  }
  // Only the injector's layer is gone; the store stays in place until the test ends.
  EXPECT_EQ(&Api(), &files.api());
  EXPECT_EQ(files.Contents(kFirstName), "one,three,fo");
  EXPECT_EQ(files.OpenHandles(), 0u);
}

}  // namespace
}  // namespace telgen::testing
