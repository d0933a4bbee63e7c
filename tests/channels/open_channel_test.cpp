#include "channels/open_channel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "channel_fixture.h"
#include "channels/close_channel.h"
#include "channels/write_channel.h"
#include "support/program.h"

namespace telgen::testing {
namespace {

using F = OpenFlags;
using OpenChannelTest = ChannelTest;

// Make puts the mode in the high byte and access with sharing in the low one. The literal 0x261
// used below is therefore mode 0x02, output, with 0x61: write access, fixed access and no sharing.
constexpr std::uint16_t kRecordMode = F::Make(F::ModeRecord, F::AccessWrite | F::ShareNone);
constexpr std::uint16_t kReadMode = F::Make(F::ModeRead, F::AccessRead | F::ShareNone);
constexpr std::uint16_t kAppendShared = F::Make(F::ModeAppend, F::AccessWrite | F::ShareBoth);
// Fixed access limits the opening to one attempt, which the sharing test below depends on.
constexpr std::uint16_t kOutputSharedFixed =
    F::Make(F::ModeOutput, F::AccessWrite | F::AccessFixed | F::ShareBoth);

// One opening and its expected outcome. A row that is meant to succeed also has its channel closed
// by the loop.
struct CheckCase {
  const char* what;
  std::int16_t channel;
  // A std::string and not a C string, because one row has a zero byte inside the name, which must
  // reach the check with its full length of 3.
  std::string name;
  std::uint16_t flags;
  std::int32_t recordLength;
  // The handle is made on "f" before the opening and creates that file, so such a row has fileMade
  // true even where the opening is refused.
  bool callerHandle;
  bool nineOpen;        // channel 9 is open on "nine" beforehand
  std::uint8_t number;  // 0: the opening succeeds
  bool fileMade;        // "f" exists afterwards
};

// The checks in the order they are made: each row fails an earlier check and
// a later one, and must report the earlier.
const CheckCase kCheckCases[] = {
    {"empty name before bad channel", -1, "", kOutput, 128, false, false, 64, false},
    {"question mark before bad channel", -1, "f?", kOutput, 128, false, false, 64, false},
    {"asterisk", 9, "*f", kOutput, 128, false, false, 64, false},
    {"zero byte", 9, std::string("f\0g", 3), kOutput, 128, false, false, 64, false},
    {"wildcard with a caller handle", 9, "f?", kOutput, 128, true, false, 64, true},
    {"bad channel before length", -1, "f", kRecordMode, 0, false, false, 52, false},
    {"negative channel", -1, "f", kOutput, 128, false, false, 52, false},
    {"record mode length 0", 9, "f", kRecordMode, 0, false, false, 5, false},
    {"read mode negative length", 9, "f", kReadMode, -3, false, false, 5, false},
    {"name before busy", 9, "f?", kOutput, 128, false, true, 64, false},
    {"length before busy", 9, "f", kRecordMode, 0, false, true, 5, false},
    {"busy", 9, "f", kOutput, 128, false, true, 55, false},
    {"missing directory", 9, "nowhere/f", kOutput, 128, false, false, 76, false},
    {"missing file in read mode", 9, "f", kReadMode, 16, false, false, 53, false},
    {"creation before record length", 9, "nowhere/f", kRecordMode, 40000, false, false, 76, false},
    // Refused once the file was made: it stays, empty.
    {"record length above 32768", 9, "f", kRecordMode, 40000, false, false, 5, true},
    {"append to a device", 9, TELGEN_NULL_DEVICE, kAppendShared, 1, false, false, 54, false},
    {"read mode on a device", 9, TELGEN_NULL_DEVICE, kReadMode, 16, false, false, 0, false},
    {"channel 0", 0, "f", kOutput, 128, false, false, 0, true},
    {"empty name with a caller handle", 9, "", kOutput, 128, true, false, 0, true},
    {"output mode ignores the record length", 9, "f", kOutput, -5, false, false, 0, true},
    {"byte-record mode ignores the record length", 9, "f",
     F::Make(F::ModeByteRecords, F::AccessWrite | F::ShareNone), -5, false, false, 0, true},
    {"record mode at 32768", 9, "f", kRecordMode, 32768, false, false, 0, true},
};

TEST_F(OpenChannelTest, ChecksInTheirOrder) {
  for (const CheckCase& c : kCheckCases) {
    SCOPED_TRACE(c.what);
    ErrorSlot setup;
    if (c.nineOpen) OpenChannel(9, Text("nine"), kOutput, 128, 1, nullptr, setup);
    win32::HANDLE given = c.callerHandle ? OwnHandle("f") : nullptr;
    const std::int64_t handlesBefore = injector_.OpenHandles();

    ErrorSlot slot;
    OpenChannel(c.channel, Text(c.name), c.flags, c.recordLength, 1, given, slot);
    ASSERT_TRUE(LocksFree());
    EXPECT_EQ(slot.word, Recorded(c.number));
    EXPECT_EQ(fs::exists("f"), c.fileMade);
    ChannelRecord* record = Channel(c.channel);
    if (c.number != 0) {
      if (!c.nineOpen) {
        EXPECT_EQ(record, nullptr);
      }
      EXPECT_EQ(injector_.OpenHandles(), handlesBefore);  // nothing opened, nothing closed
      EXPECT_EQ(injector_.LiveTexts(), c.nineOpen ? 2 : 0);
    } else {
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->channelNumber, c.channel);
      EXPECT_GE(record->recordLength, 1);
      CloseChannel(c.channel, slot);
      EXPECT_EQ(slot.word, 0u);
    }
    if (c.nineOpen) {
      ChannelRecord* nine = Channel(9);
      ASSERT_NE(nine, nullptr);
      EXPECT_EQ(nine->fileName.view(), "nine");
      CloseChannel(9, setup);
    }
    if (given != nullptr) {
      EXPECT_TRUE(win32::Api().CloseHandle(given));
    }
    ExpectNothingLeft();
    fs::remove("f");
    fs::remove("nine");
  }
}

TEST_F(OpenChannelTest, OutputModeEmptiesAnExistingFileOrCreatesAMissingOne) {
  for (const bool exists : {true, false}) {
    SCOPED_TRACE(exists ? "existing" : "missing");
    if (exists) WriteBytes(kFirstName, "old content\r\n");
    ErrorSlot slot;
    OpenChannel(9, Text(kFirstName), kOutput, 128, 3, nullptr, slot);
    EXPECT_EQ(slot.word, 0u);
    EXPECT_EQ(fs::file_size(kFirstName), 0u);

    ChannelRecord* record = Channel(9);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->kind, ChannelKind::Disk);
    EXPECT_EQ(record->mode, F::ModeOutput);
    EXPECT_EQ(record->access, 0x61);
    EXPECT_EQ(record->recordLength, 1);
    EXPECT_EQ(record->option, 1);
    EXPECT_EQ(record->channelFlags, 0);
    EXPECT_EQ(record->position, 0u);
    EXPECT_EQ(record->column, 0u);
    EXPECT_EQ(record->fileName.view(), kFirstName);
    EXPECT_EQ(record->next, nullptr);
    // The record and its name; the temporary name was released.
    EXPECT_EQ(injector_.LiveTexts(), 2);
    EXPECT_EQ(injector_.OpenHandles(), 1);

    CloseChannel(9, slot);
    EXPECT_EQ(slot.word, 0u);
    fs::remove(kFirstName);
  }
}

