// The fixture of the POSIX file services' tests in posix_platform_test, shared
// by their files: a fresh directory for each test.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/posix/posix.h"
#include "platform/posix_support.h"
#include "platform/readable.h"
#include "support/files.h"
#include "support/guarded_pages.h"

namespace win32::posix {
namespace {

using telgen::testing::FileState;
using telgen::testing::GuardedPages;
using telgen::testing::Open;
using telgen::testing::PageAccess;
using telgen::testing::ReadBytes;
using telgen::testing::RunInChild;
using telgen::testing::WriteBytes;

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

class Files : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.ok()); }
  std::string Path(const std::string& name) const { return (dir / name).string(); }
  telgen::testing::TemporaryDirectory dir;
};

}  // namespace
}  // namespace win32::posix
