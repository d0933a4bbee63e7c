// The contract of the file services (file_services_test.cpp): seeking and cutting.
#include <gtest/gtest.h>

#include "platform/file_services.h"

namespace win32 {
namespace {

// The calls of the run time's output mode, in its order, and a seek by the
// 64-bit pair past 4 GiB, which moves the pointer only.
void WritesSeeksAndCutsAsOutputModeNeedsIt(Files& files) {
  files.AddFile("f", "0123456789");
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
  EXPECT_EQ(files.Contents("f"), std::string("ab\r\n\0\0", 6));
}

void SeekAndSetEndOfFileCutAndExtend(Files& files) {
  const Opened f = Open("cut.txt", GENERIC_WRITE, OPEN_ALWAYS);
  ASSERT_TRUE(f.ok());
  WriteAll(f.handle, "0123456789");
  Api().SetLastError(kStale);
  EXPECT_EQ(Seek(f.handle, 4, FILE_BEGIN), 4u);
  if (!files.RealWindows()) {  // Wine leaves it as it was after a seek that succeeds
    EXPECT_EQ(Api().GetLastError(), ERROR_SUCCESS);
  }
  EXPECT_TRUE(Api().SetEndOfFile(f.handle));
  if (files.SeesHeldFiles()) {
    EXPECT_EQ(files.Contents("cut.txt"), "0123");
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
  if (files.SeesHeldFiles()) {
    EXPECT_EQ(files.Contents("cut.txt"), std::string("0123\0\0", 6));
  }
  EXPECT_EQ(Seek(f.handle, 8, FILE_BEGIN), 8u);
  WriteAll(f.handle, "x");
  Close(f.handle);
  EXPECT_EQ(files.Contents("cut.txt"), std::string("0123\0\0\0\0x", 9));
}

// Without the high word the distance is a signed 32-bit value: the bits
// 0x80000000 move back, and a position up to 0xFFFFFFFF is reached forward.
void SeekWithoutAHighWordIsASigned32BitMove(Files& files) {
  files.AddFile("far.txt", "0123456789");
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
    if (row.pastWine && files.RealWindows()) continue;
    SCOPED_TRACE(::testing::Message() << "distance " << row.distance << ", method " << row.method);
    Api().SetLastError(kStale);
    EXPECT_EQ(Api().SetFilePointer(f.handle, row.distance, nullptr, row.method), row.result);
    if (row.error != 0) {
      EXPECT_EQ(Api().GetLastError(), row.error);
    } else {
      if (!files.RealWindows()) {  // Wine leaves it as it was after a seek that succeeds
        EXPECT_EQ(Api().GetLastError(), ERROR_SUCCESS);  // 0xFFFFFFFF is a position here
      }
      expected = row.result;
    }
    EXPECT_EQ(Seek(f.handle, 0, FILE_CURRENT), expected) << "a refused move leaves the pointer";
  }
  Close(f.handle);
  EXPECT_EQ(files.Contents("far.txt"), "0123456789");
}

void DevicesHaveNoEndToSet(Files&) {
  const Opened writer = Open("/dev/null", GENERIC_WRITE, OPEN_EXISTING);
  const Opened reader = Open("/dev/null", GENERIC_READ, OPEN_EXISTING);
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE(reader.ok());
  Api().SetLastError(kStale);
  EXPECT_FALSE(Api().SetEndOfFile(writer.handle));
  EXPECT_EQ(Api().GetLastError(), ERROR_INVALID_FUNCTION);
  EXPECT_FALSE(Api().SetEndOfFile(reader.handle));
  EXPECT_EQ(Api().GetLastError(), ERROR_ACCESS_DENIED);
  Close(writer.handle);
  Close(reader.handle);
}

const Case kSeekCases[] = {
    {TELGEN_CASE(WritesSeeksAndCutsAsOutputModeNeedsIt)},
    {TELGEN_CASE(SeekAndSetEndOfFileCutAndExtend)},
    {TELGEN_CASE(SeekWithoutAHighWordIsASigned32BitMove)},
    {TELGEN_CASE(DevicesHaveNoEndToSet), kNoUnixDevices},
};

// In a namespace of its own: the program is one translation unit, and the
// names the macro makes for each instantiation would meet.
namespace seek {
INSTANTIATE_TEST_SUITE_P(BothLayers, FileServices, OverBothLayers(kSeekCases), CaseName);
}  // namespace seek

}  // namespace
}  // namespace win32