TEST_F(OpenChannelTest, ALongNameOpensItsFirst255Bytes) {
  // The question mark lies past the part that counts.
  const std::string first(255, 'n');
  ErrorSlot slot;
  OpenChannel(9, Text(first + "?" + std::string(44, 'x')), kOutput, 128, 1, nullptr, slot);
  EXPECT_EQ(slot.word, 0u);
  ChannelRecord* record = Channel(9);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->fileName.view(), first);
  EXPECT_EQ(Entries(), std::set<std::string>{first});
  CloseChannel(9, slot);
}

TEST_F(OpenChannelTest, ABusyNumberLeavesTheOpenChannelUsable) {
  ErrorSlot slot;
  OpenChannel(9, Text("a"), kOutput, 128, 1, nullptr, slot);
  ChannelRecord* first = Channel(9);
  OpenChannel(9, Text("b"), kOutput, 128, 1, nullptr, slot);
  ASSERT_TRUE(LocksFree());
  EXPECT_EQ(slot.word, Recorded(55));
  EXPECT_FALSE(fs::exists("b"));
  EXPECT_EQ(Channel(9), first);
  EXPECT_EQ(first->next, nullptr);

  ErrorSlot writing;
  WriteChannelText(9, Text("abc"), writing);
  CloseChannel(9, writing);
  EXPECT_EQ(writing.word, 0u);
  EXPECT_EQ(ReadBytes("a"), "abc");
}

