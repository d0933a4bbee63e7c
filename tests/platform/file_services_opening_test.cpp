// The contract of the file services (file_services_test.cpp): opening and sharing.
#include <gtest/gtest.h>

#include "platform/file_services.h"

namespace win32 {
namespace {

void CreatingDispositionsMakeAnEmptyDiskFile(Files& files) {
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
    EXPECT_EQ(files.Contents(name), "") << name;
  }
}

void OpenAlwaysKeepsAnExistingFile(Files& files) {
  files.AddFile(kFirstName, "old contents");
  const Opened f = Open(kFirstName, GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f.error, ERROR_ALREADY_EXISTS);
  if (files.SeesHeldFiles()) {
    EXPECT_EQ(files.Contents(kFirstName), "old contents");
  }
  WriteAll(f.handle, "NEW");  // from the start, over the old bytes
  Close(f.handle);
  EXPECT_EQ(files.Contents(kFirstName), "NEW contents");
}

// Every disposition over a missing and an existing file: whether it opens,
// the last error, and the file once the handle is closed.
void DispositionsOverExistingAndMissingFiles(Files& files) {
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
    if (row.exists) files.AddFile(name, "kept");
    const Opened f = Open(name, GENERIC_WRITE, row.disposition);
    EXPECT_EQ(f.error, row.error);
    EXPECT_EQ(f.ok(), row.opens);
    if (f.ok()) Close(f.handle);
    EXPECT_EQ(files.Contents(name), row.after);
  }
  for (const DWORD disposition : {DWORD{0}, TRUNCATE_EXISTING + 1}) {
    const Opened bad = Open("file0.txt", GENERIC_WRITE, disposition);
    EXPECT_FALSE(bad.ok()) << disposition;
    EXPECT_EQ(bad.error, ERROR_INVALID_PARAMETER) << disposition;
  }
  EXPECT_EQ(files.Contents("file0.txt"), "");
}

// TRUNCATE_EXISTING: "The calling process must open the file with the
// GENERIC_WRITE bit set as part of the dwDesiredAccess parameter" (CreateFile).
// The specific rights it stands for, or GENERIC_ALL, do not set that bit.
void TruncatingNeedsWriteAccess(Files& files) {
  struct Row {
    DWORD access;
    bool opens;
  };
  int n = 0;
  for (const Row row :
       {Row{GENERIC_READ, false}, Row{FILE_WRITE_DATA, false}, Row{FILE_APPEND_DATA, false},
        Row{FILE_WRITE_DATA | FILE_APPEND_DATA, false}, Row{GENERIC_READ | FILE_WRITE_DATA, false},
        Row{GENERIC_ALL, false}, Row{GENERIC_WRITE, true},
        Row{GENERIC_READ | GENERIC_WRITE, true}}) {
    SCOPED_TRACE(::testing::Message() << "access 0x" << std::hex << row.access);
    const std::string name = "kept" + std::to_string(n++) + ".txt";
    files.AddFile(name, "kept");
    const Opened f = Open(name, row.access, TRUNCATE_EXISTING);
    EXPECT_EQ(f.ok(), row.opens);
    EXPECT_EQ(f.error, row.opens ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER);
    if (f.ok()) Close(f.handle);
    EXPECT_EQ(files.Contents(name), row.opens ? "" : "kept");
  }
}

