// The POSIX file services where the system itself refuses, counted or made
// to fail at the calls beneath them, and against the locks that other
// programs hold: the fixture that posix_seam_test's files share, a fresh
// directory, and the seam reset and every descriptor accounted for after each
// test.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "channels/open_channel.h"
#include "channels/system_call.h"
#include "platform/posix/posix.h"
#include "platform/posix_seam.h"
#include "platform/posix_support.h"
#include "runtime/program.h"
#include "runtime/text.h"
#include "support/emulator.h"
#include "support/files.h"
#include "support/guarded_pages.h"
#include "support/namespace.h"
#include "support/program.h"

namespace win32::posix {
namespace {

namespace seam = telgen::testing::seam;
using seam::Call;
using telgen::testing::FileState;
using telgen::testing::GuardedPages;
using telgen::testing::kFirstName;
using telgen::testing::Open;
using telgen::testing::OpenDescriptors;
using telgen::testing::PageAccess;
using telgen::testing::ReadBytes;
using telgen::testing::RunInChild;
using telgen::testing::WriteBytes;

telgen::TextValue Text(const std::string& bytes) {
  return std::move(telgen::CopyText(bytes).value);
}

class Seam : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.ok());
    descriptors = OpenDescriptors();
  }
  void TearDown() override {
    seam::Reset();
    EXPECT_EQ(OpenDescriptors(), descriptors) << "a descriptor was left open";
  }
  std::string Path(const std::string& name) const { return (dir / name).string(); }

  telgen::testing::TemporaryDirectory dir;
  std::size_t descriptors = 0;
};

}  // namespace
}  // namespace win32::posix
