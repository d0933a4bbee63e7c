// The contract of the file services: one table of cases, run over the host's
// own table (POSIX on Linux, the real API on Windows) in a fresh directory and
// over the memory store. The store stands in for the disk in the fault sweep
// only as far as the two are shown to behave alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/win32.h"
#include "support/files.h"
#include "testing/memory_files.h"

namespace win32 {
namespace {

namespace fs = std::filesystem;

#if defined(_WIN32)
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// The files a case starts from and ends with, on one implementation. Setting
// up and looking go around the service table, so the table is judged by
// something other than itself.
class Store {
 public:
  virtual ~Store() = default;
  virtual void AddFile(const std::string& name, std::string_view bytes, bool readOnly = false) = 0;
  virtual void AddDirectory(const std::string& name) = 0;
  virtual std::optional<std::string> Contents(const std::string& name) const = 0;
  // The handles open in the process; nothing where they cannot be counted.
  virtual std::optional<std::size_t> OpenHandles() const = 0;
  // Whether the services are the real Windows API's, which lets nobody read a
  // file while a handle holds it unshared.
  virtual bool RealWindows() const = 0;
  bool SeesHeldFiles() const { return !RealWindows(); }
};

// The host's table in a temporary directory that is the current one for the
// case's life.
class NativeStore final : public Store {
 public:
  NativeStore() : previous_(InstallApi(NativeApi())) {}
  ~NativeStore() override { InstallApi(previous_); }