void SecondOpenerOfAnExclusiveFileIsRefused(Files& files) {
  files.AddFile(kFirstName, "keep");
  const Opened first = Open(kFirstName, GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(first.ok());
  for (const auto& [access, disposition, share] :
       {std::tuple{GENERIC_WRITE, OPEN_ALWAYS, DWORD{0}},
        std::tuple{GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_WRITE},
        std::tuple{GENERIC_WRITE, CREATE_ALWAYS, DWORD{0}}}) {
    const Opened second = Open(kFirstName, access, disposition, share);
    EXPECT_FALSE(second.ok()) << disposition;
    EXPECT_EQ(second.error, ERROR_SHARING_VIOLATION) << disposition;
  }
  Close(first.handle);
  EXPECT_EQ(files.Contents(kFirstName), "keep");  // the refused CREATE_ALWAYS emptied nothing

  const Opened again = Open(kFirstName, GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(again.ok());
  Close(again.handle);

  // Sharing openers admit each other but not an exclusive one.
  const DWORD both = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const Opened a = Open(kFirstName, GENERIC_WRITE, OPEN_EXISTING, both);
  const Opened b = Open(kFirstName, GENERIC_WRITE, OPEN_EXISTING, both);
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_NE(a.handle, b.handle);
  const Opened c = Open(kFirstName, GENERIC_WRITE, OPEN_EXISTING);
  EXPECT_EQ(c.error, ERROR_SHARING_VIOLATION);
  Close(a.handle);
  Close(b.handle);
}

void ReadOnlyFileRefusesWriting(Files& files) {
  files.AddFile("fixed.txt", "fixed", true);
  for (const DWORD disposition : {OPEN_ALWAYS, CREATE_ALWAYS, OPEN_EXISTING, TRUNCATE_EXISTING}) {
    const Opened f = Open("fixed.txt", GENERIC_WRITE, disposition);
    EXPECT_FALSE(f.ok()) << disposition;
    EXPECT_EQ(f.error, ERROR_ACCESS_DENIED) << disposition;
  }
  EXPECT_EQ(files.Contents("fixed.txt"), "fixed");
  const Opened reader = Open("fixed.txt", GENERIC_READ, OPEN_EXISTING);
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ(ReadUpTo(reader.handle, 64), "fixed");
  Close(reader.handle);
}

// CREATE_NEW over a directory answers ERROR_FILE_EXISTS. CreateFile's
// documentation gives one answer for that disposition, "If the specified file
// exists, the function fails and the last-error code is set to
// ERROR_FILE_EXISTS", and counts a directory among what it opens; Wine answers
// the same. Windows itself is reported to answer ERROR_ACCESS_DENIED, its
// check for a directory coming first, which the documentation does not say;
// the layers keep the documented word.
void DirectoryInTheWayIsRefused(Files& files) {
  files.AddDirectory(kFirstName);
  struct Row {
    DWORD access, disposition, error;
  };
  for (const Row row : {Row{GENERIC_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
                        Row{GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
                        Row{GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
                        Row{GENERIC_WRITE, OPEN_EXISTING, ERROR_ACCESS_DENIED},
                        Row{GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS}}) {
    const Opened f = Open(kFirstName, row.access, row.disposition);
    EXPECT_FALSE(f.ok()) << row.disposition;
    EXPECT_EQ(f.error, row.error) << row.disposition;
  }
  EXPECT_EQ(files.Contents(kFirstName), std::nullopt);
}

void MissingDirectoryIsAMissingPath(Files& files) {
  files.AddFile("plain.txt", "");
  files.AddDirectory("sub");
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
  EXPECT_EQ(files.Contents("missing/x.txt"), std::nullopt);
  const Opened f = Open("sub/x.txt", GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(f.ok());
  WriteAll(f.handle, "in sub");
  Close(f.handle);
  EXPECT_EQ(files.Contents("sub/x.txt"), "in sub");
}

void NameOfAtMost255Bytes(Files& files) {
  const std::string longest(255, 'n');
  const Opened f = Open(longest, GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(f.ok());
  Close(f.handle);
  EXPECT_EQ(files.Contents(longest), "");
  const Opened g = Open(longest + "n", GENERIC_WRITE, OPEN_ALWAYS);
  EXPECT_FALSE(g.ok());
  if (!files.RealWindows()) {  // Wine answers with a missing file
    EXPECT_EQ(g.error, ERROR_FILENAME_EXCED_RANGE);
  }
}

// No name may hold "characters whose integer representations are in the
// range from 1 through 31", nor < > " | ? * (Naming Files, Paths, and
// Namespaces; / is the separator here); 32, the space, is allowed. Opening
// and deleting refuse alike.
void ReservedCharactersMakeAnInvalidName(Files& files) {
  for (const std::string name : {"a*b", "a?b", "a<b", "a>b", "a|b", "a\"b", "a\x01b",
                                 "a\x1F"
                                 "b",
                                 "\x1F"}) {
    const Opened f = Open(name, GENERIC_WRITE, OPEN_ALWAYS);
    EXPECT_FALSE(f.ok()) << name;
    EXPECT_EQ(f.error, ERROR_INVALID_NAME) << name;
    EXPECT_EQ(files.Contents(name), std::nullopt) << name;
    Api().SetLastError(kStale);
    EXPECT_FALSE(Api().DeleteFileA(name.c_str())) << name;
    EXPECT_EQ(Api().GetLastError(), ERROR_INVALID_NAME) << name;
  }
  const Opened f = Open("a b", GENERIC_WRITE, CREATE_NEW);
  ASSERT_TRUE(f.ok());
  Close(f.handle);
  EXPECT_EQ(files.Contents("a b"), "");
  EXPECT_TRUE(Api().DeleteFileA("a b"));
}

// A second opening is refused when it asks for an access that the open handle
// does not share, or does not share an access that the open handle has.
void ASecondOpeningFollowsTheShareModesOfBoth(Files&) {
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

void TheFileIsFreeAgainOnceItsHandleIsClosed(Files&) {
  const Opened first = Open("f", GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(Open("f", GENERIC_WRITE, OPEN_ALWAYS).ok());
  Close(first.handle);
  const Opened again = Open("f", GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.error, ERROR_ALREADY_EXISTS);
  Close(again.handle);
}

void SharedHandlesGiveBackTheirShareWhenClosed(Files& files) {
  files.AddFile("shared.txt", "shared");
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
  EXPECT_EQ(files.Contents("shared.txt"), "shared");
}

// ---- The share modes of every access right, from the documentation ----
//
// The rules, in the documentation's words: FILE_SHARE_READ "enables
// subsequent open operations on a file or device to request read access.
// Otherwise, other processes cannot open the file or device if they request
// read access"; FILE_SHARE_WRITE and FILE_SHARE_DELETE say the same of write
// and delete access; and an opening cannot "request a sharing mode that
// conflicts with the access mode that is specified in an existing request
// that has an open handle" (CreateFile; the driver kit's IoCheckShareAccess
// makes the same check both ways).
//
// Which access is "read", "write" or "delete" follows from what each right
// allows (NtCreateFile's table of rights): FILE_READ_DATA "read data from the
// file" and FILE_EXECUTE "read data from the file into memory" are reads;
// FILE_WRITE_DATA "write data to the file" and FILE_APPEND_DATA "append data
// to the file" are writes; DELETE is delete access. The rights over
// attributes, extended attributes and the security descriptor, and
// SYNCHRONIZE, touch no data: a handle that has only them requests no access
// that sharing governs and takes no part. The generic rights count as what
// they map to: GENERIC_READ to FILE_READ_DATA and others, GENERIC_WRITE to
// FILE_WRITE_DATA and FILE_APPEND_DATA, GENERIC_EXECUTE to FILE_EXECUTE, and
// GENERIC_ALL to every right of a file (FILE_ALL_ACCESS).
enum Access : unsigned { kNone = 0, kRead = 1, kWrite = 2, kDelete = 4 };

struct Rights {
  DWORD mask;
  unsigned access;  // Access bits, as the rules above class the mask
  const char* name;
};

const Rights kRightsTable[] = {
    {0, kNone, "0"},
    {GENERIC_READ, kRead, "GENERIC_READ"},
    {GENERIC_WRITE, kWrite, "GENERIC_WRITE"},
    {GENERIC_READ | GENERIC_WRITE, kRead | kWrite, "GENERIC_READ|GENERIC_WRITE"},
    {DELETE, kDelete, "DELETE"},
    {GENERIC_READ | DELETE, kRead | kDelete, "GENERIC_READ|DELETE"},
    {GENERIC_WRITE | DELETE, kWrite | kDelete, "GENERIC_WRITE|DELETE"},
    {GENERIC_READ | GENERIC_WRITE | DELETE, kRead | kWrite | kDelete, "GENERIC_READ|WRITE|DELETE"},
    {GENERIC_EXECUTE, kRead, "GENERIC_EXECUTE"},
    {GENERIC_EXECUTE | DELETE, kRead | kDelete, "GENERIC_EXECUTE|DELETE"},
    {GENERIC_ALL, kRead | kWrite | kDelete, "GENERIC_ALL"},
    {FILE_READ_DATA, kRead, "FILE_READ_DATA"},
    {FILE_WRITE_DATA, kWrite, "FILE_WRITE_DATA"},
    {FILE_APPEND_DATA, kWrite, "FILE_APPEND_DATA"},
    {FILE_EXECUTE, kRead, "FILE_EXECUTE"},
    {FILE_READ_EA, kNone, "FILE_READ_EA"},
    {FILE_WRITE_EA, kNone, "FILE_WRITE_EA"},
    {FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kNone, "FILE_READ|WRITE_ATTRIBUTES"},
    {READ_CONTROL | WRITE_DAC | WRITE_OWNER | SYNCHRONIZE, kNone, "READ_CONTROL|WRITE_DAC|..."},
    {FILE_READ_DATA | FILE_EXECUTE, kRead, "FILE_READ_DATA|FILE_EXECUTE"},
    {FILE_WRITE_DATA | FILE_APPEND_DATA, kWrite, "FILE_WRITE_DATA|FILE_APPEND_DATA"},
    {FILE_READ_EA | FILE_WRITE_EA | SYNCHRONIZE, kNone, "FILE_READ_EA|FILE_WRITE_EA|SYNCHRONIZE"},
    {FILE_READ_DATA | FILE_EXECUTE | FILE_APPEND_DATA, kRead | kWrite,
     "FILE_READ_DATA|FILE_EXECUTE|FILE_APPEND_DATA"},
    {FILE_READ_DATA | FILE_EXECUTE | FILE_APPEND_DATA | DELETE, kRead | kWrite | kDelete,
     "FILE_READ_DATA|FILE_EXECUTE|FILE_APPEND_DATA|DELETE"},
};

const DWORD kShareModes[] = {0,
                             FILE_SHARE_READ,
                             FILE_SHARE_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE,
                             FILE_SHARE_DELETE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE,
                             FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};

// The access a share mode lets others request.
unsigned Allows(DWORD share) {
  return ((share & FILE_SHARE_READ) != 0 ? unsigned{kRead} : 0u) |
         ((share & FILE_SHARE_WRITE) != 0 ? unsigned{kWrite} : 0u) |
         ((share & FILE_SHARE_DELETE) != 0 ? unsigned{kDelete} : 0u);
}

bool SecondOpens(const Rights& first, DWORD firstShare, const Rights& second, DWORD secondShare) {
  if (first.access == kNone || second.access == kNone) return true;
  return (second.access & ~Allows(firstShare)) == 0 && (first.access & ~Allows(secondShare)) == 0;
}

// Every pair of openings of one file: 24 access masks by 8 share modes, each
// as the first and as the second opener.
void ShareModesOfEveryAccessRight(Files& files) {
  files.AddFile("shared.txt", "shared");
  std::vector<std::string> wrong;
  std::size_t pairs = 0;
  for (const Rights& first : kRightsTable) {
    for (const DWORD firstShare : kShareModes) {
      const Opened a = Open("shared.txt", first.mask, OPEN_EXISTING, firstShare);
      ASSERT_TRUE(a.ok()) << first.name << " share " << firstShare << ": error " << a.error;
      for (const Rights& second : kRightsTable) {
        for (const DWORD secondShare : kShareModes) {
          ++pairs;
          const bool opens = SecondOpens(first, firstShare, second, secondShare);
          const Opened b = Open("shared.txt", second.mask, OPEN_EXISTING, secondShare);
          if (b.ok()) Close(b.handle);
          if (b.ok() != opens || b.error != (opens ? ERROR_SUCCESS : ERROR_SHARING_VIOLATION)) {
            wrong.push_back(std::string(first.name) + " share " + std::to_string(firstShare) +
                            ", then " + second.name + " share " + std::to_string(secondShare) +
                            ": error " + std::to_string(b.error));
          }
        }
      }
      Close(a.handle);
    }
  }
  EXPECT_EQ(pairs, 36864u);
  EXPECT_TRUE(wrong.empty()) << wrong.size()
                             << " pairs answered otherwise, the first: " << wrong.front();
  EXPECT_EQ(files.Contents("shared.txt"), "shared");
}

// CreateFile: "If the specified file exists and is writable, the function
// truncates the file, the function succeeds, and last-error code is set to
// ERROR_ALREADY_EXISTS"; nothing there asks for write access, and the
// handle gets only the access it asked for.
void CreateAlwaysEmptiesAnExistingFileWhateverTheAccess(Files& files) {
  files.AddFile("old.txt", "old contents");
  const Opened f = Open("old.txt", GENERIC_READ, CREATE_ALWAYS);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f.error, ERROR_ALREADY_EXISTS);
  EXPECT_EQ(ReadUpTo(f.handle, 16), "");
  DWORD written = 0xFFFF;
  Api().SetLastError(kStale);
  EXPECT_FALSE(Api().WriteFile(f.handle, "x", 1, &written, nullptr));
  EXPECT_EQ(Api().GetLastError(), ERROR_ACCESS_DENIED);
  Close(f.handle);
  EXPECT_EQ(files.Contents("old.txt"), "");
}

// FILE_ATTRIBUTE_READONLY makes a read-only file; the handle that made it
// was granted write access and keeps it.
void ReadOnlyAttributeAtCreation(Files& files) {
  Api().SetLastError(kStale);
  const HANDLE h = Api().CreateFileA("fixed.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_READONLY, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Api().GetLastError(), ERROR_SUCCESS);
  WriteAll(h, "made");
  Close(h);
  EXPECT_EQ(files.Contents("fixed.txt"), "made");
  if (!files.RealWindows()) {  // under Wine the attribute is the mode, which root writes through
    const Opened writer = Open("fixed.txt", GENERIC_WRITE, OPEN_EXISTING);
    EXPECT_FALSE(writer.ok());
    EXPECT_EQ(writer.error, ERROR_ACCESS_DENIED);
  }
  const Opened reader = Open("fixed.txt", GENERIC_READ, OPEN_EXISTING);
  ASSERT_TRUE(reader.ok());
  EXPECT_EQ(ReadUpTo(reader.handle, 8), "made");
  Close(reader.handle);

  // CREATE_ALWAYS gives an existing file the attribute too.
  files.AddFile("replaced.txt", "old contents");
  Api().SetLastError(kStale);
  const HANDLE r = Api().CreateFileA("replaced.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_READONLY, nullptr);
  ASSERT_NE(r, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Api().GetLastError(), ERROR_ALREADY_EXISTS);
  WriteAll(r, "new");
  Close(r);
  EXPECT_EQ(files.Contents("replaced.txt"), "new");
  if (!files.RealWindows()) {
    const Opened writer = Open("replaced.txt", GENERIC_WRITE, OPEN_EXISTING);
    EXPECT_FALSE(writer.ok());
    EXPECT_EQ(writer.error, ERROR_ACCESS_DENIED);
  }
}

// What the layers do not keep is refused with ERROR_INVALID_PARAMETER before
// anything is opened or made; the real API does these things.
void WhatTheLayerDoesNotKeepIsRefused(Files& files) {
  struct Row {
    DWORD access, share, flags;
    const char* what;
  };
  const Row rows[] = {
      {GENERIC_WRITE, 0, FILE_FLAG_DELETE_ON_CLOSE, "FILE_FLAG_DELETE_ON_CLOSE"},
      {GENERIC_WRITE, 0, FILE_FLAG_OVERLAPPED, "FILE_FLAG_OVERLAPPED"},
      {GENERIC_WRITE, 0, FILE_FLAG_NO_BUFFERING, "FILE_FLAG_NO_BUFFERING"},
      {GENERIC_WRITE, 0, FILE_ATTRIBUTE_HIDDEN, "FILE_ATTRIBUTE_HIDDEN"},
      {GENERIC_WRITE, 0, FILE_ATTRIBUTE_TEMPORARY, "FILE_ATTRIBUTE_TEMPORARY"},
      {MAXIMUM_ALLOWED, 0, FILE_ATTRIBUTE_NORMAL, "MAXIMUM_ALLOWED"},
      {ACCESS_SYSTEM_SECURITY, 0, FILE_ATTRIBUTE_NORMAL, "ACCESS_SYSTEM_SECURITY"},
      {0x200, 0, FILE_ATTRIBUTE_NORMAL, "an access bit without a name"},
      {GENERIC_WRITE, 0x8, FILE_ATTRIBUTE_NORMAL, "a share bit without a name"},
      {GENERIC_WRITE, 0, 0x8, "an attribute bit without a name"},
  };
  int n = 0;
  for (const Row& row : rows) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(::testing::Message() << row.what << (existing ? ", existing" : ", missing"));
      const std::string name = "kept" + std::to_string(n++) + ".txt";
      if (existing) files.AddFile(name, "kept");
      Api().SetLastError(kStale);
      const HANDLE h = Api().CreateFileA(name.c_str(), row.access, row.share, nullptr,
                                         CREATE_ALWAYS, row.flags, nullptr);
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(Api().GetLastError(), ERROR_INVALID_PARAMETER);
      EXPECT_EQ(files.Contents(name), existing ? std::optional<std::string>("kept") : std::nullopt);
    }
  }
  // A template file and a security descriptor alike.
  files.AddFile("template.txt", "t");
  const Opened t = Open("template.txt", GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ);
  ASSERT_TRUE(t.ok());
  Api().SetLastError(kStale);
  EXPECT_EQ(Api().CreateFileA("new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, t.handle),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(Api().GetLastError(), ERROR_INVALID_PARAMETER);
  alignas(8) char security[24] = {};
  EXPECT_EQ(Api().CreateFileA("new.txt", GENERIC_WRITE, 0,
                              reinterpret_cast<SECURITY_ATTRIBUTES*>(security), CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(Api().GetLastError(), ERROR_INVALID_PARAMETER);
  Close(t.handle);
  EXPECT_EQ(files.Contents("new.txt"), std::nullopt);
}

// The hints and the attribute that change no result are taken: each opens a
// missing and an existing file for every disposition that can, and the
// handle writes and reads as any other.
void HintsOpenTheFileAsAnyOpeningDoes(Files& files) {
  struct Hint {
    DWORD flags;
    const char* what;
  };
  const Hint hints[] = {
      {FILE_FLAG_SEQUENTIAL_SCAN, "FILE_FLAG_SEQUENTIAL_SCAN"},
      {FILE_FLAG_RANDOM_ACCESS, "FILE_FLAG_RANDOM_ACCESS"},
      {FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_RANDOM_ACCESS, "both access hints"},
      {FILE_FLAG_WRITE_THROUGH, "FILE_FLAG_WRITE_THROUGH"},
      {FILE_FLAG_BACKUP_SEMANTICS, "FILE_FLAG_BACKUP_SEMANTICS"},
      {FILE_ATTRIBUTE_ARCHIVE, "FILE_ATTRIBUTE_ARCHIVE"},
      {FILE_FLAG_WRITE_THROUGH | FILE_FLAG_SEQUENTIAL_SCAN | FILE_ATTRIBUTE_READONLY,
       "hints beside the read-only attribute"},
  };
  int n = 0;
  for (const Hint& hint : hints) {
    for (const DWORD disposition :
         {CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING}) {
      for (const bool exists : {false, true}) {
        const bool missing =
            !exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING);
        const bool readOnly = exists && (hint.flags & FILE_ATTRIBUTE_READONLY) != 0;
        if (missing || (exists && disposition == CREATE_NEW) || readOnly) continue;
        SCOPED_TRACE(::testing::Message() << hint.what << ", disposition " << disposition
                                          << (exists ? ", existing" : ", missing"));
        const std::string name = "hinted" + std::to_string(n++) + ".txt";
        if (exists) files.AddFile(name, "0123");
        Api().SetLastError(kStale);
        const HANDLE h = Api().CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                           disposition, hint.flags, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << Api().GetLastError();
        const bool reportsExisting = disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS;
        EXPECT_EQ(Api().GetLastError(),
                  exists && reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        const bool emptied = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
        WriteAll(h, "ab");
        EXPECT_EQ(Seek(h, 0, FILE_BEGIN), 0u);
        EXPECT_EQ(ReadUpTo(h, 8), exists && !emptied ? "ab23" : "ab");
        Close(h);
        EXPECT_EQ(files.Contents(name), exists && !emptied ? "ab23" : "ab");
      }
    }
  }
}

// FILE_FLAG_BACKUP_SEMANTICS opens a directory where it is there
// (OPEN_EXISTING, OPEN_ALWAYS): a disk object whose handle moves no data.
// A disposition that would replace or empty it finds it there, as under
// Wine; without the flag the directory is refused as ever. Wine refuses a
// write to the handle as one to no file (ERROR_INVALID_HANDLE), the layers
// as a read.
void BackupSemanticsOpenADirectory(Files& files) {
  files.AddDirectory("sub");
  struct Row {
    const char* name;
    DWORD access, disposition;
    DWORD error;  // after the call; ERROR_SUCCESS or ERROR_ALREADY_EXISTS where it opens
  };
  const Row rows[] = {
      {"sub", GENERIC_READ, OPEN_EXISTING, ERROR_SUCCESS},
      {"sub", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, ERROR_SUCCESS},
      {"sub", GENERIC_READ, OPEN_ALWAYS, ERROR_ALREADY_EXISTS},
      {"sub/", GENERIC_READ, OPEN_EXISTING, ERROR_SUCCESS},
      {"sub", GENERIC_WRITE, CREATE_ALWAYS, ERROR_FILE_EXISTS},
      {"sub", GENERIC_WRITE, TRUNCATE_EXISTING, ERROR_FILE_EXISTS},
      {"sub", GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.name << ", access 0x" << std::hex << row.access
                                      << ", disposition " << row.disposition);
    Api().SetLastError(kStale);
    const HANDLE h = Api().CreateFileA(row.name, row.access, FILE_SHARE_READ, nullptr,
                                       row.disposition, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    EXPECT_EQ(Api().GetLastError(), row.error);
    const bool opens = row.error == ERROR_SUCCESS || row.error == ERROR_ALREADY_EXISTS;
    ASSERT_EQ(h != INVALID_HANDLE_VALUE, opens);
    if (!opens) continue;
    EXPECT_EQ(Api().GetFileType(h), FILE_TYPE_DISK);
    char bytes[4] = {};
    DWORD moved = 0xFFFF;
    EXPECT_FALSE(Api().ReadFile(h, bytes, sizeof bytes, &moved, nullptr));
    EXPECT_EQ(Api().GetLastError(), ERROR_INVALID_FUNCTION);
    EXPECT_EQ(moved, 0u);
    if ((row.access & GENERIC_WRITE) != 0) {
      moved = 0xFFFF;
      EXPECT_FALSE(Api().WriteFile(h, "ab", 2, &moved, nullptr));
      EXPECT_EQ(Api().GetLastError(),
                files.RealWindows() ? ERROR_INVALID_HANDLE : ERROR_INVALID_FUNCTION);
      EXPECT_EQ(moved, 0u);
    }
    Close(h);
  }
  const Opened plain = Open("sub", GENERIC_READ, OPEN_EXISTING);
  EXPECT_FALSE(plain.ok());
  EXPECT_EQ(plain.error, ERROR_ACCESS_DENIED);
  EXPECT_EQ(files.Contents("sub"), std::nullopt);
}

// A separator at the end names a directory: a directory opens as one (and is
// refused as such); over a file, or where the call would create one, the name
// is invalid; a missing file is not found, a missing directory a missing
// path. These are Wine's answers.
void NamesEndingInASeparator(Files& files) {
  files.AddFile("kept.txt", "kept");
  files.AddDirectory("sub");
  struct Row {
    const char* name;
    DWORD access, disposition, error;
  };
  const Row rows[] = {
      {"testfi/", GENERIC_WRITE, CREATE_ALWAYS, ERROR_INVALID_NAME},
      {"testfi/", GENERIC_WRITE, OPEN_ALWAYS, ERROR_INVALID_NAME},
      {"testfi/", GENERIC_WRITE, CREATE_NEW, ERROR_INVALID_NAME},
      {"testfi/", GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
      {"kept.txt/", GENERIC_READ, OPEN_EXISTING, ERROR_INVALID_NAME},
      {"kept.txt/", GENERIC_WRITE, OPEN_ALWAYS, ERROR_INVALID_NAME},
      {"kept.txt/", GENERIC_WRITE, CREATE_ALWAYS, ERROR_INVALID_NAME},
      {"kept.txt//", GENERIC_READ | GENERIC_WRITE, TRUNCATE_EXISTING, ERROR_INVALID_NAME},
      {"sub/", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
      {"sub/", GENERIC_WRITE, OPEN_ALWAYS, ERROR_ACCESS_DENIED},
      {"sub/", GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
      {"sub/x/", GENERIC_WRITE, CREATE_ALWAYS, ERROR_INVALID_NAME},
      {"missing/x/", GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.name << ", disposition " << row.disposition);
    const Opened f = Open(row.name, row.access, row.disposition);
    EXPECT_FALSE(f.ok());
    EXPECT_EQ(f.error, row.error);
    if (f.ok()) Close(f.handle);
  }
  for (const Row& row :
       {Row{"testfi/", 0, 0, ERROR_FILE_NOT_FOUND}, Row{"kept.txt/", 0, 0, ERROR_INVALID_NAME},
        Row{"sub/", 0, 0, ERROR_ACCESS_DENIED}}) {
    SCOPED_TRACE(row.name);
    Api().SetLastError(kStale);
    EXPECT_FALSE(Api().DeleteFileA(row.name));
    EXPECT_EQ(Api().GetLastError(), row.error);
  }
  EXPECT_EQ(files.Contents("kept.txt"), "kept");
  EXPECT_EQ(files.Contents("testfi"), std::nullopt);
  EXPECT_EQ(files.Contents("sub/x"), std::nullopt);
}

// The names of Windows' devices, as the last component, alone or with an
// extension: "Do not use the following reserved names for the name of a
// file: CON, PRN, AUX, NUL, COM0 [to] COM9, LPT0 [to] LPT9 ... Also avoid
// these names followed immediately by an extension; for example, NUL.txt and
// NUL.tar.gz are both equivalent to NUL" (Naming Files, Paths, and
// Namespaces). Windows opens the device; the layers have none and refuse the
// name. Names that only begin like one are files.
void DeviceNamesOfWindowsAreRefused(Files& files) {
  files.AddDirectory("sub");
  if (!files.RealWindows()) {
    for (const char* name : {"nul", "NUL", "Nul.txt", "nul.tar.gz", "nul ", "nul:", "sub/nul",
                             "con", "CON.log", "prn", "aux.c", "com0", "COM1", "lpt9.txt"}) {
      SCOPED_TRACE(name);
      for (const DWORD disposition : {OPEN_ALWAYS, OPEN_EXISTING, CREATE_NEW}) {
        const Opened f = Open(name, GENERIC_WRITE, disposition);
        EXPECT_FALSE(f.ok());
        EXPECT_EQ(f.error, ERROR_INVALID_NAME);
      }
      EXPECT_EQ(files.Contents(name), std::nullopt);
      Api().SetLastError(kStale);
      EXPECT_FALSE(Api().DeleteFileA(name));
      EXPECT_EQ(Api().GetLastError(), ERROR_INVALID_NAME);
    }
  }
  for (const char* name : {"null", "nul_", "connect.txt", "console", "auxiliary", "com", "com10",
                           "lpt.txt", "sub/nully", "xnul"}) {
    SCOPED_TRACE(name);
    const Opened f = Open(name, GENERIC_WRITE, CREATE_NEW);
    ASSERT_TRUE(f.ok()) << f.error;
    WriteAll(f.handle, name);
    Close(f.handle);
    EXPECT_EQ(files.Contents(name), name);
  }
}

// Every disposition over a missing and an existing file, for each kind of
// access and each share mode, on one file at a time: whether the call opens
// and its last error (as in DispositionsOverExistingAndMissingFiles), what the
// handle may do (as in RightsDecideWhatAHandleMayDo), which openings it
// admits beside it (as in ShareModesOfEveryAccessRight), and the file it
// leaves. The expectations follow from those rules, written out per row.
void EveryAccessDispositionAndShareMode(Files& files) {
  struct Kind {
    Rights rights;
    bool reads, writes, appendsOnly;
  };
  const Kind kinds[] = {
      {{0, kNone, "0"}, false, false, false},
      {{GENERIC_READ, kRead, "GENERIC_READ"}, true, false, false},
      {{GENERIC_WRITE, kWrite, "GENERIC_WRITE"}, false, true, false},
      {{GENERIC_READ | GENERIC_WRITE, kRead | kWrite, "GENERIC_READ|GENERIC_WRITE"},
       true,
       true,
       false},
      {{GENERIC_EXECUTE, kRead, "GENERIC_EXECUTE"}, false, false, false},
      {{GENERIC_ALL, kRead | kWrite | kDelete, "GENERIC_ALL"}, true, true, false},
      {{FILE_READ_DATA, kRead, "FILE_READ_DATA"}, true, false, false},
      {{FILE_WRITE_DATA, kWrite, "FILE_WRITE_DATA"}, false, true, false},
      {{FILE_APPEND_DATA, kWrite, "FILE_APPEND_DATA"}, false, true, true},
      {{FILE_READ_DATA | FILE_APPEND_DATA, kRead | kWrite, "FILE_READ_DATA|FILE_APPEND_DATA"},
       true,
       true,
       true},
      {{FILE_EXECUTE, kRead, "FILE_EXECUTE"}, false, false, false},
      {{DELETE, kDelete, "DELETE"}, false, false, false},
      {{GENERIC_WRITE | DELETE, kWrite | kDelete, "GENERIC_WRITE|DELETE"}, false, true, false},
      {{FILE_READ_ATTRIBUTES | SYNCHRONIZE, kNone, "FILE_READ_ATTRIBUTES|SYNCHRONIZE"},
       false,
       false,
       false},
      {{FILE_DELETE_CHILD, kNone, "FILE_DELETE_CHILD"}, false, false, false},
  };
  // Openings beside the handle: each of one class that shares everything,
  // and one that shares nothing.
  struct Probe {
    Rights rights;
    DWORD share;
  };
  constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const Probe probes[] = {{{FILE_READ_DATA, kRead, "FILE_READ_DATA"}, kAll},
                          {{FILE_WRITE_DATA, kWrite, "FILE_WRITE_DATA"}, kAll},
                          {{DELETE, kDelete, "DELETE"}, kAll},
                          {{FILE_READ_DATA, kRead, "FILE_READ_DATA"}, 0}};
  std::vector<std::string> wrong;
  const auto expect = [&](bool same, const std::string& what) {
    if (!same) wrong.push_back(what);
  };
  int n = 0;
  for (const Kind& a : kinds) {
    for (const DWORD disposition :
         {CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING}) {
      // Wine truncates without GENERIC_WRITE; TruncatingNeedsWriteAccess holds the layers.
      const bool refused = disposition == TRUNCATE_EXISTING && (a.rights.mask & GENERIC_WRITE) == 0;
      if (refused && files.RealWindows()) continue;
      for (const bool exists : {false, true}) {
        for (const DWORD share : kShareModes) {
          const std::string name = "sweep" + std::to_string(n++);
          const std::string what = std::string(a.rights.name) + ", disposition " +
                                   std::to_string(disposition) + (exists ? ", existing" : "") +
                                   ", share " + std::to_string(share) + ": ";
          if (exists) files.AddFile(name, "0123");
          const bool missing =
              !exists && (disposition == OPEN_EXISTING || disposition == TRUNCATE_EXISTING);
          const bool taken = exists && disposition == CREATE_NEW;
          const bool opens = !refused && !missing && !taken;
          const DWORD error =
              refused   ? ERROR_INVALID_PARAMETER
              : missing ? ERROR_FILE_NOT_FOUND
              : taken   ? ERROR_FILE_EXISTS
              : exists && (disposition == OPEN_ALWAYS || disposition == CREATE_ALWAYS)
                  ? ERROR_ALREADY_EXISTS
                  : ERROR_SUCCESS;
          const Opened f = Open(name, a.rights.mask, disposition, share);
          expect(f.ok() == opens && f.error == error,
                 what + "opens " + std::to_string(f.ok()) + ", error " + std::to_string(f.error));
          const bool emptied =
              opens && exists && (disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING);
          std::optional<std::string> after;  // nothing where no file is
          if (exists || opens) after = emptied || !exists ? "" : "0123";
          if (f.ok()) {
            char byte = 0;
            DWORD count = 0xFFFF;
            Api().SetLastError(kStale);
            const BOOL read = Api().ReadFile(f.handle, &byte, 1, &count, nullptr);
            expect(read == (a.reads ? TRUE : FALSE) &&
                       (a.reads || Api().GetLastError() == ERROR_ACCESS_DENIED),
                   what + "ReadFile " + std::to_string(read));
            expect(Api().SetFilePointer(f.handle, 0, nullptr, FILE_BEGIN) == 0, what + "seek");
            Api().SetLastError(kStale);
            const BOOL written = Api().WriteFile(f.handle, "XY", 2, &count, nullptr);
            expect(written == (a.writes ? TRUE : FALSE) && count == (a.writes ? 2u : 0u) &&
                       (a.writes || Api().GetLastError() == ERROR_ACCESS_DENIED),
                   what + "WriteFile " + std::to_string(written));
            if (a.writes) {
              *after =
                  a.appendsOnly || after->size() <= 2 ? *after + "XY" : "XY" + after->substr(2);
            }
            for (const Probe& probe : probes) {
              const Opened beside = Open(name, probe.rights.mask, OPEN_EXISTING, probe.share);
              if (beside.ok()) Close(beside.handle);
              const bool admitted = SecondOpens(a.rights, share, probe.rights, probe.share);
              expect(beside.ok() == admitted &&
                         beside.error == (admitted ? ERROR_SUCCESS : ERROR_SHARING_VIOLATION),
                     what + "beside it " + probe.rights.name + " share " +
                         std::to_string(probe.share) + ": error " + std::to_string(beside.error));
            }
            Close(f.handle);
          }
          expect(files.Contents(name) == after,
                 what + "leaves " + files.Contents(name).value_or("nothing"));
        }
      }
    }
  }
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " answers differ, the first: " << wrong.front();
}

const Case kOpeningCases[] = {
    {TELGEN_CASE(CreatingDispositionsMakeAnEmptyDiskFile)},
    {TELGEN_CASE(OpenAlwaysKeepsAnExistingFile)},
    {TELGEN_CASE(DispositionsOverExistingAndMissingFiles)},
    {TELGEN_CASE(TruncatingNeedsWriteAccess), "Wine opens the file for reading and empties it"},
    {TELGEN_CASE(SecondOpenerOfAnExclusiveFileIsRefused)},
    {TELGEN_CASE(ReadOnlyFileRefusesWriting),
     "under Wine the read-only attribute is the file's mode, which root writes through"},
    {TELGEN_CASE(DirectoryInTheWayIsRefused)},
    {TELGEN_CASE(MissingDirectoryIsAMissingPath)},
    {TELGEN_CASE(NameOfAtMost255Bytes)},
    {TELGEN_CASE(ReservedCharactersMakeAnInvalidName)},
    {TELGEN_CASE(ASecondOpeningFollowsTheShareModesOfBoth)},
    {TELGEN_CASE(TheFileIsFreeAgainOnceItsHandleIsClosed)},
    {TELGEN_CASE(SharedHandlesGiveBackTheirShareWhenClosed)},
    {TELGEN_CASE(ShareModesOfEveryAccessRight)},
    {"CreateAlwaysEmptiesAnExistingFileWhateverTheAccess",
     CreateAlwaysEmptiesAnExistingFileWhateverTheAccess},
    {TELGEN_CASE(ReadOnlyAttributeAtCreation)},
    {TELGEN_CASE(WhatTheLayerDoesNotKeepIsRefused), "the real API does what the layers refuse"},
    {TELGEN_CASE(HintsOpenTheFileAsAnyOpeningDoes)},
    {TELGEN_CASE(BackupSemanticsOpenADirectory)},
    {TELGEN_CASE(NamesEndingInASeparator)},
    {TELGEN_CASE(DeviceNamesOfWindowsAreRefused)},
    {TELGEN_CASE(EveryAccessDispositionAndShareMode)},
};

// In a namespace of its own: the program is one translation unit, and the
// names the macro makes for each instantiation would meet.
namespace opening {
INSTANTIATE_TEST_SUITE_P(BothLayers, FileServices, OverBothLayers(kOpeningCases), CaseName);
}  // namespace opening

}  // namespace
}  // namespace win32
