// The contract of the file services, shared by the files of its cases: the
// files a case starts from and ends with on each implementation, the helpers
// the cases share, and the fixture that runs a table of cases over both.
// Each file of cases keeps its own table and instantiates the fixture for it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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
#include "support/open.h"
#include "support/program.h"
#include "testing/memory_store.h"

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
class Files {
 public:
  virtual ~Files() = default;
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
class NativeFiles final : public Files {
 public:
  NativeFiles() : previous_(InstallApi(NativeApi())) {}
  ~NativeFiles() override { InstallApi(previous_); }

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
    return telgen::testing::OpenDescriptors();
  }
  bool RealWindows() const override { return kWindows; }

 private:
  const Win32Api& previous_;
  telgen::testing::TemporaryCurrentDirectory directory_;
};

class MemoryFiles final : public Files {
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
  telgen::testing::MemoryStore files_;
};

using telgen::testing::kFirstName;
using telgen::testing::kStale;
using telgen::testing::Open;
using telgen::testing::Opened;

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

enum class Layer { Native, Memory };

struct Case {
  const char* name;
  void (*run)(Files&);
  // Why the real Windows API cannot take the case; it then runs over the POSIX
  // layer and the memory store only.
  const char* notOnWindows = nullptr;
};

constexpr const char* kNoUnixDevices = "Windows has no /dev/null or /dev/full";

// A case named as its function is.
#define TELGEN_CASE(function) #function, function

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
      files_ = std::make_unique<NativeFiles>();
    } else {
      files_ = std::make_unique<MemoryFiles>();
    }
    handlesBefore_ = files_->OpenHandles();
  }

  std::unique_ptr<Files> files_;
  std::optional<std::size_t> handlesBefore_;
};

std::string CaseName(const ::testing::TestParamInfo<FileServices::ParamType>& param) {
  const bool native = std::get<Layer>(param.param) == Layer::Native;
  return std::string(native ? "Native_" : "Memory_") + std::get<Case>(param.param).name;
}

// A table of cases over both implementations.
template <std::size_t N>
auto OverBothLayers(const Case (&cases)[N]) {
  return ::testing::Combine(::testing::Values(Layer::Native, Layer::Memory),
                            ::testing::ValuesIn(cases));
}

}  // namespace
}  // namespace win32
