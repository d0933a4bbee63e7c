// The contract of the file services (file_services_test.cpp): deletion.
#include <gtest/gtest.h>

#include "platform/file_services.h"

namespace win32 {
namespace {

// DeleteFileA removes a file; not a directory, not a read-only file, and not
// one that a handle holds without sharing deletion. A file that is held with
// FILE_SHARE_DELETE, or by a handle of no sharing class, goes: "The DeleteFile
// function marks a file for deletion on close", and its handles go on working
// until then. Whether the name stays till then differs between hosts (POSIX
// removes it at once, as Windows does with POSIX semantics); it is gone once
// the last handle is closed.
void DeleteFileRemovesAFileNobodyHolds(Files& files) {
  files.AddFile("gone.txt", "gone");
  files.AddFile("fixed.txt", "fixed", true);
  files.AddDirectory("sub");
  struct Holder {
    const char* name;
    DWORD access, share;
    bool deletes;
  };
  const DWORD both = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const Holder holders[] = {
      {"held.txt", GENERIC_WRITE, 0, false},
      {"shared.txt", GENERIC_WRITE, both, false},
      {"sharedreader.txt", GENERIC_READ, FILE_SHARE_READ, false},
      {"sharesdelete.txt", GENERIC_WRITE, both | FILE_SHARE_DELETE, true},
      {"deletersharesdelete.txt", GENERIC_WRITE | DELETE, both | FILE_SHARE_DELETE, true},
      {"readersharesdelete.txt", GENERIC_READ, FILE_SHARE_DELETE, true},
      {"attributes.txt", FILE_READ_ATTRIBUTES, 0, true},
  };
  std::vector<HANDLE> held;
  for (const Holder& h : holders) {
    files.AddFile(h.name, "held");
    const Opened holder = Open(h.name, h.access, OPEN_EXISTING, h.share);
    ASSERT_TRUE(holder.ok()) << h.name;
    held.push_back(holder.handle);
  }
  struct Row {
    const char* name;
    DWORD error;  // ERROR_SUCCESS where it goes
  };
  std::vector<Row> rows = {{"gone.txt", ERROR_SUCCESS},
                           {"gone.txt", ERROR_FILE_NOT_FOUND},
                           {"missing/x.txt", ERROR_PATH_NOT_FOUND},
                           {"sub", ERROR_ACCESS_DENIED},
                           {"fixed.txt", ERROR_ACCESS_DENIED}};
  for (const Holder& h : holders) {
    rows.push_back({h.name, h.deletes ? ERROR_SUCCESS : ERROR_SHARING_VIOLATION});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Api().SetLastError(kStale);
    EXPECT_EQ(Api().DeleteFileA(row.name), row.error == ERROR_SUCCESS ? TRUE : FALSE);
    if (row.error != ERROR_SUCCESS) {
      EXPECT_EQ(Api().GetLastError(), row.error);
    }
  }
  EXPECT_EQ(files.Contents("gone.txt"), std::nullopt);
  EXPECT_EQ(files.Contents("fixed.txt"), "fixed");
  for (std::size_t i = 0; i < std::size(holders); ++i) {
    SCOPED_TRACE(holders[i].name);
    if (holders[i].access == GENERIC_WRITE) WriteAll(held[i], "more");
    Close(held[i]);
    if (holders[i].deletes) {
      EXPECT_EQ(files.Contents(holders[i].name), std::nullopt);
    } else {
      EXPECT_EQ(files.Contents(holders[i].name),
                holders[i].access == GENERIC_WRITE ? "more" : "held");
      EXPECT_TRUE(Api().DeleteFileA(holders[i].name));
      EXPECT_EQ(files.Contents(holders[i].name), std::nullopt);
    }
  }
}

const Case kDeletionCases[] = {
    {TELGEN_CASE(DeleteFileRemovesAFileNobodyHolds)},
};

// In a namespace of its own: the program is one translation unit, and the
// names the macro makes for each instantiation would meet.
namespace deletion {
INSTANTIATE_TEST_SUITE_P(BothLayers, FileServices, OverBothLayers(kDeletionCases), CaseName);
}  // namespace deletion

}  // namespace
}  // namespace win32