  void AddFile(const std::string& name, std::string_view bytes, bool readOnly) override {
    telgen::testing::WriteBytes(name, bytes);
    if (readOnly)
      fs::permissions(name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  void AddDirectory(const std::string& name) override { fs::create_directories(name); }
  std::optional<std::string> Contents(const std::string& name) const override {
    if (!fs::is_regular_file(name)) return std::nullopt;
    return telgen::testing::ReadBytes(name);
  }
  std::optional<std::size_t> OpenHandles() const override {
    if (kWindows) return std::nullopt;
    const auto entries = fs::directory_iterator("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(fs::begin(entries), fs::end(entries)));
  }
  bool RealWindows() const override { return kWindows; }

 private:
  const Win32Api& previous_;
  telgen::testing::TemporaryCurrentDirectory directory_;
};

class MemoryStore final : public Store {
 public:
  void AddFile(const std::string& name, std::string_view bytes, bool readOnly) override {
    ASSERT_TRUE(files_.AddFile(name, bytes, readOnly)) << name;
  }
  void AddDirectory(const std::string& name) override {
    ASSERT_TRUE(files_.AddDirectory(name)) << name;
  }
  std::optional<std::string> Contents(const std::string& name) const override {
    return files_.Contents(name);
  }
  std::optional<std::size_t> OpenHandles() const override { return files_.OpenHandles(); }
  bool RealWindows() const override { return false; }

 private:
  memory::MemoryFileSystem files_;
};

// A value no service leaves behind on its own, so a test sees whether the
// service set the last error itself.
constexpr DWORD kStale = ERROR_GEN_FAILURE;

struct Opened {
  HANDLE handle;
  DWORD error;
  bool ok() const { return handle != INVALID_HANDLE_VALUE; }
};

Opened Open(const std::string& name, DWORD access, DWORD disposition, DWORD share = 0) {
  Api().SetLastError(kStale);
  HANDLE h = Api().CreateFileA(name.c_str(), access, share, nullptr, disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  return {h, Api().GetLastError()};
}

DWORD Size(std::string_view bytes) {
  return static_cast<DWORD>(bytes.size());
}

void WriteAll(HANDLE h, std::string_view bytes) {
  DWORD written = 0xFFFF;
  EXPECT_TRUE(Api().WriteFile(h, bytes.data(), Size(bytes), &written, nullptr));
  EXPECT_EQ(written, bytes.size());
}

std::string ReadUpTo(HANDLE h, DWORD count) {
  std::string bytes(count, '\x7F');
  DWORD read = 0xFFFF;
  EXPECT_TRUE(Api().ReadFile(h, bytes.data(), count, &read, nullptr));
  bytes.resize(read);
  return bytes;
}

void Close(HANDLE h) {
  EXPECT_TRUE(Api().CloseHandle(h));
}

// A seek with the high half, as the run time makes it: the distance is the
// 64-bit pair, so a step back needs its high half all ones.
DWORD Seek(HANDLE h, LONG distance, DWORD method) {
  LONG high = distance < 0 ? -1 : 0;
  const DWORD low = Api().SetFilePointer(h, distance, &high, method);
  EXPECT_EQ(high, 0);
  return low;
}

// ---- The cases ----

void CreatingDispositionsMakeAnEmptyDiskFile(Store& store) {
  std::vector<HANDLE> open;
  for (const auto& [name, disposition] :
       {std::pair{"always.txt", OPEN_ALWAYS}, std::pair{"create.txt", CREATE_ALWAYS},
        std::pair{"new.txt", CREATE_NEW}}) {
    const Opened f = Open(name, GENERIC_WRITE, disposition);
    ASSERT_TRUE(f.ok()) << name;
    EXPECT_NE(f.handle, nullptr);
    EXPECT_EQ(f.error, ERROR_SUCCESS) << name;
    EXPECT_EQ(Api().GetFileType(f.handle), FILE_TYPE_DISK);
    for (HANDLE other : open) EXPECT_NE(other, f.handle);
    open.push_back(f.handle);
  }
  for (HANDLE h : open) Close(h);
  for (const char* name : {"always.txt", "create.txt", "new.txt"}) {
    EXPECT_EQ(store.Contents(name), "") << name;
  }
}

void OpenAlwaysKeepsAnExistingFile(Store& store) {
  store.AddFile("telephone.txt", "old contents");
  const Opened f = Open("telephone.txt", GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f.error, ERROR_ALREADY_EXISTS);
  if (store.SeesHeldFiles()) {
    EXPECT_EQ(store.Contents("telephone.txt"), "old contents");
  }
  WriteAll(f.handle, "NEW");  // from the start, over the old bytes
  Close(f.handle);
  EXPECT_EQ(store.Contents("telephone.txt"), "NEW contents");
}

// Every disposition over a missing and an existing file: whether it opens,
// the last error, and the file once the handle is closed.
void DispositionsOverExistingAndMissingFiles(Store& store) {
  struct Row {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;                       // after the call
    std::optional<std::string> after;  // the file once closed; nothing when there is none
  };
  const Row rows[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "kept"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, std::nullopt},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "kept"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "kept"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, std::nullopt},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string name = "file" + std::to_string(n++) + ".txt";
    SCOPED_TRACE(::testing::Message()
                 << name << ": disposition " << row.disposition << ", exists " << row.exists);
    if (row.exists) store.AddFile(name, "kept");
    const Opened f = Open(name, GENERIC_WRITE, row.disposition);
    EXPECT_EQ(f.error, row.error);
    EXPECT_EQ(f.ok(), row.opens);
    if (f.ok()) Close(f.handle);
    EXPECT_EQ(store.Contents(name), row.after);
  }
  for (const DWORD disposition : {DWORD{0}, TRUNCATE_EXISTING + 1}) {
    const Opened bad = Open("file0.txt", GENERIC_WRITE, disposition);
    EXPECT_FALSE(bad.ok()) << disposition;
    EXPECT_EQ(bad.error, ERROR_INVALID_PARAMETER) << disposition;
  }
  EXPECT_EQ(store.Contents("file0.txt"), "");
}

void TruncatingNeedsWriteAccess(Store& store) {
  store.AddFile("kept.txt", "kept");
  const Opened f = Open("kept.txt", GENERIC_READ, TRUNCATE_EXISTING);
  EXPECT_FALSE(f.ok());
  EXPECT_EQ(f.error, ERROR_INVALID_PARAMETER);
  EXPECT_EQ(store.Contents("kept.txt"), "kept");
}

void SecondOpenerOfAnExclusiveFileIsRefused(Store& store) {
  store.AddFile("telephone.txt", "keep");
  const Opened first = Open("telephone.txt", GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(first.ok());
  for (const auto& [access, disposition, share] :
       {std::tuple{GENERIC_WRITE, OPEN_ALWAYS, DWORD{0}},
        std::tuple{GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_WRITE},
        std::tuple{GENERIC_WRITE, CREATE_ALWAYS, DWORD{0}}}) {
    const Opened second = Open("telephone.txt", access, disposition, share);
    EXPECT_FALSE(second.ok()) << disposition;
    EXPECT_EQ(second.error, ERROR_SHARING_VIOLATION) << disposition;
  }
  Close(first.handle);
  EXPECT_EQ(store.Contents("telephone.txt"), "keep");  // the refused CREATE_ALWAYS emptied nothing

  const Opened again = Open("telephone.txt", GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(again.ok());
  Close(again.handle);

  // Sharing openers admit each other but not an exclusive one.
  const DWORD both = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const Opened a = Open("telephone.txt", GENERIC_WRITE, OPEN_EXISTING, both);
  const Opened b = Open("telephone.txt", GENERIC_WRITE, OPEN_EXISTING, both);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_NE(a.handle, b.handle);
  const Opened c = Open("telephone.txt", GENERIC_WRITE, OPEN_EXISTING);
  EXPECT_EQ(c.error, ERROR_SHARING_VIOLATION);
  Close(a.handle);
  Close(b.handle);
}

void ReadOnlyFileRefusesWriting(Store& store) {
  store.AddFile("fixed.txt", "fixed", true);
  for (const DWORD disposition : {OPEN_ALWAYS, CREATE_ALWAYS, OPEN_EXISTING, TRUNCATE_EXISTING}) {
    const Opened f = Open("fixed.txt", GENERIC_WRITE, disposition);
    EXPECT_FALSE(f.ok()) << disposition;
    EXPECT_EQ(f.error, ERROR_ACCESS_DENIED) << disposition;
  }
  EXPECT_EQ(store.Contents("fixed.txt"), "fixed");
  const Opened reader = Open("fixed.txt", GENERIC_READ, OPEN_EXISTING);
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ(ReadUpTo(reader.handle, 64), "fixed");
  Close(reader.handle);
}

void DirectoryInTheWayIsRefused(Store& store) {
  store.AddDirectory("telephone.txt");
  struct Row {
    DWORD access, disposition, error;
  };
  for (const Row row : {Row{GENERIC_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
                        Row{GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
                        Row{GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
                        Row{GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
                        Row{GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS}}) {
    const Opened f = Open("telephone.txt", row.access, row.disposition);
    EXPECT_FALSE(f.ok()) << row.disposition;
    EXPECT_EQ(f.error, row.error) << row.disposition;
  }
  EXPECT_EQ(store.Contents("telephone.txt"), std::nullopt);
}

void MissingDirectoryIsAMissingPath(Store& store) {
  store.AddFile("plain.txt", "");
  store.AddDirectory("sub");
  struct Row {
    const char* name;
    DWORD disposition;
  };
  for (const Row row : {Row{"missing/x.txt", OPEN_ALWAYS}, Row{"missing/x.txt", OPEN_EXISTING},
                        Row{"missing/x.txt", CREATE_NEW}, Row{"plain.txt/x.txt", OPEN_ALWAYS},
                        Row{"sub/missing/x.txt", CREATE_ALWAYS}, Row{"", OPEN_ALWAYS}}) {
    const Opened f = Open(row.name, GENERIC_WRITE, row.disposition);
    EXPECT_FALSE(f.ok()) << row.name;
    EXPECT_EQ(f.error, ERROR_PATH_NOT_FOUND) << row.name << " " << row.disposition;
  }
  EXPECT_EQ(store.Contents("missing/x.txt"), std::nullopt);
  const Opened f = Open("sub/x.txt", GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(f.ok());
  WriteAll(f.handle, "in sub");
  Close(f.handle);
  EXPECT_EQ(store.Contents("sub/x.txt"), "in sub");
}

void NameOfAtMost255Bytes(Store& store) {
  const std::string longest(255, 'n');
  const Opened f = Open(longest, GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(f.ok());
  Close(f.handle);
  EXPECT_EQ(store.Contents(longest), "");
  const Opened g = Open(longest + "n", GENERIC_WRITE, OPEN_ALWAYS);
  EXPECT_FALSE(g.ok());
  if (!store.RealWindows()) {  // Wine answers with a missing file
    EXPECT_EQ(g.error, ERROR_FILENAME_EXCED_RANGE);
  }
}

void ReservedCharactersMakeAnInvalidName(Store& store) {
  for (const std::string name : {"a*b", "a?b", "a<b", "a>b", "a|b", "a\"b", "a\x01b"}) {
    const Opened f = Open(name, GENERIC_WRITE, OPEN_ALWAYS);
    EXPECT_FALSE(f.ok()) << name;
    EXPECT_EQ(f.error, ERROR_INVALID_NAME) << name;
    EXPECT_EQ(store.Contents(name), std::nullopt) << name;
  }
}

// A second opening is refused when it asks for an access that the open handle
// does not share, or does not share an access that the open handle has.
void ASecondOpeningFollowsTheShareModesOfBoth(Store&) {
  constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE;
  constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
  struct Row {
    DWORD access1, share1, access2, share2;
    bool opens;
  };
  for (const Row c : {
           Row{W, 0, W, 0, false},
           Row{W, 0, R, SR | SW, false},
           Row{R, SR | SW, W, 0, false},
           Row{R, SR | SW, R, 0, false},
           Row{W, SR, R, SR | SW, true},
           Row{W, SR, W, SR | SW, false},
           Row{W, SR | SW, W, SR | SW, true},
           Row{W, SW, W, SW, true},
           Row{R, SR, R, SR, true},
           Row{R, SR, W, SR | SW, false},
           Row{W, SR | SW, R, SR, false},
           Row{R | W, SR | SW, R, SR | SW, true},
       }) {
    SCOPED_TRACE(::testing::Message()
                 << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2);
    const Opened first = Open("f", c.access1, OPEN_ALWAYS, c.share1);
    ASSERT_TRUE(first.ok());
    const Opened second = Open("f", c.access2, OPEN_ALWAYS, c.share2);
    EXPECT_EQ(second.ok(), c.opens);
    EXPECT_EQ(second.error, c.opens ? ERROR_ALREADY_EXISTS : ERROR_SHARING_VIOLATION);
    if (second.ok()) Close(second.handle);
    Close(first.handle);
  }
}

void TheFileIsFreeAgainOnceItsHandleIsClosed(Store&) {
  const Opened first = Open("f", GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(Open("f", GENERIC_WRITE, OPEN_ALWAYS).ok());
  Close(first.handle);
  const Opened again = Open("f", GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.error, ERROR_ALREADY_EXISTS);
  Close(again.handle);
}

// The calls of the run time's output mode, in its order, and a seek by the
// 64-bit pair past 4 GiB, which moves the pointer only.
void WritesSeeksAndCutsAsOutputModeNeedsIt(Store& store) {
  store.AddFile("f", "0123456789");
  const Opened f = Open("f", GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(Api().GetFileType(f.handle), FILE_TYPE_DISK);

  LONG high = 0;
  EXPECT_EQ(Api().SetFilePointer(f.handle, 0, &high, FILE_END), 10u);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(Api().SetFilePointer(f.handle, 0, &high, FILE_BEGIN), 0u);
  EXPECT_TRUE(Api().SetEndOfFile(f.handle));
  DWORD written = 99;
  EXPECT_TRUE(Api().WriteFile(f.handle, "ab\r\n", 4, &written, nullptr));
  EXPECT_EQ(written, 4u);
  EXPECT_TRUE(Api().WriteFile(f.handle, "", 0, &written, nullptr));
  EXPECT_EQ(written, 0u);

  // A position past the end, then a cut there, makes the file longer.
  EXPECT_EQ(Api().SetFilePointer(f.handle, 6, nullptr, FILE_BEGIN), 6u);
  EXPECT_TRUE(Api().SetEndOfFile(f.handle));

  // A 64-bit position is split across the two halves.
  high = 1;
  EXPECT_EQ(Api().SetFilePointer(f.handle, 0, &high, FILE_BEGIN), 0u);
  EXPECT_EQ(high, 1);

  Api().SetLastError(kStale);
  EXPECT_EQ(Api().SetFilePointer(f.handle, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(Api().GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(Api().SetFilePointer(f.handle, 0, nullptr, FILE_END + 1), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(Api().GetLastError(), ERROR_INVALID_PARAMETER);
  Close(f.handle);
  EXPECT_EQ(store.Contents("f"), std::string("ab\r\n\0\0", 6));
}

void NullDeviceSwallowsWrites(Store&) {
  const Opened f = Open("/dev/null", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f.error, ERROR_ALREADY_EXISTS);
  EXPECT_EQ(Api().GetFileType(f.handle), FILE_TYPE_CHAR);
  WriteAll(f.handle, "swallowed");
  EXPECT_EQ(ReadUpTo(f.handle, 16), "");
  EXPECT_EQ(Seek(f.handle, 0, FILE_END), 0u);
  Close(f.handle);
}

void FullDeviceRefusesWrites(Store&) {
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

void SeekAndSetEndOfFileCutAndExtend(Store& store) {
  const Opened f = Open("cut.txt", GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(f.ok());
  WriteAll(f.handle, "0123456789");
  Api().SetLastError(kStale);
  EXPECT_EQ(Seek(f.handle, 4, FILE_BEGIN), 4u);
  if (!store.RealWindows()) {  // Wine leaves it as it was after a seek that succeeds
    EXPECT_EQ(Api().GetLastError(), ERROR_SUCCESS);
  }
  EXPECT_TRUE(Api().SetEndOfFile(f.handle));
  if (store.SeesHeldFiles()) {
    EXPECT_EQ(store.Contents("cut.txt"), "0123");
  }
  EXPECT_EQ(Seek(f.handle, 0, FILE_END), 4u);
  EXPECT_EQ(Seek(f.handle, -1, FILE_CURRENT), 3u);

  Api().SetLastError(kStale);
  EXPECT_EQ(Api().SetFilePointer(f.handle, -4, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(Api().GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(Api().SetFilePointer(f.handle, 0, nullptr, FILE_CURRENT), 3u);  // left where it was
  EXPECT_EQ(Api().SetFilePointer(f.handle, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(Api().GetLastError(), ERROR_INVALID_PARAMETER);

  // Behind the end: SetEndOfFile and a write both leave zeros in the gap.
  EXPECT_EQ(Seek(f.handle, 6, FILE_BEGIN), 6u);
  EXPECT_TRUE(Api().SetEndOfFile(f.handle));
  if (store.SeesHeldFiles()) {
    EXPECT_EQ(store.Contents("cut.txt"), std::string("0123\0\0", 6));
  }
  EXPECT_EQ(Seek(f.handle, 8, FILE_BEGIN), 8u);
  WriteAll(f.handle, "x");
  Close(f.handle);
  EXPECT_EQ(store.Contents("cut.txt"), std::string("0123\0\0\0\0x", 9));
}

// Without the high word the distance is a signed 32-bit value: the bits
// 0x80000000 move back, and a position up to 0xFFFFFFFF is reached forward.
void SeekWithoutAHighWordIsASigned32BitMove(Store& store) {
  store.AddFile("far.txt", "0123456789");
  const Opened f = Open("far.txt", GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_TRUE(f.ok());
  const LONG kMostNegative = -0x7FFFFFFF - 1;
  struct Row {
    LONG distance;
    DWORD method;
    DWORD result;  // the low word, or INVALID_SET_FILE_POINTER
    DWORD error;   // after a refusal
    // Past 0xFFFFFFFE, where Wine answers otherwise than the rule; the
    // real API is not asked.
    bool pastWine = false;
  };
  const Row rows[] = {
      {0x7FFFFFFF, FILE_BEGIN, 0x7FFFFFFF, 0},
      {1, FILE_CURRENT, 0x80000000, 0},
      {kMostNegative, FILE_BEGIN, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
      {kMostNegative, FILE_CURRENT, 0, 0},
      {0x7FFFFFFF, FILE_BEGIN, 0x7FFFFFFF, 0},
      {0x7FFFFFFF, FILE_CURRENT, 0xFFFFFFFE, 0},
      {1, FILE_CURRENT, 0xFFFFFFFF, 0, true},
      {1, FILE_CURRENT, INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER, true},
      {kMostNegative, FILE_CURRENT, 0x7FFFFFFF, 0, true},
      {kMostNegative, FILE_END, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
  };
  DWORD expected = 0;
  for (const Row& row : rows) {
    if (row.pastWine && store.RealWindows()) continue;
    SCOPED_TRACE(::testing::Message() << "distance " << row.distance << ", method " << row.method);
    Api().SetLastError(kStale);
    EXPECT_EQ(Api().SetFilePointer(f.handle, row.distance, nullptr, row.method), row.result);
    if (row.error != 0) {
      EXPECT_EQ(Api().GetLastError(), row.error);
    } else {
      if (!store.RealWindows()) {  // Wine leaves it as it was after a seek that succeeds
        EXPECT_EQ(Api().GetLastError(), ERROR_SUCCESS);  // 0xFFFFFFFF is a position here
      }
      expected = row.result;
    }
    EXPECT_EQ(Seek(f.handle, 0, FILE_CURRENT), expected) << "a refused move leaves the pointer";
  }
  Close(f.handle);
  EXPECT_EQ(store.Contents("far.txt"), "0123456789");
}

void SharedHandlesGiveBackTheirShareWhenClosed(Store& store) {
  store.AddFile("shared.txt", "shared");
  const DWORD both = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const Opened a = Open("shared.txt", GENERIC_WRITE, OPEN_EXISTING, both);
  const Opened b = Open("shared.txt", GENERIC_READ, OPEN_EXISTING, both);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  Close(a.handle);
  const Opened refused = Open("shared.txt", GENERIC_WRITE, OPEN_EXISTING);
  EXPECT_FALSE(refused.ok()) << "one shared handle is still open";
  EXPECT_EQ(refused.error, ERROR_SHARING_VIOLATION);
  Close(b.handle);
  const Opened exclusive = Open("shared.txt", GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_TRUE(exclusive.ok());
  EXPECT_EQ(Open("shared.txt", GENERIC_READ, OPEN_EXISTING, both).error, ERROR_SHARING_VIOLATION);
  Close(exclusive.handle);
  EXPECT_EQ(store.Contents("shared.txt"), "shared");
}

void WriteReadRoundTrip(Store& store) {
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
  EXPECT_EQ(store.Contents("round.txt"), std::string("hello! world\r\n\0\xFF", 16));
}

// Windows takes INVALID_HANDLE_VALUE for the process itself, which most
// services accept; only writing to it is refused there.
void InvalidHandlesAreRefused(Store& store) {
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
  if (!store.RealWindows()) invalid.push_back(INVALID_HANDLE_VALUE);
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

void AccessNotAskedForIsDenied(Store& store) {
  store.AddFile("kept.txt", "kept");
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
  if (!store.RealWindows()) {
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
  EXPECT_EQ(store.Contents("kept.txt"), "kept");
}

// ---- The table, over both implementations ----

enum class Layer { Native, Memory };

struct Case {
  const char* name;
  void (*run)(Store&);
  // Why the real Windows API cannot take the case; it then runs over the POSIX
  // layer and the memory store only.
  const char* notOnWindows = nullptr;
};

constexpr const char* kNoUnixDevices = "Windows has no /dev/null or /dev/full";

const Case kCases[] = {
    {"CreatingDispositionsMakeAnEmptyDiskFile", CreatingDispositionsMakeAnEmptyDiskFile},
    {"OpenAlwaysKeepsAnExistingFile", OpenAlwaysKeepsAnExistingFile},
    {"DispositionsOverExistingAndMissingFiles", DispositionsOverExistingAndMissingFiles},
    {"TruncatingNeedsWriteAccess", TruncatingNeedsWriteAccess,
     "Wine opens the file for reading and empties it"},
    {"SecondOpenerOfAnExclusiveFileIsRefused", SecondOpenerOfAnExclusiveFileIsRefused},
    {"ReadOnlyFileRefusesWriting", ReadOnlyFileRefusesWriting,
     "under Wine the read-only attribute is the file's mode, which root writes through"},
    {"DirectoryInTheWayIsRefused", DirectoryInTheWayIsRefused},
    {"MissingDirectoryIsAMissingPath", MissingDirectoryIsAMissingPath},
    {"NameOfAtMost255Bytes", NameOfAtMost255Bytes},
    {"ReservedCharactersMakeAnInvalidName", ReservedCharactersMakeAnInvalidName},
    {"ASecondOpeningFollowsTheShareModesOfBoth", ASecondOpeningFollowsTheShareModesOfBoth},
    {"TheFileIsFreeAgainOnceItsHandleIsClosed", TheFileIsFreeAgainOnceItsHandleIsClosed},
    {"NullDeviceSwallowsWrites", NullDeviceSwallowsWrites, kNoUnixDevices},
    {"FullDeviceRefusesWrites", FullDeviceRefusesWrites, kNoUnixDevices},
    {"WritesSeeksAndCutsAsOutputModeNeedsIt", WritesSeeksAndCutsAsOutputModeNeedsIt},
    {"SeekAndSetEndOfFileCutAndExtend", SeekAndSetEndOfFileCutAndExtend},
    {"SeekWithoutAHighWordIsASigned32BitMove", SeekWithoutAHighWordIsASigned32BitMove},
    {"SharedHandlesGiveBackTheirShareWhenClosed", SharedHandlesGiveBackTheirShareWhenClosed},
    {"WriteReadRoundTrip", WriteReadRoundTrip},
    {"InvalidHandlesAreRefused", InvalidHandlesAreRefused},
    {"AccessNotAskedForIsDenied", AccessNotAskedForIsDenied},
};

void PrintTo(Layer layer, std::ostream* out) {
  *out << (layer == Layer::Native ? "Native" : "Memory");
}
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class FileServices : public ::testing::TestWithParam<std::tuple<Layer, Case>> {
 protected:
  void SetUp() override {
    const auto& [layer, c] = GetParam();
    if (layer == Layer::Native && kWindows && c.notOnWindows != nullptr) {
      GTEST_SKIP() << c.notOnWindows;
    }
    if (layer == Layer::Native) {
      store_ = std::make_unique<NativeStore>();
    } else {
      store_ = std::make_unique<MemoryStore>();
    }
    handlesBefore_ = store_->OpenHandles();
  }

  std::unique_ptr<Store> store_;
  std::optional<std::size_t> handlesBefore_;
};

TEST_P(FileServices, BehaveAlike) {
  std::get<Case>(GetParam()).run(*store_);
  EXPECT_EQ(store_->OpenHandles(), handlesBefore_) << "a refused or closed handle stayed open";
}

std::string CaseName(const ::testing::TestParamInfo<FileServices::ParamType>& param) {
  const bool native = std::get<Layer>(param.param) == Layer::Native;
  return std::string(native ? "Native_" : "Memory_") + std::get<Case>(param.param).name;
}

INSTANTIATE_TEST_SUITE_P(BothLayers, FileServices,
                         ::testing::Combine(::testing::Values(Layer::Native, Layer::Memory),
                                            ::testing::ValuesIn(kCases)),
                         CaseName);

}  // namespace
}  // namespace win32