TEST_F(OpenChannelTest, AnUnsharedChannelKeepsOtherOpenersOut) {
  // 1 is no sharing; codes without a meaning share nothing either. A shared
  // channel lets a second shared opener in.
  const std::uint8_t codes[] = {1, 0, 5, 6, 7, 4};
  for (const std::uint8_t code : codes) {
    SCOPED_TRACE(static_cast<int>(code));
    ErrorSlot slot;
    // The code goes into the sharing bits of the low byte, next to the write access.
    OpenChannel(9, Text("s"), F::Make(F::ModeOutput, F::AccessWrite | code), 1, 1, nullptr, slot);
    EXPECT_EQ(slot.word, 0u);
    // One attempt only: a second one without write access would ask for no
    // access at all, which no share mode keeps out.
    OpenChannel(10, Text("s"), kOutputSharedFixed, 1, 1, nullptr, slot);
    ASSERT_TRUE(LocksFree());
    if (code == F::ShareBoth) {
      EXPECT_EQ(slot.word, 0u);
      CloseChannel(10, slot);
    } else {
      // The system's refusal to share the file is reported as 70, the same number as a refused
      // creation.
      EXPECT_EQ(slot.word, Recorded(70));
      EXPECT_EQ(Channel(10), nullptr);
    }
    CloseChannel(9, slot);
    // Once the first channel is closed the file is free again.
    ErrorSlot again;
    // With channel 9 gone the same file opens, so the refusal above came from sharing and not from
    // the file or the number. The old slot may still hold 70, hence the new one.
    OpenChannel(10, Text("s"), kOutputShared, 1, 1, nullptr, again);
    EXPECT_EQ(again.word, 0u);
    CloseChannel(10, again);
    ExpectNothingLeft();
  }
}

TEST_F(OpenChannelTest, ADeviceIsNeitherSoughtNorTruncated) {
  // Shared, so that other processes using the device are not kept out.
  ErrorSlot slot;
  OpenChannel(9, Text(TELGEN_NULL_DEVICE), kOutputShared, 128, 1, nullptr, slot);
  EXPECT_EQ(slot.word, 0u);
  ChannelRecord* record = Channel(9);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->kind, ChannelKind::Device);

  WriteChannelText(9, Text("hello"), slot);
  // The column counts the 5 bytes of "hello", while the position stays 0, since it is not kept for
  // a device.
  EXPECT_EQ(record->column, 5u);
  EXPECT_EQ(record->position, 0u);
  WriteChannelLineEnd(9, slot);
  EXPECT_EQ(record->column, 0u);
  EXPECT_EQ(record->position, 0u);
  EXPECT_EQ(slot.word, 0u);

  // A write that takes fewer bytes than it was given counts as a failure on a device: it records
  // 57, and the column stays at 0 without counting the part that went out.
  FailNext(Service::WriteFile, 0, FaultKind::ShortWrite);
  WriteChannelText(9, Text("abcd"), slot);
  ASSERT_TRUE(LocksFree());
  EXPECT_EQ(slot.word, Recorded(57));
  EXPECT_EQ(record->column, 0u);

  ErrorSlot closing;
  CloseChannel(9, closing);
  EXPECT_EQ(closing.word, 0u);
  // These counts cover the whole test, so neither the opening, the writes nor the closing moved or
  // cut the device.
  EXPECT_EQ(injector_.Calls(Service::SetFilePointer), 0u);
  EXPECT_EQ(injector_.Calls(Service::SetEndOfFile), 0u);
}

TEST_F(OpenChannelTest, OpenCloseAndOpenAgainUnderTheSameNumber) {
  ErrorSlot slot;
  OpenChannel(9, Text(kFirstName), kOutput, 128, 1, nullptr, slot);
  WriteChannelText(9, Text("first"), slot);
  CloseChannel(9, slot);
  OpenChannel(9, Text(kSecondName), kOutput, 128, 1, nullptr, slot);
  EXPECT_EQ(slot.word, 0u);
  ChannelRecord* head = Runtime().channels.head;
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->next, nullptr);
  EXPECT_EQ(head->fileName.view(), kSecondName);
  WriteChannelText(9, Text("second"), slot);
  CloseChannel(9, slot);
  EXPECT_EQ(slot.word, 0u);
  EXPECT_EQ(ReadBytes(kFirstName), "first");
  EXPECT_EQ(ReadBytes(kSecondName), "second");
}

