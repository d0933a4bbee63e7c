// One table of cases for the file services, run over the POSIX layer in a
// fresh directory and over the memory store: the store stands in for the disk
// in the fault sweep only as far as the two are shown to behave alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/win32.h"
#include "testing/memory_files.h"

namespace win32 {
namespace {

namespace fs = std::filesystem;

// The files a case starts from and ends with, on one implementation. Setting
// up and looking go around the service table, so the table is judged by
// something other than itself.
class Store {
 public:
  virtual ~Store() = default;
  virtual void AddFile(const std::string& name, std::string_view bytes, bool readOnly = false) = 0;
  virtual void AddDirectory(const std::string& name) = 0;
  virtual std::optional<std::string> Contents(const std::string& name) const = 0;
  virtual std::size_t OpenHandles() const = 0;
};

// The POSIX table in a temporary directory that is the current one for the
// case's life.
class PosixStore final : public Store {
 public:
  PosixStore() : previous_(InstallApi(NativeApi())) {
    std::string pattern = (fs::temp_directory_path() / "telgen-files-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    directory_ = pattern;
    home_ = fs::current_path();
    fs::current_path(directory_);
  }
  ~PosixStore() override {
    fs::current_path(home_);
    fs::remove_all(directory_);
    InstallApi(previous_);
  }

  void AddFile(const std::string& name, std::string_view bytes, bool readOnly) override {
    std::ofstream(name, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (readOnly)
      fs::permissions(name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  void AddDirectory(const std::string& name) override { fs::create_directories(name); }
  std::optional<std::string> Contents(const std::string& name) const override {
    if (!fs::is_regular_file(name)) return std::nullopt;
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::size_t OpenHandles() const override {
    const auto entries = fs::directory_iterator("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(fs::begin(entries), fs::end(entries)));
  }

 private:
  const Win32Api& previous_;
  fs::path directory_;
  fs::path home_;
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
  std::size_t OpenHandles() const override { return files_.OpenHandles(); }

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
    EXPECT_EQ(store.Contents(name), "") << name;
    for (HANDLE other : open) EXPECT_NE(other, f.handle);
    open.push_back(f.handle);
  }
  for (HANDLE h : open) Close(h);
}

void OpenAlwaysKeepsAnExistingFile(Store& store) {
  store.AddFile("telephone.txt", "old contents");
  const Opened f = Open("telephone.txt", GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f.error, ERROR_ALREADY_EXISTS);
  EXPECT_EQ(store.Contents("telephone.txt"), "old contents");
  WriteAll(f.handle, "NEW");  // from the start, over the old bytes
  Close(f.handle);
  EXPECT_EQ(store.Contents("telephone.txt"), "NEW contents");
}

void DispositionsOverExistingAndMissingFiles(Store& store) {
  struct Row {
    DWORD disposition;
    bool exists;
    DWORD error;                       // after the call
    std::optional<std::string> after;  // the file once closed
  };
  const Row rows[] = {
      {CREATE_ALWAYS, true, ERROR_ALREADY_EXISTS, ""},
      {TRUNCATE_EXISTING, true, ERROR_SUCCESS, ""},
      {OPEN_EXISTING, true, ERROR_SUCCESS, "kept"},
      {CREATE_NEW, true, ERROR_FILE_EXISTS, "kept"},
      {OPEN_EXISTING, false, ERROR_FILE_NOT_FOUND, std::nullopt},
      {TRUNCATE_EXISTING, false, ERROR_FILE_NOT_FOUND, std::nullopt},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string name = "file" + std::to_string(n++) + ".txt";
    if (row.exists) store.AddFile(name, "kept");
    const Opened f = Open(name, GENERIC_WRITE, row.disposition);
    EXPECT_EQ(f.error, row.error) << name;
    EXPECT_EQ(f.ok(), row.error == ERROR_SUCCESS || row.error == ERROR_ALREADY_EXISTS) << name;
    if (f.ok()) Close(f.handle);
    EXPECT_EQ(store.Contents(name), row.after) << name;
  }
  const Opened bad = Open("file0.txt", GENERIC_WRITE, 0);
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.error, ERROR_INVALID_PARAMETER);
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
  EXPECT_EQ(store.Contents("telephone.txt"), "keep");  // the refused CREATE_ALWAYS emptied nothing
  Close(first.handle);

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
  EXPECT_EQ(g.error, ERROR_FILENAME_EXCED_RANGE);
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
  EXPECT_EQ(Api().GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(Api().SetEndOfFile(f.handle));
  EXPECT_EQ(store.Contents("cut.txt"), "0123");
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
  EXPECT_EQ(store.Contents("cut.txt"), std::string("0123\0\0", 6));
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
  };
  const Row rows[] = {
      {0x7FFFFFFF, FILE_BEGIN, 0x7FFFFFFF, 0},
      {1, FILE_CURRENT, 0x80000000, 0},
      {kMostNegative, FILE_BEGIN, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
      {0x7FFFFFFF, FILE_CURRENT, 0xFFFFFFFF, 0},
      {1, FILE_CURRENT, INVALID_SET_FILE_POINTER, ERROR_INVALID_PARAMETER},
      {kMostNegative, FILE_CURRENT, 0x7FFFFFFF, 0},
      {kMostNegative, FILE_END, INVALID_SET_FILE_POINTER, ERROR_NEGATIVE_SEEK},
  };
  DWORD expected = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << "distance " << row.distance << ", method " << row.method);
    Api().SetLastError(kStale);
    EXPECT_EQ(Api().SetFilePointer(f.handle, row.distance, nullptr, row.method), row.result);
    if (row.error != 0) {
      EXPECT_EQ(Api().GetLastError(), row.error);
    } else {
      EXPECT_EQ(Api().GetLastError(), ERROR_SUCCESS);  // 0xFFFFFFFF is a position here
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

void InvalidHandlesAreRefused(Store&) {
  const Opened f = Open("closed.txt", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(f.ok());
  Close(f.handle);
  for (HANDLE h : {f.handle, INVALID_HANDLE_VALUE, HANDLE{nullptr},
                   reinterpret_cast<HANDLE>(std::uintptr_t{0x7FF0})}) {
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
  const Opened reader = Open("kept.txt", GENERIC_READ, OPEN_EXISTING);
  ASSERT_TRUE(reader.ok());
  DWORD count = 0xFFFF;
  EXPECT_FALSE(Api().WriteFile(reader.handle, "lost", 4, &count, nullptr));
  EXPECT_EQ(Api().GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(Api().SetEndOfFile(reader.handle));
  EXPECT_EQ(Api().GetLastError(), ERROR_ACCESS_DENIED);
  Close(reader.handle);

  const Opened writer = Open("kept.txt", GENERIC_WRITE, OPEN_EXISTING);
  ASSERT_TRUE(writer.ok());
  char buffer[4];
  EXPECT_FALSE(Api().ReadFile(writer.handle, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(Api().GetLastError(), ERROR_ACCESS_DENIED);
  Close(writer.handle);
  EXPECT_EQ(store.Contents("kept.txt"), "kept");
}

// ---- The table, over both implementations ----

enum class Layer { Posix, Memory };

struct Case {
  const char* name;
  void (*run)(Store&);
  // Where the POSIX layer is known to answer otherwise than Windows does, and
  // how; the case then runs over the memory store only.
  const char* posixDiffers = nullptr;
};

const Case kCases[] = {
    {"CreatingDispositionsMakeAnEmptyDiskFile", CreatingDispositionsMakeAnEmptyDiskFile},
    {"OpenAlwaysKeepsAnExistingFile", OpenAlwaysKeepsAnExistingFile},
    {"DispositionsOverExistingAndMissingFiles", DispositionsOverExistingAndMissingFiles},
    {"TruncatingNeedsWriteAccess", TruncatingNeedsWriteAccess},
    {"SecondOpenerOfAnExclusiveFileIsRefused", SecondOpenerOfAnExclusiveFileIsRefused},
    {"ReadOnlyFileRefusesWriting", ReadOnlyFileRefusesWriting},
    {"DirectoryInTheWayIsRefused", DirectoryInTheWayIsRefused},
    {"MissingDirectoryIsAMissingPath", MissingDirectoryIsAMissingPath},
    {"NameOfAtMost255Bytes", NameOfAtMost255Bytes},
    {"NullDeviceSwallowsWrites", NullDeviceSwallowsWrites},
    {"FullDeviceRefusesWrites", FullDeviceRefusesWrites},
    {"SeekAndSetEndOfFileCutAndExtend", SeekAndSetEndOfFileCutAndExtend},
    {"SeekWithoutAHighWordIsASigned32BitMove", SeekWithoutAHighWordIsASigned32BitMove},
    {"SharedHandlesGiveBackTheirShareWhenClosed", SharedHandlesGiveBackTheirShareWhenClosed},
    {"WriteReadRoundTrip", WriteReadRoundTrip},
    {"InvalidHandlesAreRefused", InvalidHandlesAreRefused},
    {"AccessNotAskedForIsDenied", AccessNotAskedForIsDenied},
};

void PrintTo(Layer layer, std::ostream* out) {
  *out << (layer == Layer::Posix ? "Posix" : "Memory");
}
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

class FileServices : public ::testing::TestWithParam<std::tuple<Layer, Case>> {
 protected:
  void SetUp() override {
    const auto& [layer, c] = GetParam();
    if (layer == Layer::Posix && c.posixDiffers != nullptr) {
      GTEST_SKIP() << "POSIX layer differs: " << c.posixDiffers;
    }
    if (layer == Layer::Posix) {
      store_ = std::make_unique<PosixStore>();
    } else {
      store_ = std::make_unique<MemoryStore>();
    }
    handlesBefore_ = store_->OpenHandles();
  }

  std::unique_ptr<Store> store_;
  std::size_t handlesBefore_ = 0;
};

TEST_P(FileServices, BehaveAlike) {
  std::get<Case>(GetParam()).run(*store_);
  EXPECT_EQ(store_->OpenHandles(), handlesBefore_) << "a refused or closed handle stayed open";
}

std::string CaseName(const ::testing::TestParamInfo<FileServices::ParamType>& param) {
  const bool posix = std::get<Layer>(param.param) == Layer::Posix;
  return std::string(posix ? "Posix_" : "Memory_") + std::get<Case>(param.param).name;
}

INSTANTIATE_TEST_SUITE_P(BothLayers, FileServices,
                         ::testing::Combine(::testing::Values(Layer::Posix, Layer::Memory),
                                            ::testing::ValuesIn(kCases)),
                         CaseName);

}  // namespace
}  // namespace win32
