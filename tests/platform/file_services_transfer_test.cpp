// The contract of the file services (file_services_test.cpp): reads, writes and their buffers.
#include <gtest/gtest.h>

#include "platform/file_services.h"
#include "support/guarded_pages.h"

namespace win32 {
namespace {

// Three pages for the buffer cases: one that can be read and written, one
// that can only be read, and one that cannot be read.
class BufferPages {
 public:
  BufferPages()
      : ok_(pages_.ok() && pages_.Protect(1, telgen::testing::PageAccess::ReadOnly) &&
            pages_.Protect(2, telgen::testing::PageAccess::None)) {}
  bool ok() const { return ok_; }
  // `count` writable bytes ending where the read-only page starts.
  char* EndingAtTheReadOnlyPage(std::size_t count) const { return ReadOnly() - count; }
  char* ReadOnly() const { return pages_.Page(1); }
  // `count` readable bytes ending where the unreadable page starts.
  char* EndingAtTheGap(std::size_t count) const { return Unreadable() - count; }
  char* Unreadable() const { return pages_.Page(2); }

 private:
  telgen::testing::GuardedPages pages_{3};
  bool ok_;
};

void NullDeviceSwallowsWrites(Files&) {
  const Opened f = Open("/dev/null", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f.error, ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Api().GetFileType(f.handle), FILE_TYPE_CHAR);
  WriteAll(f.handle, "swallowed");
  DWORD written = 0xFFFF;
  Api().SetLastError(kStale);
  // The device touches no byte of what it is given or asked to fill; a buffer
  // it could not use is refused all the same, as a file's would be.
  const BufferPages pages;
  ASSERT_TRUE(pages.ok());
  for (const void* buffer :
       {static_cast<const void*>(nullptr), static_cast<const void*>(pages.Unreadable())}) {
    Api().SetLastError(kStale);
    EXPECT_FALSE(Api().WriteFile(f.handle, buffer, 4, &written, nullptr));
    EXPECT_EQ(Api().GetLastError(), ERROR_INVALID_USER_BUFFER);
    EXPECT_EQ(written, 0u);
  }
  DWORD read = 0xFFFF;
  Api().SetLastError(kStale);
  EXPECT_FALSE(Api().ReadFile(f.handle, pages.ReadOnly(), 4, &read, nullptr));
  EXPECT_EQ(Api().GetLastError(), ERROR_NOACCESS);
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(ReadUpTo(f.handle, 16), "");
  EXPECT_EQ(Seek(f.handle, 0, FILE_END), 0u);
  Close(f.handle);
}

void FullDeviceRefusesWrites(Files&) {
  const Opened f = Open("/dev/full", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(Api().GetFileType(f.handle), FILE_TYPE_CHAR);
  DWORD written = 0xFFFF;
  Api().SetLastError(kStale);
  EXPECT_FALSE(Api().WriteFile(f.handle, "lost", 4, &written, nullptr));
  EXPECT_EQ(Api().GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(Api().WriteFile(f.handle, "", 0, &written, nullptr));  // nothing asked, nothing lost
  EXPECT_EQ(ReadUpTo(f.handle, 3), std::string(3, '\0'));            // and it reads as zeros
  Close(f.handle);
}

void WriteReadRoundTrip(Files& files) {
  const Opened f = Open("round.txt", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_TRUE(f.ok());
  WriteAll(f.handle, "hello, ");
  WriteAll(f.handle, std::string_view("world\r\n\0\xFF", 9));
  EXPECT_EQ(ReadUpTo(f.handle, 8), "");  // at the end: success, no bytes
  EXPECT_EQ(Seek(f.handle, 0, FILE_BEGIN), 0u);
  EXPECT_EQ(ReadUpTo(f.handle, 5), "hello");
  WriteAll(f.handle, "!");  // reads and writes share one position
  EXPECT_EQ(ReadUpTo(f.handle, 64), std::string(" world\r\n\0\xFF", 10));
  Close(f.handle);
  EXPECT_EQ(files.Contents("round.txt"), std::string("hello! world\r\n\0\xFF", 16));
}

// Windows takes INVALID_HANDLE_VALUE for the process itself, which most
// services accept; only writing to it is refused there.
void InvalidHandlesAreRefused(Files& files) {
  const Opened f = Open("closed.txt", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(f.ok());
  Close(f.handle);
  DWORD written = 0xFFFF;
  Api().SetLastError(kStale);
  EXPECT_FALSE(Api().WriteFile(INVALID_HANDLE_VALUE, "x", 1, &written, nullptr));
  EXPECT_EQ(Api().GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(written, 0u);
  std::vector<HANDLE> invalid = {f.handle, HANDLE{nullptr},
                                 reinterpret_cast<HANDLE>(std::uintptr_t{0x7FF0})};
  if (!files.RealWindows()) invalid.push_back(INVALID_HANDLE_VALUE);
  for (HANDLE h : invalid) {
    const auto expectInvalid = [](const char* service) {
      EXPECT_EQ(Api().GetLastError(), ERROR_INVALID_HANDLE) << service;
      Api().SetLastError(kStale);
    };
    char buffer[4];
    DWORD count = 0xFFFF;
    Api().SetLastError(kStale);
    EXPECT_EQ(Api().GetFileType(h), FILE_TYPE_UNKNOWN);
    expectInvalid("GetFileType");
    EXPECT_EQ(Api().SetFilePointer(h, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    expectInvalid("SetFilePointer");
    EXPECT_FALSE(Api().SetEndOfFile(h));
    expectInvalid("SetEndOfFile");
    EXPECT_FALSE(Api().WriteFile(h, "abc", 3, &count, nullptr));
    EXPECT_EQ(count, 0u);
    expectInvalid("WriteFile");
    count = 0xFFFF;
    EXPECT_FALSE(Api().ReadFile(h, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(count, 0u);
    expectInvalid("ReadFile");
    EXPECT_FALSE(Api().CloseHandle(h));
    expectInvalid("CloseHandle");
  }
}

void AccessNotAskedForIsDenied(Files& files) {
  files.AddFile("kept.txt", "kept");
  const Opened reader = Open("kept.txt", GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ);
  ASSERT_TRUE(reader.ok());
  DWORD count = 0xFFFF;
  Api().SetLastError(kStale);
  EXPECT_FALSE(Api().WriteFile(reader.handle, "lost", 4, &count, nullptr));
  EXPECT_EQ(Api().GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ReadUpTo(reader.handle, 8), "kept");
  EXPECT_EQ(ReadUpTo(reader.handle, 8), "");  // at the end
  EXPECT_FALSE(Api().SetEndOfFile(reader.handle));
  // Only the code differs there: Windows refuses the access, Wine the handle.
  if (!files.RealWindows()) {
    EXPECT_EQ(Api().GetLastError(), ERROR_ACCESS_DENIED);
  }
  Close(reader.handle);

  const Opened writer = Open("kept.txt", GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_TRUE(writer.ok());
  char buffer[4];
  Api().SetLastError(kStale);
  EXPECT_FALSE(Api().ReadFile(writer.handle, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(Api().GetLastError(), ERROR_ACCESS_DENIED);
  Close(writer.handle);
  EXPECT_EQ(files.Contents("kept.txt"), "kept");
}

// The access check comes before anything else, a transfer of 0 bytes
// included; a device has no end to set.
void AccessIsCheckedBeforeTheCount(Files& files) {
  files.AddFile("kept.txt", "kept");
  const DWORD both = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const Opened reader = Open("kept.txt", GENERIC_READ, OPEN_EXISTING, both);
  const Opened writer = Open("kept.txt", GENERIC_WRITE, OPEN_EXISTING, both);
  ASSERT_TRUE(reader.ok());
  ASSERT_TRUE(writer.ok());
  DWORD count = 0xFFFF;
  char byte = 0;
  Api().SetLastError(kStale);
  EXPECT_FALSE(Api().WriteFile(reader.handle, "", 0, &count, nullptr));
  EXPECT_EQ(Api().GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(count, 0u);
  Api().SetLastError(kStale);
  EXPECT_FALSE(Api().ReadFile(writer.handle, &byte, 0, &count, nullptr));
  EXPECT_EQ(Api().GetLastError(), ERROR_ACCESS_DENIED);
  Close(reader.handle);
  Close(writer.handle);
  EXPECT_EQ(files.Contents("kept.txt"), "kept");
}

// A handle may do what its rights allow and nothing else: reading needs
// FILE_READ_DATA, writing FILE_WRITE_DATA or FILE_APPEND_DATA; "write
// operations will not overwrite existing data if this flag [FILE_APPEND_DATA]
// is specified without FILE_WRITE_DATA" (File Access Rights Constants).
void RightsDecideWhatAHandleMayDo(Files& files) {
  struct Row {
    DWORD access;
    bool reads, writes, cuts;
    const char* after;       // the file once "XY" was written at the start and the end set at 2
    const char* afterWrite;  // the file after the write alone
  };
  const Row rows[] = {
      {0, false, false, false, "0123", "0123"},
      {FILE_READ_ATTRIBUTES | SYNCHRONIZE, false, false, false, "0123", "0123"},
      {DELETE, false, false, false, "0123", "0123"},
      {FILE_READ_DATA, true, false, false, "0123", "0123"},
      {FILE_WRITE_DATA, false, true, true, "XY", "XY23"},
      {FILE_APPEND_DATA, false, true, false, "0123XY", "0123XY"},
      {FILE_READ_DATA | FILE_WRITE_DATA, true, true, true, "XY", "XY23"},
      // Executing reads no data through ReadFile; a directory's right on a file
      // opens it and allows nothing.
      {GENERIC_EXECUTE, false, false, false, "0123", "0123"},
      {FILE_EXECUTE, false, false, false, "0123", "0123"},
      {FILE_DELETE_CHILD, false, false, false, "0123", "0123"},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string name = "rights" + std::to_string(n++) + ".txt";
    SCOPED_TRACE(::testing::Message() << name << ", access 0x" << std::hex << row.access);
    files.AddFile(name, "0123");
    const Opened f = Open(name, row.access, OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(f.ok()) << f.error;
    char bytes[8];
    DWORD count = 0xFFFF;
    Api().SetLastError(kStale);
    EXPECT_EQ(Api().ReadFile(f.handle, bytes, 2, &count, nullptr), row.reads ? TRUE : FALSE);
    if (!row.reads) {
      EXPECT_EQ(Api().GetLastError(), ERROR_ACCESS_DENIED);
      EXPECT_EQ(count, 0u);
    }
    EXPECT_EQ(Api().SetFilePointer(f.handle, 0, nullptr, FILE_BEGIN), 0u);
    Api().SetLastError(kStale);
    EXPECT_EQ(Api().WriteFile(f.handle, "XY", 2, &count, nullptr), row.writes ? TRUE : FALSE);
    EXPECT_EQ(count, row.writes ? 2u : 0u);
    if (!row.writes) {
      EXPECT_EQ(Api().GetLastError(), ERROR_ACCESS_DENIED);
    }
    // Setting the end needs write access: SetEndOfFile's handle "must have
    // been created with the GENERIC_WRITE access right", so an appender
    // cannot cut. Wine lets an appender cut, and refuses the others with
    // ERROR_INVALID_PARAMETER; it is not asked.
    if (!files.RealWindows()) {
      EXPECT_EQ(Api().SetFilePointer(f.handle, 2, nullptr, FILE_BEGIN), 2u);
      Api().SetLastError(kStale);
      EXPECT_EQ(Api().SetEndOfFile(f.handle), row.cuts ? TRUE : FALSE);
      if (!row.cuts) {
        EXPECT_EQ(Api().GetLastError(), ERROR_ACCESS_DENIED);
      }
    }
    Close(f.handle);
    EXPECT_EQ(files.Contents(name), files.RealWindows() && row.cuts ? row.afterWrite : row.after);
  }
}

// A buffer that cannot be read is refused and nothing moves: no byte of the
// readable part reaches the file. Wine gives ERROR_INVALID_USER_BUFFER for a
// null buffer and for one that cannot be read alike, as Windows does for the
// null one, and ERROR_NOACCESS for a read into a null buffer; the layers
// follow.
void BuffersThatCannotBeReadMoveNothing(Files& files) {
  const BufferPages pages;
  ASSERT_TRUE(pages.ok());
  const Opened f = Open("buffer.txt", GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_TRUE(f.ok());
  WriteAll(f.handle, "kept");
  for (const auto& [buffer, count] : {std::pair<const void*, DWORD>{nullptr, 4},
                                      std::pair<const void*, DWORD>{pages.EndingAtTheGap(100), 200},
                                      std::pair<const void*, DWORD>{pages.Unreadable(), 10}}) {
    SCOPED_TRACE(::testing::Message() << "count " << count);
    DWORD written = 0xFFFF;
    Api().SetLastError(kStale);
    EXPECT_FALSE(Api().WriteFile(f.handle, buffer, count, &written, nullptr));
    EXPECT_EQ(Api().GetLastError(), ERROR_INVALID_USER_BUFFER);
    EXPECT_EQ(written, 0u);
  }
  WriteAll(f.handle, std::string_view(pages.EndingAtTheGap(3), 3));  // the readable part is fine
  EXPECT_EQ(Seek(f.handle, 0, FILE_BEGIN), 0u);
  DWORD read = 0xFFFF;
  Api().SetLastError(kStale);
  EXPECT_FALSE(Api().ReadFile(f.handle, nullptr, 4, &read, nullptr));
  EXPECT_EQ(Api().GetLastError(), ERROR_NOACCESS);  // as Wine reads into it
  EXPECT_EQ(read, 0u);
  Close(f.handle);
  EXPECT_EQ(files.Contents("buffer.txt"), std::string("kept\0\0\0", 7));
}

// A read into a buffer that cannot be written, wholly or in part, is refused
// before a byte moves, however few bytes the file holds: the buffer keeps its
// bytes and the pointer stays. Wine answers ERROR_NOACCESS, as for a null
// buffer.
void BuffersThatCannotBeWrittenTakeNothing(Files& files) {
  const BufferPages pages;
  ASSERT_TRUE(pages.ok());
  char* const writable = pages.EndingAtTheReadOnlyPage(100);
  std::memset(writable, 'w', 100);
  struct Row {
    char* buffer;
    DWORD count;
    const char* what;
  };
  const Row rows[] = {
      {writable, 200, "ending in the read-only page"},
      {pages.ReadOnly(), 10, "in the read-only page"},
      {pages.EndingAtTheGap(100), 200, "ending in the unreadable page"},
      {pages.Unreadable(), 10, "in the unreadable page"},
  };
  for (const std::string& bytes : {std::string(300, 's'), std::string("short")}) {
    const std::string name = "source" + std::to_string(bytes.size()) + ".txt";
    files.AddFile(name, bytes);
    const Opened f = Open(name, GENERIC_READ, OPEN_EXISTING);
    ASSERT_TRUE(f.ok());
    for (const Row& row : rows) {
      SCOPED_TRACE(::testing::Message() << name << ", a buffer " << row.what);
      DWORD read = 0xFFFF;
      Api().SetLastError(kStale);
      EXPECT_FALSE(Api().ReadFile(f.handle, row.buffer, row.count, &read, nullptr));
      EXPECT_EQ(Api().GetLastError(), ERROR_NOACCESS);
      EXPECT_EQ(read, 0u);
      EXPECT_EQ(Seek(f.handle, 0, FILE_CURRENT), 0u) << "the pointer moved";
      EXPECT_EQ(std::string(writable, 100), std::string(100, 'w')) << "the buffer changed";
    }
    DWORD read = 0;
    EXPECT_TRUE(Api().ReadFile(f.handle, writable, 100, &read, nullptr));  // the writable part
    EXPECT_EQ(std::string(writable, read), bytes.substr(0, 100));
    std::memset(writable, 'w', 100);
    Close(f.handle);
  }
}

const Case kTransferCases[] = {
    {TELGEN_CASE(NullDeviceSwallowsWrites), kNoUnixDevices},
    {TELGEN_CASE(FullDeviceRefusesWrites), kNoUnixDevices},
    {TELGEN_CASE(WriteReadRoundTrip)},
    {TELGEN_CASE(InvalidHandlesAreRefused)},
    {TELGEN_CASE(AccessNotAskedForIsDenied)},
    {TELGEN_CASE(AccessIsCheckedBeforeTheCount)},
    {TELGEN_CASE(RightsDecideWhatAHandleMayDo)},
    {TELGEN_CASE(BuffersThatCannotBeReadMoveNothing)},
    {TELGEN_CASE(BuffersThatCannotBeWrittenTakeNothing)},
};

// In a namespace of its own: the program is one translation unit, and the
// names the macro makes for each instantiation would meet.
namespace transfer {
INSTANTIATE_TEST_SUITE_P(BothLayers, FileServices, OverBothLayers(kTransferCases), CaseName);
}  // namespace transfer

}  // namespace
}  // namespace win32
