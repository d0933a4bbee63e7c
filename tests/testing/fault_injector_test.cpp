#include "testing/fault_injector.h"

#include <gtest/gtest.h>

namespace win32::faults {
namespace {

TEST(FaultInjector, FailsExactlyTheChosenCallOnceOrFromThenOn) {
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
  EXPECT_EQ(injector.LiveGlobals(), 1);
  Api().GlobalFree(block);
  EXPECT_EQ(injector.LiveGlobals(), 0);
  EXPECT_EQ(injector.Calls(Service::TlsAlloc), 3u);
  EXPECT_EQ(injector.Injected(), 3u);
}

TEST(FaultInjector, CountsLiveTextsAndPutsThePreviousTableBack) {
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

}  // namespace
}  // namespace win32::faults
