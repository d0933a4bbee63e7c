/*
 * Checks the injector that takes the place of the table Api() returns and makes chosen service
 * calls fail. A test builds an injector, adds faults to it and calls through Api(); when the
 * injector goes out of scope, the table before it is back. A fault names a call by its place among
 * the calls of its own service, so a row of kFailingCalls must not use that service while it
 * prepares. Each row makes its failing call, notes the result as an Outcome and then cleans up.
 * The last test runs each row over a fresh store and injector, and checks the rows against
 * CanFail.
 */
#include "testing/fault_injector.h"

#include <gtest/gtest.h>

#include <set>

#include "support/open.h"
#include "testing/memory_store.h"

namespace telgen::testing {
namespace {

using namespace win32;

TEST(FaultInjector, FailsExactlyTheChosenCallOnceOrFromThenOn) {
  // Counting starts at 1 and is kept per service: TlsAlloc fails on its second call alone, while
  // the third field, true, makes GlobalAlloc fail on its second call and on those after it.
  FaultInjector injector;
  injector.Add({Service::TlsAlloc, 2});
  injector.Add({Service::GlobalAlloc, 2, true});

  const DWORD first = Api().TlsAlloc();
  EXPECT_NE(first, TLS_OUT_OF_INDEXES);
  EXPECT_EQ(Api().TlsAlloc(), TLS_OUT_OF_INDEXES);
  EXPECT_EQ(Api().GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  const DWORD third = Api().TlsAlloc();
  EXPECT_NE(third, TLS_OUT_OF_INDEXES);
  Api().TlsFree(first);
  Api().TlsFree(third);

  void* block = Api().GlobalAlloc(GMEM_ZEROINIT, 8);
  EXPECT_NE(block, nullptr);
  EXPECT_EQ(Api().GlobalAlloc(GMEM_ZEROINIT, 8), nullptr);
  EXPECT_EQ(Api().GlobalAlloc(GMEM_ZEROINIT, 8), nullptr);
  // The two refused calls add nothing to the count; only the block handed out is live.
  EXPECT_EQ(injector.LiveGlobals(), 1);
  Api().GlobalFree(block);
  EXPECT_EQ(injector.LiveGlobals(), 0);
  EXPECT_EQ(injector.Calls(Service::TlsAlloc), 3u);
  // One refused TlsAlloc and two refused GlobalAllocs.
  EXPECT_EQ(injector.Injected(), 3u);
}

TEST(FaultInjector, CountsLiveTextsAndPutsThePreviousTableBack) {
  // The address of the table is compared, so the inner scope must end before the last check: the
  // injector's destructor is what puts the old table back.
  const Win32Api* before = &Api();
  {
    FaultInjector injector;
    EXPECT_NE(&Api(), before);
    injector.Add({Service::SysAllocStringByteLen, 1});
    EXPECT_EQ(Api().SysAllocStringByteLen(nullptr, 4), nullptr);
    BSTR text = Api().SysAllocStringByteLen("abcd", 4);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(SysStringByteLen(text), 4u);
    EXPECT_EQ(injector.LiveTexts(), 1);
    Api().SysFreeString(text);
    EXPECT_EQ(injector.LiveTexts(), 0);
  }
  EXPECT_EQ(&Api(), before);
}

// What a caller sees of a call: whether it failed and the code it is told.
struct Outcome {
  bool failed;
  DWORD code;
};

// The argument is evaluated before the body runs, so the service has been called by the time the
// last error is read. Callers clean up only afterwards, since a release may change the last error.
Outcome LastError(bool failed) {
  return {failed, Api().GetLastError()};
}

// OPEN_ALWAYS creates the file when it is missing, so a row can start from an empty store.
HANDLE OpenFile() {
  return Open("file.txt", GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
}

// A last error that no service sets, set ahead of the calls whose failure is
// to leave the last error as it was.
constexpr DWORD kUntouched = 0x7777;

// One call of each service that can fail, with what it needs made first and
// released after; the call itself is the first of its service.
struct FailingCall {
  Service service;
  Outcome (*call)();
};

// A service that can fail needs exactly this: a row here. A row for one that cannot fail breaks
// the closing check just as a missing row does.
const FailingCall kFailingCalls[] = {
    {Service::CreateFileA, [] { return LastError(OpenFile() == INVALID_HANDLE_VALUE); }},
    {Service::GetFileType,
     [] {
       HANDLE h = OpenFile();
       const Outcome seen = LastError(Api().GetFileType(h) == FILE_TYPE_UNKNOWN);
       Api().CloseHandle(h);
       return seen;
     }},
    {Service::SetFilePointer,
     [] {
       HANDLE h = OpenFile();
       // A move to the start would return 0 on success, so INVALID_SET_FILE_POINTER can only mean
       // failure here.
       const DWORD position = Api().SetFilePointer(h, 0, nullptr, FILE_BEGIN);
       const Outcome seen = LastError(position == INVALID_SET_FILE_POINTER);
       Api().CloseHandle(h);
       return seen;
     }},
    {Service::SetEndOfFile,
     [] {
       HANDLE h = OpenFile();
       const Outcome seen = LastError(!Api().SetEndOfFile(h));
       Api().CloseHandle(h);
       return seen;
     }},
    {Service::WriteFile,
     [] {
       HANDLE h = OpenFile();
       // Starts at 1 so that a 0 afterwards shows that the failed call cleared the count.
       DWORD written = 1;
       const Outcome seen = LastError(!Api().WriteFile(h, "x", 1, &written, nullptr));
       Api().CloseHandle(h);
       return Outcome{seen.failed && written == 0, seen.code};
     }},
    {Service::ReadFile,
     [] {
       HANDLE h = OpenFile();
       char byte = 0;
       DWORD read = 1;
       const Outcome seen = LastError(!Api().ReadFile(h, &byte, 1, &read, nullptr));
       Api().CloseHandle(h);
       return Outcome{seen.failed && read == 0, seen.code};
     }},
    {Service::CloseHandle, [] { return LastError(!Api().CloseHandle(OpenFile())); }},
    {Service::DeleteFileA,
     [] {
       // The file is made and closed first, so that neither a missing nor a held file is the
       // reason the delete fails.
       Api().CloseHandle(OpenFile());
       return LastError(!Api().DeleteFileA("file.txt"));
     }},
    {Service::TlsAlloc, [] { return LastError(Api().TlsAlloc() == TLS_OUT_OF_INDEXES); }},
    {Service::TlsGetValue,
     [] {
       const DWORD index = Api().TlsAlloc();
       // A fresh slot holds null too, so a null result proves nothing by itself. With the last
       // error cleared first, a code other than ERROR_SUCCESS marks the failure.
       Api().SetLastError(ERROR_SUCCESS);
       const Outcome seen = LastError(Api().TlsGetValue(index) == nullptr);
       Api().TlsFree(index);
       return Outcome{seen.failed && seen.code != ERROR_SUCCESS, seen.code};
     }},
    {Service::TlsSetValue,
     [] {
       const DWORD index = Api().TlsAlloc();
       const Outcome seen = LastError(!Api().TlsSetValue(index, nullptr));
       Api().TlsFree(index);
       return seen;
     }},
    {Service::TlsFree, [] { return LastError(!Api().TlsFree(Api().TlsAlloc())); }},
    {Service::GlobalAlloc, [] { return LastError(Api().GlobalAlloc(GMEM_FIXED, 8) == nullptr); }},
    {Service::GlobalFree,
     [] {
       HGLOBAL block = Api().GlobalAlloc(GMEM_FIXED, 8);
       // GlobalFree returns null on success and the block itself on failure.
       return LastError(Api().GlobalFree(block) == block);
     }},
    {Service::GetModuleHandleA,
     [] { return LastError(Api().GetModuleHandleA(nullptr) == nullptr); }},
    {Service::GetVersionExA,
     [] {
       OSVERSIONINFOA info{};
       info.dwOSVersionInfoSize = sizeof info;
       return LastError(!Api().GetVersionExA(&info));
     }},
    {Service::GetEnvironmentStringsA,
     [] { return LastError(Api().GetEnvironmentStringsA() == nullptr); }},
    {Service::RegOpenKeyExA,
     [] {
       // Starts as a real key so that null afterwards shows the failed open cleared it. The
       // registry calls return their error code, so the status is reported in place of the last
       // error.
       HKEY key = HKEY_LOCAL_MACHINE;
       const LSTATUS status =
           Api().RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key);
       return Outcome{status != 0 && key == nullptr, static_cast<DWORD>(status)};
     }},
    {Service::RegCloseKey,
     [] {
       HKEY key = nullptr;
       // If the open is refused the row goes on with a null key; the close is still the first call
       // of its service.
       if (Api().RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key) != 0) {
         key = nullptr;
       }
       const LSTATUS status = Api().RegCloseKey(key);
       return Outcome{status != 0, static_cast<DWORD>(status)};
     }},
    {Service::OleInitialize,
     [] {
       Api().SetLastError(kUntouched);
       return LastError(Api().OleInitialize(nullptr) < 0);
     }},
    {Service::SysAllocStringByteLen,
     [] {
       Api().SetLastError(kUntouched);
       return LastError(Api().SysAllocStringByteLen("ab", 2) == nullptr);
     }},
    {Service::ResizeText,
     [] {
       BSTR text = Api().SysAllocStringByteLen("ab", 2);
       const BSTR before = text;
       Api().SetLastError(kUntouched);
       const Outcome seen = LastError(!Api().ResizeText(&text, 100));
       // A refused resize must leave the caller's text alone, with the same pointer and the length
       // 2, because the caller still owns it and frees it next.
       const bool untouched = text == before && SysStringByteLen(text) == 2;
       Api().SysFreeString(text);
       return Outcome{seen.failed && untouched, seen.code};
     }},
};

// Each service the list says can fail fails as the real one would, telling
// the caller the list's usual error or leaving the last error as it was where
// the list says so, and keeps nothing it was given to release.
TEST(FaultInjector, EachServiceThatCanFailFailsWithItsUsualError) {
  std::set<Service> covered;
  for (const FailingCall& c : kFailingCalls) {
    covered.insert(c.service);
    telgen::testing::MemoryStore files;
    // Built after the store and destroyed before it, so the tables come off in the reverse of the
    // order they went on.
    FaultInjector injector(files.api());
    injector.Add({c.service, 1});
    const Outcome seen = c.call();
    const char* name = ServiceName(c.service);
    EXPECT_TRUE(seen.failed) << name;
    EXPECT_EQ(injector.Injected(), 1u) << name;
    const DWORD usual = UsualError(c.service);
    // ERROR_SUCCESS from UsualError stands for a service that sets no last error; the mark its row
    // set beforehand, 0x7777, must then still be there.
    EXPECT_EQ(seen.code, usual != ERROR_SUCCESS ? usual : kUntouched) << name;
    // Holds for the CloseHandle row too, which does not try again: a close that reports failure
    // has still let go of the handle.
    EXPECT_EQ(injector.OpenHandles(), 0) << name;
    EXPECT_EQ(files.OpenHandles(), 0u) << name;
    EXPECT_EQ(injector.LiveGlobals(), 0) << name;
    EXPECT_EQ(injector.LiveTexts(), 0) << name;
  }
  for (std::size_t s = 0; s < kServiceCount; ++s) {
    const auto service = static_cast<Service>(s);
    EXPECT_EQ(covered.contains(service), CanFail(service)) << ServiceName(service);
  }
}

}  // namespace
}  // namespace telgen::testing