TEST_F(OpenChannelTest, OtherModesPositionTheFileTheirWay) {
  WriteBytes("f", "0123456789");
  ErrorSlot slot;
  const std::uint8_t write = F::AccessRead | F::AccessWrite | F::ShareNone;

  // Append starts at the end of the 10 bytes, so the two bytes written take the position from 10
  // to 12. The length 64 is ignored and stored as 1.
  OpenChannel(9, Text("f"), F::Make(F::ModeAppend, write), 64, 1, nullptr, slot);
  ASSERT_NE(Channel(9), nullptr);
  EXPECT_EQ(Channel(9)->position, 10u);
  EXPECT_EQ(Channel(9)->recordLength, 1);
  WriteChannelText(9, Text("ab"), slot);
  EXPECT_EQ(Channel(9)->position, 12u);
  CloseChannel(9, slot);
  EXPECT_EQ(ReadBytes("f"), "0123456789ab");

  // Record mode keeps the length 64 as passed. Its position starts with all bits set, not at 0, so
  // code that reads the position must not take it for an offset yet.
  OpenChannel(9, Text("f"), F::Make(F::ModeRecord, write), 64, 0, nullptr, slot);
  ASSERT_NE(Channel(9), nullptr);
  EXPECT_EQ(Channel(9)->recordLength, 64);
  EXPECT_EQ(Channel(9)->position, ~std::uint64_t{0});
  CloseChannel(9, slot);

  // The read mode fills the buffer while opening. It may take up to 64 bytes, but the file now has
  // 12, and bytesRead holds the number actually read.
  OpenChannel(9, Text("f"), F::Make(F::ModeRead, write), 64, 1, nullptr, slot);
  ASSERT_NE(Channel(9), nullptr);
  EXPECT_EQ(Channel(9)->bytesRead, 12u);
  CloseChannel(9, slot);

  EXPECT_EQ(slot.word, 0u);
  // The text is still the one the append left: opening and closing in record and read mode did not
  // cut the file.
  EXPECT_EQ(ReadBytes("f"), "0123456789ab");
}

