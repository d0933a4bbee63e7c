// The contract of the file services: one table of cases, run over the host's
// own table (POSIX on Linux, the real API on Windows) in a fresh directory and
// over the memory store. The store stands in for the disk in the fault sweep
// only as far as the two are shown to behave alike.
//
// The cases are in one file for each area, each with its own table:
// file_services_opening_test.cpp (opening and sharing),
// file_services_seek_test.cpp (seeking and cutting),
// file_services_transfer_test.cpp (reads, writes and their buffers) and
// file_services_deletion_test.cpp.
#include "platform/file_services.h"

#include <gtest/gtest.h>

#include <tuple>

namespace win32 {
namespace {

TEST_P(FileServices, BehaveAlike) {
  std::get<Case>(GetParam()).run(*files_);
  EXPECT_EQ(files_->OpenHandles(), handlesBefore_) << "a refused or closed handle stayed open";
}

}  // namespace
}  // namespace win32
