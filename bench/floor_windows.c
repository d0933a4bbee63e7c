/* The reference floor of a telgen.exe run: the same two files through the
 * same Win32 calls (CreateFileA, GetFileType, SetFilePointer and
 * SetEndOfFile to empty the file, one WriteFile per text and per line end,
 * SetEndOfFile and CloseHandle at the end), each between the error mode set
 * and restored and the last error cleared and read, as telgen makes every
 * system call; between the same start-up and shutdown calls with the same
 * system DLLs loaded, OLE initialised, and nothing else; the text made with
 * snprintf, as bench/floor.c makes it. */
#include <ole2.h>
#include <oleauto.h>
#include <stdint.h>
#include <stdio.h>
#include <windows.h>

static uint32_t state = 0xFFFFFFFFu;
static UINT saved_mode;

/* Before and after each system call: no critical-error or open-file box, and
 * the last error cleared, then read, and the previous mode back. */
static void enter(void) {
  saved_mode = SetErrorMode(SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS);
  SetLastError(0);
}
static DWORD leave(void) {
  const DWORD code = GetLastError();
  SetErrorMode(saved_mode);
  return code;
}

static BOOL write_bytes(HANDLE file, const char* bytes, DWORD count) {
  DWORD written = 0;
  enter();
  const BOOL ok = WriteFile(file, bytes, count, &written, NULL);
  return (leave() == 0) & ok & (written == count);
}

static BOOL cut(HANDLE file) {
  enter();
  const BOOL ok = SetEndOfFile(file);
  return (leave() == 0) & ok;
}

static int write_file(const char* name) {
  enter();
  HANDLE file = CreateFileA(name, GENERIC_WRITE, 0, NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  leave(); /* ERROR_ALREADY_EXISTS where the file was there */
  if (file == INVALID_HANDLE_VALUE) return 1;
  enter();
  const DWORD type = GetFileType(file);
  leave();
  LONG high = 0;
  enter();
  const DWORD position = SetFilePointer(file, 0, &high, FILE_BEGIN);
  if (leave() != 0 || type != FILE_TYPE_DISK || position == INVALID_SET_FILE_POINTER ||
      !cut(file)) {
    return 1;
  }
  char line[96];
  for (int i = 1; i <= 2500; ++i) {
    state = state * 134775813u + 1u;
    const int r = 1000 + (int)(((uint64_t)(state >> 1) * 9000u) >> 31);
    const int n = snprintf(line, sizeof line, "Name  %d,function  %d, %d,location,number %d", i, i,
                           100 + i, r);
    if (!write_bytes(file, line, (DWORD)n) || !write_bytes(file, "\r\n", 2)) return 1;
  }
  if (!cut(file)) return 1;
  enter();
  const BOOL closed = CloseHandle(file);
  return (leave() != 0) | !closed;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR tail, int show) {
  (void)instance, (void)previous, (void)tail, (void)show;
  OleInitialize(NULL);
  SysFreeString(SysAllocStringByteLen("telgen", 6)); /* loads the OLE automation DLL */
  OSVERSIONINFOA version;
  ZeroMemory(&version, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  STARTUPINFOA startup;
  ZeroMemory(&startup, sizeof startup);
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  GetCommandLineA();
  GetEnvironmentStringsA();
  GetModuleHandleA(NULL);
  const DWORD slot = TlsAlloc();
  TlsSetValue(slot, GlobalAlloc(GMEM_ZEROINIT, 64));
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\FloatingPointProcessor", 0,
                    KEY_READ, &key) == 0) {
    RegCloseKey(key);
  }
  const int status = write_file("telephone.txt") | write_file("telephon2.txt");
  GlobalFree(TlsGetValue(slot));
  TlsFree(slot);
  OleUninitialize();
  ExitProcess((UINT)status);
}