// A mode with the bit 0x10 leaves the file where it is; one that matches no
// row of its own (0x22 is output with more) is sought to the start. Neither
// empties the file at opening, and neither may be written; closing cuts the
// file at the pointer only under the output bit.
TEST_F(OpenChannelTest, ModesWithoutAPositioningOfTheirOwn) {
  // The number of SetFilePointer calls expected from the opening, and the file's text once the
  // channel is closed.
  struct Case {
    std::uint8_t mode;
    std::uint64_t seeks;
    const char* closed;
  };
  for (const Case c : {Case{F::ModeUnpositioned, 0, "0123456789"},
                       Case{F::ModeOutput | F::ModeByteRecords, 1, ""}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    WriteBytes("f", "0123456789");
    const std::uint64_t seeks = injector_.Calls(Service::SetFilePointer);
    ErrorSlot slot;
    OpenChannel(9, Text("f"), F::Make(c.mode, F::AccessWrite | F::ShareNone), 8, 1, nullptr, slot);
    ASSERT_TRUE(LocksFree());
    EXPECT_EQ(slot.word, 0u);
    EXPECT_EQ(injector_.Calls(Service::SetFilePointer) - seeks, c.seeks);
    // An absolute count, which works because the row whose closing cuts the file comes last. A row
    // added after it would have to compare with a count taken beforehand, as the seeks do.
    EXPECT_EQ(injector_.Calls(Service::SetEndOfFile), 0u);
    ASSERT_NE(Channel(9), nullptr);
    EXPECT_EQ(Channel(9)->position, 0u);
#if !defined(_WIN32)  // Windows lets nobody read a file held unshared
    EXPECT_EQ(ReadBytes("f"), "0123456789");
#endif
    WriteChannelText(9, Text("ab"), slot);
    EXPECT_EQ(slot.word, Recorded(54));
    // The slot holds the 54 from the refused write; clearing it lets the closing's own result be
    // seen.
    slot = {};
    CloseChannel(9, slot);
    EXPECT_EQ(slot.word, 0u);
    // With the output bit set, the file was sought to offset 0 and nothing was written, so cutting
    // at the pointer leaves it empty. The unpositioned mode keeps its 10 bytes.
    EXPECT_EQ(ReadBytes("f"), c.closed);
  }
}

// Faults during an opening, on an existing file: each gives its number, and
// the handle the opening obtained is closed again.
TEST_F(OpenChannelTest, AFaultDuringOpeningLeavesNothingBehind) {
  struct Case {
    const char* what;
    Service service;
    std::uint64_t nth;  // 1: the next call of the service
    win32::DWORD error;
    std::uint8_t number;
    const char* contents;
  };
  const Case cases[] = {
      {"creation refused", Service::CreateFileA, 1, 0, 70, "old"},
      {"creation, path missing", Service::CreateFileA, 1, win32::ERROR_PATH_NOT_FOUND, 76, "old"},
      {"seek", Service::SetFilePointer, 1, 0, 72, "old"},
      {"truncation", Service::SetEndOfFile, 1, 0, 70, "old"},
      {"truncation, disk full", Service::SetEndOfFile, 1, win32::ERROR_DISK_FULL, 61, "old"},
      {"record allocation", Service::SysAllocStringByteLen, 1, 0, 7, "old"},
      {"name allocation", Service::SysAllocStringByteLen, 2, 0, 7, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes("f", "old");
    TextValue name = Text("f");
    const std::uint64_t creations = injector_.Calls(Service::CreateFileA);
    FailNext(c.service, c.error, FaultKind::Failure, c.nth);
    ErrorSlot slot;
    OpenChannel(9, std::move(name), kOutput, 128, 1, nullptr, slot);
    ASSERT_TRUE(LocksFree());
    EXPECT_EQ(slot.word, Recorded(c.number));
    EXPECT_EQ(ReadBytes("f"), c.contents);
    if (c.service == Service::SysAllocStringByteLen && c.nth == 1) {
      EXPECT_EQ(injector_.Calls(Service::CreateFileA), creations);
    }
    ExpectNothingLeft();
    injector_.Clear();

    // The number is free.
    OpenChannel(9, Text("f"), kOutput, 128, 1, nullptr, slot);
    EXPECT_NE(Channel(9), nullptr);
    CloseChannel(9, slot);
  }
}

// Read and append modes position the file by their own steps; a fault in
// any of them fails the opening and leaves the file as it was.
TEST_F(OpenChannelTest, AFaultWhileAReadOrAppendOpeningPositionsTheFileFailsIt) {
  struct Case {
    const char* what;
    std::uint16_t flags;
    Service service;
    std::uint8_t number;
  };
  const Case cases[] = {
      {"read mode, seek", kReadMode, Service::SetFilePointer, 72},
      {"read mode, first read", kReadMode, Service::ReadFile, 70},
      {"append mode, seek to the end", kAppendShared, Service::SetFilePointer, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes("f", "old");
    // The failing read is given an explicit error, access denied, which the opening reports as 70;
    // both seeks are expected to give 72.
    FailNext(c.service, c.service == Service::ReadFile ? win32::ERROR_ACCESS_DENIED : 0);
    ErrorSlot slot;
    OpenChannel(9, Text("f"), c.flags, 16, 1, nullptr, slot);
    ASSERT_TRUE(LocksFree());
    EXPECT_EQ(slot.word, Recorded(c.number));
    EXPECT_EQ(Channel(9), nullptr);
    ExpectNothingLeft();
    // Neither mode cuts the file on its way out, even though the append row holds write access.
    EXPECT_EQ(ReadBytes("f"), "old");
    injector_.Clear();
  }
}

// A handle whose type the system does not know (and says so without an
// error) is a device: neither sought nor cut.
TEST_F(OpenChannelTest, AHandleOfUnknownTypeOpensAsADevice) {
  WriteBytes("f", "old");
  // Starts from the table in force, the injector's, and replaces one entry, so the other services
  // are still counted.
  win32::Win32Api unknown = win32::Api();
  unknown.GetFileType = [](win32::HANDLE) -> win32::DWORD {
    // GetFileType returns the unknown type both for a failure and for a type it cannot name; the
    // last error tells them apart. Clearing it selects the second meaning, whereas a failed query
    // makes the opening fail with 51.
    win32::NativeApi().SetLastError(win32::ERROR_SUCCESS);
    return win32::FILE_TYPE_UNKNOWN;
  };
  const win32::Win32Api& previous = win32::InstallApi(unknown);
  const std::uint64_t seeks = injector_.Calls(Service::SetFilePointer);
  ErrorSlot slot;
  OpenChannel(9, Text("f"), kOutput, 128, 1, nullptr, slot);
  // Put back before the checks: the table is a local of this test, and an ASSERT that returns
  // early would leave it installed after it is gone.
  win32::InstallApi(previous);
  EXPECT_EQ(slot.word, 0u);
  ASSERT_NE(Channel(9), nullptr);
  EXPECT_EQ(Channel(9)->kind, ChannelKind::Device);
  EXPECT_EQ(injector_.Calls(Service::SetFilePointer), seeks);
  CloseChannel(9, slot);
  EXPECT_EQ(slot.word, 0u);
  // Although opened for output, the file keeps its text, as it was cut neither at the opening nor
  // at the closing.
  EXPECT_EQ(ReadBytes("f"), "old");
}

// Faults after the opening made the file: the handle is closed and the file
// stays, empty. Nothing is removed by name: the name may lead to another
// program's file by then.
TEST_F(OpenChannelTest, AFaultAfterCreationLeavesTheMadeFileEmptyAndRemovesNothing) {
  struct Case {
    const char* what;
    Service service;
    std::uint64_t nth;
    std::uint8_t number;
  };
  const Case cases[] = {
      {"file type", Service::GetFileType, 1, 51},
      {"seek", Service::SetFilePointer, 1, 72},
      {"truncation", Service::SetEndOfFile, 1, 70},
      {"name allocation", Service::SysAllocStringByteLen, 2, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextValue name = Text("made");
    FailNext(c.service, 0, FaultKind::Failure, c.nth);
    ErrorSlot slot;
    OpenChannel(9, std::move(name), kOutput, 128, 1, nullptr, slot);
    ASSERT_TRUE(LocksFree());
    EXPECT_EQ(slot.word, Recorded(c.number));
    EXPECT_EQ(Entries(), std::set<std::string>{"made"});
    EXPECT_EQ(ReadBytes("made"), "");
    ExpectNothingLeft();
    fs::remove("made");
    injector_.Clear();
  }
  EXPECT_EQ(injector_.Calls(Service::DeleteFileA), 0u);
}

// Another program moves a file of its own onto the name while the opening
// that made the file fails to empty it (an editor's atomic save): that file
// is left as it was. Windows refuses to replace a file that is held
// unshared; there the made file stays, empty, and the other one keeps its
// own name.
TEST_F(OpenChannelTest, AFileMovedOntoTheNameDuringAFailedOpeningIsLeftAsItWas) {
  static win32::BOOL (*inner)(win32::HANDLE) = nullptr;
  win32::Win32Api raced = win32::Api();
  inner = raced.SetEndOfFile;
  raced.SetEndOfFile = [](win32::HANDLE file) {
    std::error_code ignored;
    fs::rename("theirs", kFirstName, ignored);
    return inner(file);
  };
  WriteBytes("theirs", "their bytes");
  FailNext(Service::SetEndOfFile, win32::ERROR_GEN_FAILURE);
  const win32::Win32Api& previous = win32::InstallApi(raced);
  ErrorSlot slot;
  OpenChannel(9, Text(kFirstName), kOutput, 128, 1, nullptr, slot);
  win32::InstallApi(previous);
  ASSERT_TRUE(LocksFree());
  EXPECT_EQ(slot.word, Recorded(72));
  if (fs::exists("theirs")) {
    EXPECT_EQ(ReadBytes("theirs"), "their bytes");
    EXPECT_EQ(ReadBytes(kFirstName), "");
  } else {
    EXPECT_EQ(ReadBytes(kFirstName), "their bytes");
  }
  EXPECT_EQ(injector_.Calls(Service::DeleteFileA), 0u);
}

TEST_F(OpenChannelTest, AFailingCloseOnTheFailureExitKeepsTheOpeningsNumber) {
  WriteBytes("f", "old");
  FailNext(Service::SetFilePointer);
  FailNext(Service::CloseHandle);
  ErrorSlot slot;
  OpenChannel(9, Text("f"), kOutput, 128, 1, nullptr, slot);
  ASSERT_TRUE(LocksFree());
  EXPECT_EQ(slot.word, Recorded(72));
  EXPECT_EQ(injector_.Calls(Service::CloseHandle), 1u);
}

TEST_F(OpenChannelTest, AFailedFileTypeQueryFailsTheOpeningAndLeavesTheFileAlone) {
  WriteBytes("f", "old");
  FailNext(Service::GetFileType);
  ErrorSlot slot;
  OpenChannel(9, Text("f"), kOutput, 128, 1, nullptr, slot);
  ASSERT_TRUE(LocksFree());
  EXPECT_EQ(slot.word, Recorded(51));  // ERROR_INVALID_HANDLE
  EXPECT_EQ(Channel(9), nullptr);
  EXPECT_EQ(ReadBytes("f"), "old");
  ExpectNothingLeft();
}

TEST_F(OpenChannelTest, TheCallersHandleOutlivesAFailedOpening) {
  WriteBytes("f", "old");
  win32::HANDLE given = OwnHandle("f");
  ASSERT_NE(given, win32::INVALID_HANDLE_VALUE);
  FailNext(Service::SetFilePointer);
  ErrorSlot slot;
  OpenChannel(9, Text(""), kOutput, 128, 1, given, slot);
  ASSERT_TRUE(LocksFree());
  EXPECT_EQ(slot.word, Recorded(72));
  EXPECT_EQ(Channel(9), nullptr);
  EXPECT_EQ(injector_.OpenHandles(), 1);
  EXPECT_EQ(injector_.Calls(Service::CloseHandle), 0u);
  win32::DWORD written = 0;
  EXPECT_TRUE(win32::Api().WriteFile(given, "new", 3, &written, nullptr));
  EXPECT_TRUE(win32::Api().CloseHandle(given));
  EXPECT_EQ(ReadBytes("f"), "new");
}

// A CreateFileA that fails and leaves the last error 0, beneath which the
// injector's table counts every other call.
const win32::Win32Api* beneath = nullptr;
int silentRefusals = 0;
win32::HANDLE RefuseSilently(win32::LPCSTR, win32::DWORD, win32::DWORD, win32::SECURITY_ATTRIBUTES*,
                             win32::DWORD, win32::DWORD, win32::HANDLE) {
  ++silentRefusals;
  beneath->SetLastError(win32::ERROR_SUCCESS);
  return win32::INVALID_HANDLE_VALUE;
}

// Refused without a reason, the opening fails all the same (51), and no
// service is ever called with the handle it did not get; an opening whose
// write access is not fixed tries once more without it first.
TEST_F(OpenChannelTest, ACreationRefusedWithoutALastErrorFailsWith51AndUsesNoHandle) {
  const Service handleServices[] = {Service::GetFileType,  Service::SetFilePointer,
                                    Service::SetEndOfFile, Service::ReadFile,
                                    Service::WriteFile,    Service::CloseHandle};
  struct Case {
    const char* what;
    std::uint16_t flags;
    int creations;
  };
  for (const Case& c : {Case{"fixed write access", kOutput, 1}, Case{"record mode", kRecordMode, 2},
                        Case{"read mode", kReadMode, 1}}) {
    SCOPED_TRACE(c.what);
    std::uint64_t before[std::size(handleServices)];
    for (std::size_t i = 0; i < std::size(handleServices); ++i) {
      before[i] = injector_.Calls(handleServices[i]);
    }
    win32::Win32Api silent = win32::Api();
    silent.CreateFileA = RefuseSilently;
    silentRefusals = 0;
    beneath = &win32::InstallApi(silent);
    ErrorSlot slot;
    OpenChannel(9, Text("f"), c.flags, 16, 1, nullptr, slot);
    win32::InstallApi(*beneath);
    ASSERT_TRUE(LocksFree());
    EXPECT_EQ(slot.word, Recorded(51));
    EXPECT_EQ(silentRefusals, c.creations);
    EXPECT_EQ(Channel(9), nullptr);
    for (std::size_t i = 0; i < std::size(handleServices); ++i) {
      EXPECT_EQ(injector_.Calls(handleServices[i]), before[i])
          << telgen::testing::ServiceName(handleServices[i]);
    }
  }
}

}  // namespace
}  // namespace telgen::testing
